#!/usr/bin/env bash
# The bash completion of brimfill-cli against the program's own help: for every command, the
# options offered after "-" are exactly those its --help lists, and the commands offered are
# exactly its subcommands; then the values and files offered at each place.
#   tests/completion_test.sh PATH/TO/brimfill-cli PATH/TO/completion
set -euo pipefail
cli=$1
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/cli_help.sh"
source "$2"

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=$((failed + 1))
}

# The completions of the last word of a command line, sorted, one a line. The line is given
# as its words, the program's name first, as bash splits it (with "=" a word of its own).
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _brimfill_cli
  if ((${#COMPREPLY[@]})); then printf '%s\n' "${COMPREPLY[@]}" | sort; fi
}

# expect WANTED WORD...: the completions of the line are exactly WANTED (space-separated).
expect() {
  local wanted got
  wanted=$(tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort)
  shift
  got=$(complete_words "$@")
  [ "$got" = "$wanted" ] || fail "brimfill-cli ${*:2}: wanted [$(echo $wanted)], got [$(echo $got)]"
}

# Every command and group, and the program itself (no words).
commands=("")
while IFS= read -r command; do commands+=("$command"); done < <(cli_commands "$cli")
[ ${#commands[@]} -gt 4 ] || fail "the help lists only ${#commands[@]} commands"

for command in "${commands[@]}"; do
  read -ra words <<<"$command"
  expect "$(cli_options "$cli" "${words[@]}")" brimfill-cli "${words[@]}" -
  subcommands=$(cli_help "$cli" "${words[@]}" | cli_help_entries "Subcommands:")
  if [ -n "$subcommands" ]; then expect "$subcommands" brimfill-cli "${words[@]}" ""; fi
done

# Values and files, in a scratch folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/brimfill-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir Saves
touch Hero.d2s OLD.D2S "My Hero.d2s" Brimfill.dat items.tsv notes.txt Hero.d2s.20261216-101500.bak
saves="Hero.d2s OLD.D2S My?Hero.d2s Saves"
cases=(
  # wanted completions (? for a space)          | the words after brimfill-cli
  "$saves                                       | fill ''"
  "$saves                                       | show --catalogue Brimfill.dat ''"
  "$saves                                       | fill --keep = stash --main x ''"
  "$saves                                       | restore ''"
  "Hero.d2s.20261216-101500.bak Saves           | restore Hero.d2s --from ''"
  "                                             | fill --keep-backups ''"
  "Hero.d2s                                     | fill H"
  "My?Hero.d2s                                  | fill My"
  "Brimfill.dat Saves                           | fill --catalogue ''"
  "Brimfill.dat Saves                           | show --catalogue = ''"
  "Brimfill.dat Saves                           | catalogue list ''"
  "items.tsv Saves                              | catalogue build ''"
  "Brimfill.dat Saves                           | catalogue build items.tsv -o ''"
  "Brimfill.dat Saves                           | catalogue build --output ''"
  "none backpack stash cube                     | fill --keep ''"
  "none backpack stash cube                     | fill --keep ="
  "stash                                        | fill --keep = st"
  "stash,backpack stash,cube                    | fill --keep stash,"
  "stash,cube,backpack                          | fill --keep stash,cube,"
  "random zero                                  | fill --stamp ''"
  "zero                                         | fill --stamp z"
  "                                             | fill --level ''"
  "                                             | fill --main ''"
  "list build where                             | catalogue ''"
  "                                             | catalogue where ''"
  "items.tsv Saves                              | catalogue build --install ''"
  "fill show restore catalogue                  | help ''"
  "list build where                             | help catalogue ''"
  "fill                                         | help fi"
  "build                                        | catalogue b"
  "fill                                         | fi"
)
for c in "${cases[@]}"; do
  eval "words=(${c#*|})"
  want=$(sed 's/ *|.*//' <<<"$c" | tr ' ' '\n' | sed '/^$/d' | tr '?' ' ' | sort | tr '\n' '|')
  got=$(complete_words brimfill-cli "${words[@]}" | tr '\n' '|')
  [ "$got" = "$want" ] || fail "brimfill-cli${c#*|}: wanted [$want], got [$got]"
done

if [ "$failed" -ne 0 ]; then
  echo "$failed failed" >&2
  exit 1
fi
echo "completion: every command's options and commands, and ${#cases[@]} places"
