#!/usr/bin/env bash
# tools/summarise-all on archives whose absolute paths are longer than the
# 99 characters a command line may hold: every one summarised, a refused one
# with its reason.
#   summarise_all_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
deep="$scratch/$(printf 'a-rather-long-folder-name-%s/' 1 2 3 4)"
mkdir -p "$deep"
printf 'x' >"$scratch/x.txt"
(cd "$scratch" && zip -q -X "$deep/one.zip" x.txt && zip -q -X "$deep/two.zip" x.txt)
printf 'not a zip' >"$deep/bad.zip"
[ "${#deep}" -gt 99 ] || { echo "the folder's path is too short to show anything"; exit 1; }
status=0
KELVO="$build/bin/kelvo" JOBS=2 "$source_dir/tools/summarise-all" "$deep"/*.zip || status=$?
[ "$status" -ne 0 ] || { echo "a refused archive left the status 0"; exit 1; }
for name in one two; do
  grep -q "^Zipfile.............${name^^}.ZIP" "$deep/$name.zip.txt"
  grep -q 'Uncompressed Size...1 bytes' "$deep/$name.zip.txt"
done
grep -q '^kelvo: pkzip could not list bad.zip (status 1)$' "$deep/bad.zip.err"
[ ! -e "$deep/bad.zip.txt" ] && [ ! -e "$deep/one.zip.err" ]
echo "summarise-all: every archive under a long path summarised, the refused one with its reason"
