#pragma once
// A reader of a ZIP archive's central directory: the metadata of every entry,
// found from the end of the file, checked against the file before any use,
// and read front to back through one buffer. Of the places the end records
// let the directory begin, the one whose records fit them is listed, so that
// no record they do not describe is ever listed.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace pkzip {

/// What is wrong with an archive or its file; the text is the message for the user.
class ArchiveError : public std::runtime_error {
 public:
  explicit ArchiveError(const std::string& message) : std::runtime_error(message) {}
};

/// One entry's central-directory header, its ZIP64 values already applied.
struct Entry {
  std::uint16_t versionMadeBy = 0;
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localHeaderOffset = 0;
  std::uint32_t externalAttributes = 0;
  std::string_view name;       ///< as stored; valid until the next entry is read
  std::string_view comment;    ///< as stored; valid until the next entry is read
  std::uint64_t recordAt = 0;  ///< where its central record stands in the file
};

/// What the end records say of the whole archive.
struct ArchiveSummary {
  std::uint64_t entryCount = 0;      ///< as the end record states it; the directory itself decides
  std::uint64_t directorySize = 0;   ///< as the end record states it
  std::uint64_t prefixBytes = 0;     ///< bytes before the archive proper (a self-extractor stub)
  std::uint64_t missingInFront = 0;  ///< bytes its offsets count in front that are not there
  bool zip64 = false;
  bool lastSegment = false;  ///< the last segment of a split archive, its directory all here
  std::string comment;
};

/// Where an archive's bytes are read from: its file, or memory in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Returns how many bytes there are.
  virtual std::uint64_t size() const = 0;
  /// Reads size bytes at offset, which lie within the source; throws ArchiveError.
  virtual void readAt(std::uint64_t offset, char* into, std::size_t size) = 0;
};

/// An archive's file.
class ArchiveFile : public ByteSource {
 public:
  /// Opens the file; throws ArchiveError when it is missing, not a regular
  /// file or cannot be opened.
  explicit ArchiveFile(const std::string& path);
  std::uint64_t size() const override { return size_; }
  void readAt(std::uint64_t offset, char* into, std::size_t size) override;

 private:
  std::string path_;
  kelvo::platform::File file_;
  std::uint64_t size_ = 0;
};

class CentralDirectory {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  /// Reads the archive's end records and chooses the directory that fits
  /// them; name is the archive's in messages; throws ArchiveError.
  CentralDirectory(ByteSource& source, std::string name);

  const ArchiveSummary& summary() const { return summary_; }

  /// Returns where the chosen directory begins in the file.
  std::uint64_t directoryStart() const { return directoryStart_; }
  /// Returns where the chosen directory's last record ends (once next() has
  /// returned false; until then, where its records may end at most).
  std::uint64_t directoryEnd() const { return directoryEnd_; }

  /// Reads the next entry; returns false after the last record of the chosen
  /// directory, whatever count the end record states; throws ArchiveError.
  bool next(Entry& entry);

  /// Returns what is odd but readable about the archive, one line each: a
  /// split archive's last segment, a count or a size that lies, bytes after
  /// the last record, offsets that count bytes not there. Complete once
  /// next() has returned false.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  /// What an end record, classic or ZIP64, says of the directory.
  struct EndRecord {
    std::uint64_t at = 0;  ///< where the record stands in the file
    std::uint32_t disk = 0;
    std::uint32_t directoryDisk = 0;
    std::uint64_t entryCount = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
  };

  /// What the end records say the directory is: where it must end, its size,
  /// its offset and its count (a 16-bit one may have wrapped).
  struct Description {
    std::uint64_t end = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    bool count16 = false;
  };

  /// The run of central records that begins at a place, read as far as they go.
  struct Reading {
    std::uint64_t start = 0;
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;  ///< the records' bytes
    bool cutShort = false;    ///< a record runs past the directory's end
  };

  void readEndRecords();
  /// Chooses, of the places the directory may begin, the one whose records
  /// fit the end records best; throws ArchiveError when none fits well enough.
  void chooseDirectory(const Description& end);
  /// What stands next before a limit: a whole record, the end of the
  /// records, or a record that the limit cuts short.
  enum class Ahead { record, end, cutShort };
  Ahead recordAhead(std::uint64_t limit);
  /// Returns the records from start on, read up to the directory's end.
  Reading walk(std::uint64_t start, const Description& end);
  /// Returns how well a reading fits (3 the best), or -1 when it may not be listed.
  int fitOf(const Reading& reading, const Description& end);
  /// Tells whether a classic end record tells of the same directory as a ZIP64 one.
  static bool describeTheSame(const EndRecord& classic, const EndRecord& zip64);
  /// Throws the reason why no reading may be listed.
  [[noreturn]] void refuse(const std::vector<Reading>& readings, const Description& end);
  /// Tells whether a record of the directory read as it is listed stands
  /// next; at the records' end, checks that they fit, throwing ArchiveError if not.
  bool streamedRecordAhead();
  /// Notes what disagrees in the chosen reading, one warning each.
  void noteWarnings(const Reading& chosen, const Description& end);
  /// Tells whether the bytes from one place to another hold a central record's signature.
  bool centralSignatureWithin(std::uint64_t from, std::uint64_t to);
  /// Returns the classic end record: the last one whose comment reaches the
  /// end of the file; sets the archive comment.
  EndRecord readClassicEnd();
  /// Returns the ZIP64 end record when a valid one stands where the locator
  /// before the classic record names it; notes whether there was a locator.
  std::optional<EndRecord> readZip64End(std::uint64_t classicAt, bool& locatorFound);
  /// Accepts a split archive's last segment whose directory lies wholly in it.
  void checkSegments(const EndRecord& end);
  void readAt(std::uint64_t offset, char* into, std::size_t size);
  /// Goes to a place in the directory, keeping what the buffer holds of it.
  void seek(std::uint64_t to, std::uint64_t limit);
  /// Returns the next bytes of the directory, at least size of them, without consuming them.
  const unsigned char* look(std::size_t size);
  /// Passes over the next bytes of the directory.
  void skip(std::uint64_t size);
  void applyZip64Extra(const unsigned char* extra, std::size_t size, Entry& entry) const;

  ByteSource& source_;
  std::string path_;
  std::uint64_t fileSize_ = 0;
  ArchiveSummary summary_;
  std::vector<std::string> warnings_;
  std::uint64_t entriesRead_ = 0;
  std::uint64_t entriesChosen_ = 0;
  bool streaming_ = false;  // the one place the directory may begin: read as listed
  bool ended_ = false;
  Description described_;
  std::uint64_t directoryStart_ = 0;
  std::uint64_t directoryEnd_ = 0;
  std::uint64_t position_ = 0;      // file offset of the next record
  std::uint64_t limit_ = 0;         // nothing at or past it is read into the buffer
  std::size_t bufferSize_ = 0;      // at most kBufferSize: what may be read, no more
  std::unique_ptr<char[]> buffer_;  // not cleared first: pages are touched only as read
  std::uint64_t nextRead_ = 0;      // file offset of the next byte to read into the buffer
  std::size_t bufferStart_ = 0;
  std::size_t bufferEnd_ = 0;
};

}  // namespace pkzip
