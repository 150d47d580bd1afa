#!/usr/bin/env bash
# Makes a program's man page from its own --help and --version with help2man, and a copy
# compressed for installing.
#   data/man/make_page.sh PROGRAM INCLUDE PAGE [--commands]
# INCLUDE is the page's own help2man include (name, files, see also ...); --commands adds a
# section per command of brimfill-cli. Writes PAGE and PAGE.gz.
set -euo pipefail
program=$1 include=$2 page=$3
here=$(dirname "$0")
includes=(--include "$include")
if [ "${4:-}" = --commands ]; then
  "$here/command_sections.sh" "$program" >"$page.commands"
  includes+=(--include "$page.commands")
fi
# UTF-8, so that help2man keeps the help's non-ASCII characters (its --locale is the one it
# reads the help in).
LC_ALL=C.UTF-8 help2man --no-info --locale C.UTF-8 --section 1 "${includes[@]}" \
  --output "$page.raw" "$program"
rm -f "$page.commands"
# help2man fills an indented block (the help's examples) into one paragraph: keep its lines.
# The en dash of "1.00–1.06" is written as roff's own, as the commands' sections write it.
sed 's/–/\\(en/g' "$page.raw" | awk '
  kept && /^\.(PP|SH|SS|IP|TP)/ { print ".fi"; kept = 0 }
  { print }
  $0 == ".IP" { print ".nf"; kept = 1 }
  END { if (kept) print ".fi" }
' >"$page"
rm -f "$page.raw"
gzip -9 -n -c "$page" >"$page.gz"
