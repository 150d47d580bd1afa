#!/usr/bin/env bash
# The words on which saves Brimfill takes are in every place a player reads them: both
# programs' --help (and the help of brimfill-cli fill), both man pages, the desktop entry's
# comment, the metainfo's description and the package's description.
#   tests/saves_words_test.sh WORDS brimfill-cli brimfill CLI_PAGE DIALOG_PAGE DESKTOP METAINFO
#                             CPACK_CONFIG
set -euo pipefail
words=$1 cli=$2 dialog=$3 cli_page=$4 dialog_page=$5 desktop=$6 metainfo=$7 cpack=$8

failed=0
# expect WHERE TEXT: TEXT, its lines joined and its spaces squeezed, holds the words.
expect() {
  local joined
  joined=$(tr -s ' \n' '  ' <<<"$2")
  if [[ "$joined" != *"$words"* ]]; then
    echo "FAIL: $1 does not say \"$words\"" >&2
    failed=$((failed + 1))
  fi
}
# A man page's roff with the escapes these words may take undone.
plain() { sed -e 's/\\(en/–/g; s/\\-/-/g; s/\\f[BIRP]//g; s/\\&//g' "$1"; }

expect "brimfill-cli --help" "$("$cli" --help)"
expect "brimfill-cli fill --help" "$("$cli" fill --help)"
expect "brimfill --help" "$(env -u DISPLAY -u WAYLAND_DISPLAY "$dialog" --help)"
expect "$cli_page" "$(plain "$cli_page")"
expect "$dialog_page" "$(plain "$dialog_page")"
expect "the Comment of $desktop" "$(sed -n 's/^Comment=//p' "$desktop")"
expect "the description of $metainfo" "$(sed -n '/<description>/,/<\/description>/p' "$metainfo")"
expect "the package description in $cpack" \
  "$(sed -n '/^set(CPACK_PACKAGE_DESCRIPTION "/,/")$/p' "$cpack")"

[ "$failed" -eq 0 ] && echo "the words on saves are in all 8 places"
[ "$failed" -eq 0 ]
