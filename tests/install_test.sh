#!/usr/bin/env bash
# Installs the build into a scratch prefix, as the README's Install section does, and checks what
# a player then has: the listing of the built-in catalogue in share/brimfill/, and a brimfill-cli
# that, with an empty home and no catalogue file anywhere, reads the built-in catalogue (which
# is that listing) and fills every real-looking character of the tests with --main Ring.
#   tests/install_test.sh BUILD_FOLDER CATALOGUE_TSV PATH/TO/brimfill_make_characters
set -euo pipefail
build=$1
tsv=$2
maker=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimfill-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
installed="$scratch/prefix/share/brimfill/$(basename "$tsv")"
cmp "$tsv" "$installed"

mkdir "$scratch/home" "$scratch/saves"
cli() {
  env -u BRIMFILL_CATALOGUE -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$scratch/home" \
    XDG_DATA_DIRS="$scratch/prefix/share" "$scratch/prefix/bin/brimfill-cli" "$@"
}
where=$(cli catalogue where)
expected="the built-in catalogue of the game's 1.00–1.06 item types, 721 entries ("
if [[ $where != "$expected"* ]]; then
  echo "catalogue where says: $where" >&2
  exit 1
fi
cmp <(cli catalogue build "$installed" -o - 2>/dev/null) \
    <(cli catalogue list | cli catalogue build - -o - 2>/dev/null)

# Each character is filled for real: the fill exits 0, says nothing on stderr (no catalogue file
# read, no name guessed) and adds rings.
"$maker" "$scratch/saves" >/dev/null
characters=0
for save in "$scratch"/saves/*.d2s; do
  characters=$((characters + 1))
  if ! cli fill "$save" --main Ring >"$scratch/out" 2>"$scratch/err" || [ -s "$scratch/err" ] ||
     ! grep -qE 'added [1-9][0-9]* main' "$scratch/out"; then
    echo "the installed brimfill-cli did not fill $(basename "$save") with Ring:" >&2
    cat "$scratch/out" "$scratch/err" >&2
    exit 1
  fi
done
[ "$characters" -ge 5 ] || { echo "only $characters characters made" >&2; exit 1; }
echo "install: the listing is in share/brimfill/ and the installed brimfill-cli fills" \
     "$characters characters with it"
