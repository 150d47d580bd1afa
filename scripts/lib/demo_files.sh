# The demo's scratch folder, which scripts/demo leaves for the README's command-line examples and
# the tests lay out again. Sourced, not run.

# _scratch_variables FOLDER: the shell lines that point the XDG folders into FOLDER (data/,
# share/, state/, config/, cache/) and unset BRIMFILL_CATALOGUE, so that brimfill reads no
# catalogue of the user's and writes no catalogue or backup outside FOLDER.
_scratch_variables() {
  local folder=$1 name
  for name in DATA_HOME:data DATA_DIRS:share STATE_HOME:state CONFIG_HOME:config \
              CACHE_HOME:cache; do
    printf 'export XDG_%s=%q\n' "${name%%:*}" "$folder/${name#*:}"
  done
  printf 'unset BRIMFILL_CATALOGUE\n'
}

# scratch_environment FOLDER: HOME at FOLDER/home and the XDG folders in FOLDER, the runtime
# folder that Qt asks for among them (both made), in the calling shell.
scratch_environment() {
  eval "$(_scratch_variables "$1")"
  export HOME="$1/home" XDG_RUNTIME_DIR="$1/runtime"
  mkdir -p "$HOME"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

# demo_folder FOLDER CLI MAKER: the demo's files in FOLDER: a copy of the brimfill-cli at CLI in
# bin/ (with no catalogue beside it, so that it reads the built-in one), the character Hero.d2s
# that MAKER (brimfill_make_characters) writes, and env.sh, which puts that bin/ on the PATH and
# the XDG folders in FOLDER when sourced.
demo_folder() {
  local folder=$1 cli=$2 maker=$3
  mkdir -p "$folder/bin"
  cp "$cli" "$folder/bin/brimfill-cli"
  "$maker" "$folder" Hero >/dev/null
  {
    echo "# Source it (. env.sh) to try the README's examples here: brimfill-cli on the PATH, and"
    echo "# the catalogue and backup folders here, so that none of yours is read or written."
    printf 'export PATH=%q:"$PATH"\n' "$folder/bin"
    _scratch_variables "$folder"
  } >"$folder/env.sh"
}
