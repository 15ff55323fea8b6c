#!/usr/bin/env bash
# Runs kelvo.exe under Wine as a Windows user would, in a temporary folder
# with a Wine prefix of its own, and compares its redirected output byte for byte.
#   windows_e2e.sh BUILD_WIN_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
wine="${WINE:-/usr/lib/wine/wine64}"
scratch="$(mktemp -d)"
# Wine's server keeps its socket under TMPDIR: it goes with the scratch folder
# once the server has ended.
trap '/usr/lib/wine/wineserver -w; rm -rf "$scratch"' EXIT
export WINEPREFIX="$scratch/prefix" TMPDIR="$scratch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1
mkdir "$scratch/work"
cd "$scratch/work"
failures=0

# check NAME EXPECTED_STATUS EXPECTED_FILE -- ARGS...: kelvo.exe's status and stdout bytes.
check() {
  local name="$1" status="$2" expected="$3" got=0
  shift 4
  "$wine" "$build/bin/kelvo.exe" "$@" >out 2>err || got=$?
  if [ "$got" -ne "$status" ] || ! cmp -s out "$expected"; then
    echo "FAIL $name: status $got (wanted $status)"
    od -c out | head -20
    cat err
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

banner='Kelvo 2.0  A Kelvo project tool, free to share'
printf '\r\nSyntax :\r\n\r\n           kelvo [drive][path][filename]\r\n\r\nExample:\r\n\r\n           kelvo backup.zip\r\n           kelvo c:\\temps\\oldstuff.zip\r\n\r\n%s\r\n' "$banner" >usage.expected
check "usage screen" 0 usage.expected --

for i in $(seq 100); do printf 'hello\n'; done >hello.txt
mkdir docs
printf 'FILE_ID\r\n' >docs/FILE_ID.DIZ
printf 'id\r\n' >FILE_ID.DIZ
zip -q -X -r -9 sample.zip hello.txt FILE_ID.DIZ docs
rm -rf hello.txt docs FILE_ID.DIZ
printf '\r\nZipfile.............SAMPLE.ZIP\r\nCreated by..........PKZip v. 3.0\r\nUncompressed Size...613 bytes\r\nLabel ($) stored....No\r\nSubdirs (d) stored..Yes\r\nMax compression.....Yes\r\nFile Id in archive..Yes\r\n\r\n%s\r\n' "$banner" >report.expected
check "a real archive with the bundled archiver" 0 report.expected -- sample.zip
[ ! -e 6193temp.dat ] || { echo "FAIL the listing stayed after a good run"; failures=$((failures + 1)); }

printf '\r\nError: File Not Found or Disk Error\r\n' >error.expected
check "a missing archive" 1 error.expected -- missing.zip
grep -q 'pkzip: missing.zip: no such file' err || { echo "FAIL no archiver message"; failures=$((failures + 1)); }
[ -e 6193temp.dat ] || { echo "FAIL the listing went after a failure"; failures=$((failures + 1)); }
check "a second run replaces a listing left behind" 0 report.expected -- sample.zip
check "a command line too long" 1 error.expected -- "$(printf 'n%.0s' {1..100})"

# The stand-in on PATH records the command line it gets: & | ^ > must stay text.
export KELVO_RECORD="Z:${scratch//\//\\}\\record.txt"
export WINEPATH="Z:${build//\//\\}\\stand-in"
printf '\r\nZipfile.............A&B.ZIP | ^X >OUT.TXT\r\nCreated by..........PKZip v. \r\nUncompressed Size...0 bytes\r\nLabel ($) stored....No\r\nSubdirs (d) stored..No\r\nMax compression.....No\r\nFile Id in archive..No\r\n\r\n%s\r\n' "$banner" >meta.expected
check "shell characters in the tail" 0 meta.expected -- 'a&b.zip' '|' '^x' '>out.txt'
if ! grep -q -- '-vt  a&b.zip | ^x >out.txt$' "$scratch/record.txt" || [ -e out.txt ]; then
  echo "FAIL the archiver got: $(cat "$scratch/record.txt")"
  failures=$((failures + 1))
fi
unset WINEPATH KELVO_RECORD

exit "$failures"
