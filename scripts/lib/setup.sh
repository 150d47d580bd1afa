# Shared set-up for the scripts: installs missing Debian packages, then configures and builds.
# Sourced, not run.

BRIMFILL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The packages every build needs: to compile (lld links the release brimfill-cli in the order of
# cli/symbol-order.txt), to render the icon and make the man pages, and for the tests (which
# check the desktop entry, metainfo, MIME type and man pages with their validators).
# nlohmann-json3-dev is header-only: the .deb needs it to be built, never to run.
BRIMFILL_PACKAGES=(cmake ninja-build g++ lld libgtest-dev libgmock-dev libcli11-dev
                   nlohmann-json3-dev qt6-base-dev
                   fonts-liberation libbenchmark-dev util-linux librsvg2-bin help2man man-db
                   desktop-file-utils appstream shared-mime-info)

# What scripts/package needs besides: dpkg-shlibdeps (dpkg-dev), file and strip (binutils) for
# CPack's Debian package, and lintian to check it.
BRIMFILL_PACKAGING_PACKAGES=(dpkg-dev file binutils lintian)

# Installs those of the given packages that are absent; runs apt-get update first, once.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}

# Configures and builds one preset (dev, release, asan).
build_preset() {
  local preset=$1
  shift
  cmake --preset "$preset" -S "$BRIMFILL_ROOT" "$@" >/dev/null
  cmake --build --preset "$preset"
}
