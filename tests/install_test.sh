#!/usr/bin/env bash
# Installs the build into a scratch prefix, as the README's Install section does, and checks what
# a player then has: the listing of the built-in catalogue in share/brimfill/, and a brimfill-cli
# that, with an empty home and no catalogue file anywhere, reads the built-in catalogue (which
# is that listing) and fills a save by name.
#   tests/install_test.sh BUILD_FOLDER CATALOGUE_TSV
set -euo pipefail
build=$1
tsv=$2
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/demo_files.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimfill-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
installed="$scratch/prefix/share/brimfill/$(basename "$tsv")"
cmp "$tsv" "$installed"

mkdir "$scratch/home"
cli() {
  env -u BRIMFILL_CATALOGUE -u XDG_DATA_HOME HOME="$scratch/home" \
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
demo_save "$scratch/Hero.d2s"
cli fill "$scratch/Hero.d2s" --main Ring --pad "Chipped Amethyst" >/dev/null
echo "install: the listing is in share/brimfill/ and the installed brimfill-cli fills with it"
