#!/usr/bin/env bash
# Prints the COMMANDS section of brimfill-cli(1) as a help2man include: one subsection per
# command, made from that command's own --help, so that the page cannot drift from the help.
#   data/man/command_sections.sh PATH/TO/brimfill-cli
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/cli_help.sh"
program=$1

# The roff of one command's help text (on stdin): its usage as the subsection's title, the
# description, each positional and option as a tagged paragraph, then the notes and examples.
to_roff() {
  awk '
    function esc(s) {
      gsub(/\\/, "\\e", s)
      gsub(/-/, "\\-", s)
      gsub(/×/, "\\(mu", s)
      gsub(/–/, "\\(en", s)
      if (s ~ /^[.\x27[]/) s = "\\&" s
      return s
    }
    # An entry name: options in bold, the first other word (a value or an argument) in italics.
    function name(s,    words, n, i, out, w, italic_done) {
      n = split(s, words, " ")
      out = ""
      for (i = 1; i <= n; i++) {
        w = esc(words[i])
        if (words[i] ~ /^-/) {
          gsub(/,/, "\\fR,\\fB", w)
          w = "\\fB" w "\\fR"
        } else if (!italic_done && words[i] !~ /^(REQUIRED|Excludes:|Needs:)$/) {
          w = "\\fI" w "\\fR"
          italic_done = 1
        }
        out = out (i > 1 ? " " : "") w
      }
      return out
    }
    function flush_entry() {
      if (entry != "") {
        print ".TP"
        print name(entry)
        print esc(text)
      }
      entry = ""
      text = ""
    }
    BEGIN { state = "description" }
    state == "description" && /^Usage: / {
      print ".SS \"" esc(substr($0, 8)) "\""
      print description
      state = "text"
      next
    }
    state == "description" { description = description (description == "" ? "" : "\n") esc($0); next }
    /^(Positionals|Options):$/ { state = "entries"; next }
    state == "entries" && /^$/ { flush_entry(); state = "text"; blank = 1; next }
    state == "entries" && /^  [^ ]/ {
      flush_entry()
      line = substr($0, 3)
      split_at = match(line, /  +/)
      if (split_at) {
        entry = substr(line, 1, split_at - 1)
        text = substr(line, split_at + RLENGTH)
      } else {
        entry = line
      }
      next
    }
    state == "entries" {
      sub(/^ +/, "")
      text = text (text == "" ? "" : " ") $0
      next
    }
    /^$/ { if (example) { print ".fi"; print ".RE"; example = 0 } blank = 1; next }
    /^  / {
      if (!example) { print ".RS"; print ".nf"; example = 1 }
      sub(/^  /, "")
      print esc($0)
      next
    }
    {
      if (blank) print ".PP"
      blank = 0
      print esc($0)
    }
    END {
      flush_entry()
      if (example) { print ".fi"; print ".RE" }
    }
  '
}

echo "[COMMANDS]"
echo "Each command has its own options, given after it; \\fB\\-\\-help\\fR after a command shows them."
while IFS= read -r command; do
  read -ra words <<<"$command"
  help=$(cli_help "$program" "${words[@]}")
  # A group of commands has a section for each of its own.
  if [ -n "$(cli_help_entries "Subcommands:" <<<"$help")" ]; then continue; fi
  to_roff <<<"$help"
done < <(cli_commands "$program")
