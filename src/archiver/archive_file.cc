// An archive's file, opened once, read at given offsets.
#include "archiver/archive_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pkzip {

void readWithin(ByteSource& source, const std::string& name, std::uint64_t offset, char* into,
                std::size_t size) {
  // The bound is tested by subtraction because offset + size could wrap around. In a source of 100
  // bytes, offset 90 with size 20 gives 20 > 10 and throws; offset 100 with size 0 passes. The
  // offset test comes first, or the subtraction itself could wrap.
  if (offset > source.size() || size > source.size() - offset)
    throw ArchiveError(name + ": truncated archive");
  source.readAt(offset, into, size);
}

ArchiveFile::ArchiveFile(const std::string& path, const kelvo::platform::File* folder)
    : path_(path) {
  using Kind = kelvo::platform::PathFacts::Kind;
  kelvo::platform::PathFacts facts = kelvo::platform::inspectPath(path, folder);
  if (facts.kind == Kind::missing) throw ArchiveError(path + ": no such file");
  if (facts.kind == Kind::directory) throw ArchiveError(path + ": is a directory");
  // The kind is checked before the open, so a path found to be a pipe or device is not opened.
  if (facts.kind != Kind::regularFile) throw ArchiveError(path + ": not a regular file");
  size_ = facts.size;
  file_ = kelvo::platform::openForReadingFollowingLinks(path, folder);
  if (!file_.isOpen()) throw ArchiveError(path + ": cannot be opened");
}

void ArchiveFile::readAt(std::uint64_t offset, char* into, std::size_t size) {
  if (!file_.readAt(offset, into, size)) throw ArchiveError(path_ + ": read error");
}

}  // namespace pkzip
