#!/usr/bin/env bash
# tools/check-layering passes on the sources, and fails, naming the include,
# on copies with an include that the map of rooms forbids.
#   check_layering_test.sh SOURCE_DIR
set -euo pipefail
root="$1"
"$root/tools/check-layering" "$root/src"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# expect_refused FILE INCLUDE NAMED: plants the include in a copy, expects the named problem.
expect_refused() {
  rm -rf "$scratch/src"
  cp -r "$root/src" "$scratch/src"
  printf '#include "%s"\n' "$2" >>"$scratch/src/$1"
  if "$root/tools/check-layering" "$scratch/src" 2>"$scratch/err"; then
    echo "check-layering passed with $2 included from $1"
    exit 1
  fi
  grep -qF "$3" "$scratch/err" || { echo "expected '$3', got:"; cat "$scratch/err"; exit 1; }
}
expect_refused scan/scan.cc archiver/technical_listing.h \
  "scan includes archiver/technical_listing.h, but scan may not use archiver"
expect_refused platform/platform.h capture/capture.h \
  "platform includes capture/capture.h, but platform may not use capture"
expect_refused capture/capture.cc archiver/central_directory.h \
  "capture includes archiver/central_directory.h, but only archiver/archiver.h is for other rooms"
expect_refused archiver/archiver.cc console/console.h \
  "archiver includes console/console.h, but archiver may not use console"
expect_refused archiver/zip_format.h archiver/central_directory.h \
  "zip_format includes archiver/central_directory.h, but zip_format may not use central_directory"
echo "check-layering: the map holds, and each planted include is named"
