// The listing contract end to end within one process: entries written by
// the archiver's listing writer, scanned by Kelvo's scan.
#include "listing/listing_contract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/technical_listing.h"
#include "base/run_failure.h"
#include "doubles/memory.h"
#include "scan/scan.h"

namespace kelvo {
namespace {

/// Returns what the scan finds in the listing the writer makes of the entries.
ArchiveFindings writtenAndScanned(const std::vector<pkzip::Entry>& entries) {
  test::MemoryOutput output;
  pkzip::ListingWriter writer(output);
  writer.writeHeader("a.zip", pkzip::ArchiveSummary{});
  for (const pkzip::Entry& entry : entries) writer.writeEntry(entry);
  writer.finish();
  test::MemoryListing listing(output.bytes);
  ArchiveFindings findings;
  scanListing(listing, findings);
  return findings;
}

pkzip::Entry entryOf(std::string_view name, std::uint16_t madeBy, std::uint64_t size) {
  pkzip::Entry entry;
  entry.name = name;
  entry.versionMadeBy = madeBy;
  entry.uncompressedSize = size;
  return entry;
}

TEST(ListingContractTest, WhatTheWriterPutsInTheScanTakesOut) {
  pkzip::Entry plain = entryOf("plain.txt", 0x0314, 5);  // MS-DOS, 2.0
  EXPECT_EQ(writtenAndScanned({plain}).createdBy, "2.0");
  EXPECT_EQ(writtenAndScanned({plain}).uncompressedSize, 5.0f);
  EXPECT_EQ(writtenAndScanned({plain}).labelStored, 0.0f);
  EXPECT_EQ(writtenAndScanned({plain}).subdirsStored, 0.0f);
  EXPECT_EQ(writtenAndScanned({plain}).maxCompression, 0.0f);
  EXPECT_EQ(writtenAndScanned({plain}).fileIdInArchive, 0.0f);

  pkzip::Entry label = entryOf("DISK1", 0x0014, 0);
  label.externalAttributes = 0x08;  // an MS-DOS volume label
  pkzip::Entry folder = entryOf("docs/", 0x031E, 0);
  folder.externalAttributes = 0x41ED0000;  // a Unix directory
  pkzip::Entry maximum = entryOf("big.bin", 0x0314, 1000);
  maximum.method = 8;
  maximum.flags = 0x0002;                                   // deflated, maximum
  pkzip::Entry fileId = entryOf("FILE_ID.DIZ", 0x033F, 7);  // Unix, 6.3, the last creator
  ArchiveFindings all = writtenAndScanned({plain, label, folder, maximum, fileId});
  EXPECT_EQ(all.createdBy, "6.3");
  EXPECT_EQ(all.uncompressedSize, 1012.0f);
  EXPECT_EQ(all.labelStored, 1.0f);
  EXPECT_EQ(all.subdirsStored, 1.0f);
  EXPECT_EQ(all.maxCompression, 1.0f);
  EXPECT_EQ(all.fileIdInArchive, 1.0f);
}

TEST(ListingContractTest, TheWritersLongestLineIsTheLongestTheScanHolds) {
  // A name too long for a line is cut to the limit, which the scan still reads.
  std::string name(2 * listing::kMaxLineLength, 'n');
  ArchiveFindings findings = writtenAndScanned({entryOf(name, 0x0314, 9)});
  EXPECT_EQ(findings.uncompressedSize, 9.0f);
  // A text holds at most 32,767 characters: one more is more than the scan holds.
  test::MemoryListing longest(std::string(32767, 'x') + "\r\n");
  EXPECT_NO_THROW(scanListing(longest, findings));
  test::MemoryListing tooLong(std::string(32768, 'x') + "\r\n");
  EXPECT_THROW(scanListing(tooLong, findings), RunFailure);
}

}  // namespace
}  // namespace kelvo
