#!/usr/bin/env bash
# Runs every ```sh block of the README's "Command line" section as written, one after another,
# in a scratch folder laid out as scripts/demo leaves its own, with its env.sh sourced and HOME
# in the scratch folder too.
#   tests/readme_examples.sh PATH/TO/brimfill-cli PATH/TO/brimfill_make_characters README.md
set -euo pipefail
cli=$(realpath "$1")
maker=$(realpath "$2")
readme=$3
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/demo_files.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/brimfill-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/demo" "$work/blocks"
awk -v out="$work/blocks" '
  /^## / { inside = ($0 == "## Command line") }
  inside && /^```sh$/ { n++; file = sprintf("%s/%02d.sh", out, n); copying = 1; next }
  copying && /^```$/ { copying = 0; close(file); next }
  copying { print > file }
' "$readme"

blocks=("$work"/blocks/*.sh)
if [ ! -e "${blocks[0]}" ]; then
  echo "no sh block under \"## Command line\" in $readme" >&2
  exit 1
fi

demo_folder "$work/demo" "$cli" "$maker"
scratch_environment "$work/demo"
source "$work/demo/env.sh"
passed=0
failed=0
for block in "${blocks[@]}"; do
  if (cd "$work/demo" && bash -euo pipefail "$block") >"$work/output" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "README block $(basename "$block" .sh) failed:" >&2
    sed 's/^/  | /' "$block" >&2
    echo "its output:" >&2
    sed 's/^/  > /' "$work/output" >&2
  fi
done
echo "readme: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
