#!/usr/bin/env bash
# Renders each manual page and fails on any warning man or groff gives, or
# any remark of mandoc's lint, down to its style notes.
#   man_test.sh PAGE...
set -euo pipefail
for page in "$@"; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  if [ -n "$warnings" ]; then
    echo "$page: $warnings"
    exit 1
  fi
  remarks="$(mandoc -T lint -W style "$page" 2>&1)" || true
  if [ -n "$remarks" ]; then
    echo "$remarks"
    exit 1
  fi
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
    grep -q "^\.SH \"\?$section\"\?$" "$page" || { echo "$page: no $section section"; exit 1; }
  done
done
echo "manual pages render cleanly"
