#!/usr/bin/env bash
# Installs Kelvo into a temporary prefix and runs the installed kelvo on the
# sample archive, with no archiver on PATH: it must find kelvo-pkzip installed
# beside it. The programs are installed as built, and stripped with --strip.
#   install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
sample="$(cd "$(dirname "$0")/../../samples" && pwd)/sample.zip"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake --install "$build" --prefix "$scratch/stripped" --strip >/dev/null
# Read whole first: grep -q would end the pipe early, and pipefail fail it.
has_symbols() { local sections; sections="$(readelf -S "$1")"; [[ $sections == *.symtab* ]]; }
for program in kelvo kelvo-batch kelvo-pkzip; do
  has_symbols "$scratch/prefix/bin/$program" || { echo "cmake --install stripped $program"; exit 1; }
  ! has_symbols "$scratch/stripped/bin/$program" ||
    { echo "cmake --install --strip left $program unstripped"; exit 1; }
done
mkdir "$scratch/work"
cd "$scratch/work"
cp "$sample" sample.zip
PATH=/usr/bin:/bin "$scratch/prefix/bin/kelvo" sample.zip >report
expected=$'\r\nZipfile.............SAMPLE.ZIP\r\nCreated by..........PKZip v. 3.0\r\nUncompressed Size...9540 bytes\r\nLabel ($) stored....No\r\nSubdirs (d) stored..Yes\r\nMax compression.....Yes\r\nFile Id in archive..Yes\r\n\r\nKelvo 2.0  A Kelvo project tool, free to share\r\n'
if [ "$(cat report; echo .)" != "$expected." ]; then
  echo "unexpected report:"
  od -c report
  exit 1
fi
[ ! -e 6193temp.dat ] || { echo "the listing was left behind"; exit 1; }
for page in kelvo kelvo-pkzip kelvo-batch; do
  [ -f "$scratch/prefix/share/man/man1/$page.1.gz" ] || { echo "no manual page $page"; exit 1; }
done
# The archiver is a command of its own, beside kelvo.
[ "$("$scratch/prefix/bin/kelvo-pkzip" --version)" = "kelvo-pkzip 2.0" ] ||
  { echo "no kelvo-pkzip command"; exit 1; }
# kelvo-batch, installed beside kelvo, reaches the same archiver.
PATH=/usr/bin:/bin "$scratch/prefix/bin/kelvo-batch" -o reports sample.zip 2>/dev/null
cmp report reports/sample.zip.txt || { echo "the installed kelvo-batch reported otherwise"; exit 1; }
echo "installed kelvo and kelvo-batch work"
