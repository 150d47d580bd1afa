# Reads brimfill-cli's own --help texts: the commands there are and what each one lists, for
# the man page's command sections and the completion's test. Sourced, not run.
#   cli_help PROGRAM [COMMAND...]           the help text of a command ("" words: the program)
#   cli_help_entries TITLE                  on stdin a help text: the first word of each entry
#                                           of its block TITLE ("Options:", "Subcommands:" ...)
#   cli_options PROGRAM [COMMAND...]        each option of a command, one a line
#   cli_commands PROGRAM                    each command and group of commands, one a line,
#                                           its words separated by spaces, parents first

cli_help() {
  local program=$1
  shift
  "$program" "$@" --help
}

cli_help_entries() {
  # An entry starts two spaces in; its description, when the name is long, on deeper lines.
  awk -v title="$1" '
    $0 == title { inside = 1; next }
    inside && /^$/ { inside = 0 }
    inside && /^  [^ ]/ { print $1 }
  '
}

cli_options() {
  cli_help "$@" | cli_help_entries "Options:" | tr ',' '\n'
}

cli_commands() {
  local program=$1
  shift
  local command
  while IFS= read -r command; do
    echo "${*:+$* }$command"
    cli_commands "$program" "$@" "$command"
  done < <(cli_help "$program" "$@" | cli_help_entries "Subcommands:")
}
