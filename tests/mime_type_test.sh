#!/usr/bin/env bash
# The MIME type of a save as shared-mime-info takes it: update-mime-database builds a database
# of the package file alone without a word, and that database gives the type
# application/x-diablo2-save to files named *.d2s and to files that start with 55 AA 55 AA;
# the desktop entry, when given, opens that type.
#   tests/mime_type_test.sh PATH/TO/brimfill.xml [PATH/TO/brimfill.desktop]
set -euo pipefail
xml=$1 desktop=${2:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimfill-mime.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/mime/packages"
cp "$xml" "$scratch/mime/packages/brimfill.xml"

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=$((failed + 1))
}
hex() { od -An -v -tx1 | tr -d ' \n'; }

# The scratch folder as the only data folder: else the tool notes that none searches it.
output=$(XDG_DATA_HOME="$scratch" XDG_DATA_DIRS="$scratch" update-mime-database "$scratch/mime" 2>&1) ||
  fail "update-mime-database failed"
[ -z "$output" ] || fail "update-mime-database says: $output"
grep -qxF '50:application/x-diablo2-save:*.d2s' "$scratch/mime/globs2" ||
  fail "no glob *.d2s in the database: $(cat "$scratch/mime/globs2")"
# In the magic file: the section of the type, then at offset 0 a 4-byte value, 55 AA 55 AA.
magic=$( (printf '[50:application/x-diablo2-save]\n>0='; printf '\000\004\125\252\125\252\n') | hex)
[[ "$(hex <"$scratch/mime/magic")" == *"$magic"* ]] ||
  fail "no magic 55 AA 55 AA at offset 0 in the database"

if [ -n "$desktop" ]; then
  grep -qxF 'MimeType=application/x-diablo2-save;' "$desktop" ||
    fail "$desktop opens no application/x-diablo2-save"
fi

[ "$failed" -eq 0 ] && echo "the database takes *.d2s and 55 AA 55 AA at 0 as application/x-diablo2-save"
[ "$failed" -eq 0 ]
