// What the Debian package's Description says of Kelvo, checked against
// Kelvo itself: the figure it shows for a size, from a real entry of that
// size, written as Kelvo writes it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "e2e/e2e_support.h"

namespace kelvo::test {
namespace {

std::string packageControl() {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/debian/control");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(PackageDescriptionTest, TheSizeItShowsIsTheOneKelvoWritesForAnEntryOfThatSize) {
  std::string control = packageControl();
  // The Description is folded: a figure may follow its words on the next line.
  std::smatch said;
  ASSERT_TRUE(std::regex_search(
      control, said, std::regex(R"(([0-9][0-9,]*)\s+bytes\s+show\s+as\s+([0-9.E+]+)\))")))
      << "no figure in the Description";
  std::string bytes = said[1].str();
  std::string digits;
  for (char c : bytes)
    if (c != ',') digits += c;
  Sandbox sandbox;
  // One entry of zeros of that size, deflated, written by Python's zipfile.
  sandbox.writeFile("make.py",
                    "import sys, zipfile\n"
                    "with zipfile.ZipFile('big.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    "    with z.open('zeros.bin', 'w') as f:\n"
                    "        left = int(sys.argv[1])\n"
                    "        while left:\n"
                    "            n = min(left, 1 << 20)\n"
                    "            f.write(bytes(n))\n"
                    "            left -= n\n");
  RunResult made =
      sandbox.run({sandbox.work() + "/make.py", digits}, Output::pipe, {}, "/usr/bin/python3");
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult report = sandbox.run({"big.zip"});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find("Uncompressed Size..." + said[2].str() + " bytes\r\n"),
            std::string::npos)
      << "the Description shows " << bytes << " bytes as " << said[2] << "; Kelvo writes:\n"
      << report.out;
}

}  // namespace
}  // namespace kelvo::test
