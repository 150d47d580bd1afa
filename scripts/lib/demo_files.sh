# Writes the demo catalogue's TSV and a demo save, with bash and printf only. Sourced, not run.

# A made-up catalogue: a few sizes, and code 308, the item every fill makes sure of.
demo_catalogue_tsv() {
  printf 'code\theight\twidth\tpaired\tname\n'
  printf '308\t2\t2\t0\tKeeper'"'"'s Box\n'
  printf '12\t3\t1\t0\tOak Staff\n'
  printf '40\t2\t2\t0\tIron Buckler\n'
  printf '71\t1\t2\t0\tTin Whistle\n'
  printf '90\t1\t1\t0\tBrass Ring\n'
  printf '91\t1\t1\t0\tGlass Bead\n'
  # Letter codes: the sizes of kept items that the save names by letters (never made new).
  printf 'key\t1\t1\t0\tIron Key\n'
  printf 'crn\t2\t2\t0\tCopper Crown\n'
}

_demo_item=()

# _demo_set START WIDTH VALUE: stores VALUE in the item's bits START.., least significant first.
_demo_set() {
  local start=$1 width=$2 value=$3 i pos
  for ((i = 0; i < width; i++)); do
    pos=$((start + i))
    if (((value >> i) & 1)); then
      _demo_item[pos / 8]=$((_demo_item[pos / 8] | (1 << (pos % 8))))
    else
      _demo_item[pos / 8]=$((_demo_item[pos / 8] & ~(1 << (pos % 8)) & 0xFF))
    fi
  done
}

# _demo_bytes BYTE...: prints the bytes, given as numbers, as binary.
_demo_bytes() {
  local b
  for b in "$@"; do printf "\\x$(printf '%02x' "$b")"; done
}

# _demo_image LOCATION ROW COLUMN CODE: prints one 27-byte item image.
_demo_image() {
  local i
  _demo_item=()
  for ((i = 0; i < 27; i++)); do _demo_item[i]=0; done
  _demo_item[0]=0x4A   # "JM"
  _demo_item[1]=0x4D
  _demo_set 68 9 "$4"    # type code
  _demo_set 121 5 "$3"   # column
  _demo_set 126 2 "$2"   # row
  _demo_set 203 8 "$1"   # location: 0 backpack, 4 stash, 3 cube, others outside
  _demo_bytes "${_demo_item[@]}"
}

# _demo_letter_image FORM LOCATION ROW COLUMN LETTERS: prints a 15-byte compact (FORM 15) or a
# 31-byte long (FORM 31) item image whose type is four letters, such as "key ".
_demo_letter_image() {
  local form=$1 i at letters="$5    "
  _demo_item=()
  for ((i = 0; i < form; i++)); do _demo_item[i]=0; done
  _demo_item[0]=0x4A   # "JM"
  _demo_item[1]=0x4D
  if ((form == 15)); then
    _demo_item[4]=0x38   # bits 35, 36 and 37: the compact form
    _demo_set 66 5 "$4"; _demo_set 71 2 "$3"; _demo_set 74 8 "$2"; at=82
  else
    _demo_item[4]=0x18   # bits 35 and 36: the long form
    _demo_set 153 5 "$4"; _demo_set 158 2 "$3"; _demo_set 235 8 "$2"; at=58
  fi
  for ((i = 0; i < 4; i++)); do _demo_set $((at + 8 * i)) 8 "$(printf '%d' "'${letters:i:1}")"; done
  _demo_bytes "${_demo_item[@]}"
}

# demo_save FILE: a version-71 save with a few items in each container and two outside, in the
# item forms of the later 1.0x patches too.
demo_save() {
  local items=(
    "0 0 0 12"   # backpack: Oak Staff at row 0, column 0
    "0 0 3 40"   # backpack: Iron Buckler at row 0, column 3
    "0 3 9 90"   # backpack: Brass Ring at row 3, column 9
    "4 0 0 91"   # stash: Glass Bead
    "4 1 2 71"   # stash: Tin Whistle
    "3 0 1 90"   # cube: Brass Ring
    "1 0 0 40"   # outside the containers (worn)
  )
  local i
  {
    _demo_bytes 0x55 0xAA 0x55 0xAA 71 0 0 0   # signature, version 71
    for ((i = 8; i < 560; i++)); do _demo_bytes 0; done   # the rest of the header
    printf 'gf'   # the attributes: their length varies from save to save
    _demo_bytes 0x00 0x3C 0x08 0xA0 0x80 0x00 0x0A 0x06 0x64 0x60 0x00 0xE0 0x06 0x1C 0x00 0xB8
    printf 'if'   # the skills: 30 bytes
    for ((i = 0; i < 30; i++)); do _demo_bytes 0; done
    printf 'JM'   # the item list
    _demo_bytes $(((${#items[@]} + 3) & 0xFF)) $(((${#items[@]} + 3) >> 8))   # the item count
    for i in "${items[@]}"; do
      # shellcheck disable=SC2086
      _demo_image $i
    done
    _demo_letter_image 15 0 3 0 "key"    # backpack: Iron Key at row 3, column 0
    _demo_letter_image 31 4 2 4 "crn"    # stash: Copper Crown at row 2, column 4
    _demo_letter_image 15 255 0 0 "hp1"  # outside the containers: a potion in the belt
    _demo_bytes 0x4A 0x4D 0 0 0x4A 0x4D 0 0 0 0 0 0   # no corpse, no mercenary
  } >"$1"
}

# demo_folder FOLDER CLI: the demo's files in FOLDER: items.tsv, Brimfill.dat built from it by
# the brimfill-cli at CLI, and Hero.d2s.
demo_folder() {
  local folder=$1 cli=$2
  demo_catalogue_tsv >"$folder/items.tsv"
  "$cli" catalogue build "$folder/items.tsv" -o "$folder/Brimfill.dat" >/dev/null
  demo_save "$folder/Hero.d2s"
}
