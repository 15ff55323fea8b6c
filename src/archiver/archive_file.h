#pragma once
// Where an archive's bytes come from: its file, or memory in tests; every
// read checked against the source's size first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "archiver/zip_format.h"
#include "platform/platform.h"

namespace pkzip {

/// Where an archive's bytes are read from: its file, or memory in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Returns how many bytes there are.
  virtual std::uint64_t size() const = 0;
  /// Reads size bytes at offset, which lie within the source; throws ArchiveError.
  virtual void readAt(std::uint64_t offset, char* into, std::size_t size) = 0;
};

/// Reads size bytes at offset of the archive named name; throws ArchiveError
/// when they do not all lie within it.
void readWithin(ByteSource& source, const std::string& name, std::uint64_t offset, char* into,
                std::size_t size);

/// An archive's file.
class ArchiveFile : public ByteSource {
 public:
  /// Opens the file at the path, relative to the folder held (the current
  /// one when none is given); throws ArchiveError when it is missing, not a
  /// regular file or cannot be opened.
  explicit ArchiveFile(const std::string& path, const kelvo::platform::File* folder = nullptr);
  /// Takes a file opened already, of that size, named by the path.
  ArchiveFile(kelvo::platform::File file, std::uint64_t size, const std::string& path)
      : path_(path), file_(std::move(file)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  /// Returns the open file's handle, the one the archiver's confinement keeps;
  /// never a standard stream's, which the confinement closes or replaces.
  std::intptr_t handle() const { return file_.handle(); }
  /// Returns the open file.
  const kelvo::platform::File& file() const { return file_; }
  /// Gives up the open file, to be read elsewhere.
  kelvo::platform::File release() { return std::move(file_); }
  void readAt(std::uint64_t offset, char* into, std::size_t size) override;

 private:
  std::string path_;
  kelvo::platform::File file_;
  std::uint64_t size_ = 0;
};

}  // namespace pkzip
