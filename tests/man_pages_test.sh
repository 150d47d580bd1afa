#!/usr/bin/env bash
# The man pages against the programs' own help: brimfill-cli(1) has a section for each
# command, headed by the command's usage and description and listing every option its --help
# lists; brimfill(1) lists every option of brimfill --help; both carry the program's version
# and pass man's own warnings check.
#   tests/man_pages_test.sh PATH/TO/brimfill-cli brimfill-cli.1 PATH/TO/brimfill brimfill.1
set -euo pipefail
cli=$1 cli_page=$2 dialog=$3 dialog_page=$4
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/cli_help.sh"

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=$((failed + 1))
}

# A page's roff with the escapes the pages use undone, so that it reads as the help does.
plain() { sed -e 's/\\[,/]//g; s/\\-/-/g; s/\\f[BIRP]//g; s/\\&//g; s/\\e/\\/g; s/\\(mu/×/g' "$1"; }

# The lines of a page's section (.SH) or subsection (.SS) whose heading line is HEADING.
part() {
  awk -v heading="$2" '
    $0 == heading { inside = 1; next }
    inside && /^\.S[HS] / { exit }
    inside { print }
  ' <<<"$1"
}

# has_option TEXT OPTION: OPTION appears in TEXT as a word of its own.
has_option() { grep -qE -- "(^|[ ,])$2([ ,]|$)" <<<"$1"; }

check_page_basics() {
  local program=$1 page=$2 version
  version=$("$program" --version)
  grep -qF ".TH $(basename "$program" | tr a-z A-Z) \"1\"" "$page" || fail "$page: no .TH line"
  grep -qF "\"$version\"" "$page" || fail "$page: not of version \"$version\""
  if command -v man >/dev/null; then
    # man's own check of a page's roff, as Debian's package checks run it.
    local warnings
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
      man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || fail "$page: man fails"
    [ -z "$warnings" ] || fail "$page: man warns: $warnings"
  fi
}

# brimfill-cli(1)
page=$(plain "$cli_page")
check_page_basics "$cli" "$cli_page"
options=$(part "$page" ".SH OPTIONS")
while IFS= read -r option; do
  has_option "$options" "$option" || fail "brimfill-cli(1) OPTIONS lacks $option"
done < <(cli_options "$cli")
commands=0
while IFS= read -r command; do
  read -ra words <<<"$command"
  help=$(cli_help "$cli" "${words[@]}")
  [ -n "$(cli_help_entries "Subcommands:" <<<"$help")" ] && continue
  commands=$((commands + 1))
  usage=$(grep -m1 '^Usage: ' <<<"$help")
  heading=".SS \"${usage#Usage: }\""
  section=$(part "$page" "$heading")
  if [ -z "$section" ]; then
    fail "brimfill-cli(1) has no section $heading"
    continue
  fi
  [ "$(head -n1 <<<"$section")" = "$(head -n1 <<<"$help")" ] ||
    fail "brimfill-cli(1) $command: the description is not the help's first line"
  while IFS= read -r option; do
    has_option "$section" "$option" || fail "brimfill-cli(1) $command lacks $option"
  done < <(cli_options "$cli" "${words[@]}")
done < <(cli_commands "$cli")
[ "$commands" -ge 4 ] || fail "only $commands commands found in the help"

# brimfill(1): Qt lists an option as "  -h, --help   text".
page=$(plain "$dialog_page")
check_page_basics "$dialog" "$dialog_page"
options=$(part "$page" ".SH OPTIONS")
dialog_options=$("$dialog" --help | awk '/^Options:$/ { on = 1; next } on && /^$/ { on = 0 }
  on && /^  -/ { sub(/^  /, ""); sub(/  .*/, ""); gsub(/,/, ""); print }' | tr ' ' '\n')
[ -n "$dialog_options" ] || fail "no options found in brimfill --help"
for option in $dialog_options; do
  has_option "$options" "$option" || fail "brimfill(1) OPTIONS lacks $option"
done
grep -qF '[SAVE]' <<<"$(part "$page" ".SH SYNOPSIS")" || fail "brimfill(1) SYNOPSIS lacks [SAVE]"

if [ "$failed" -ne 0 ]; then
  echo "$failed failed" >&2
  exit 1
fi
echo "man pages: $commands command sections and every option"
