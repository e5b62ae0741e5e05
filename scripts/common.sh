# shellcheck shell=bash
# Shared by setup.sh and test.sh (sourced, not run): repository root, job count and the
# dependency check.

ORBUV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Parallel build and test jobs; ORBUV_JOBS overrides the core count (e.g. on a shared machine).
ORBUV_JOBS="${ORBUV_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Debian packages the build needs.
ORBUV_PACKAGES=(cmake g++ make libeigen3-dev libgtest-dev libgmock-dev libbenchmark-dev libtinyobjloader-dev clang
  clang-format)

orbuv_package_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Installs the missing packages when run as root; otherwise prints the command to run and fails.
orbuv_ensure_dependencies() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "note: not a Debian system; make sure these are installed: ${ORBUV_PACKAGES[*]}" >&2
    return 0
  fi
  local missing=()
  local pkg
  for pkg in "${ORBUV_PACKAGES[@]}"; do
    orbuv_package_installed "$pkg" || missing+=("$pkg")
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Missing packages: ${missing[*]}" >&2
  if [ "$(id -u)" -ne 0 ]; then
    echo "Install them as root with:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${missing[@]}"
  for pkg in "${missing[@]}"; do
    if ! orbuv_package_installed "$pkg"; then
      echo "error: package $pkg could not be installed" >&2
      exit 1
    fi
  done
}

# Configures and builds one build folder: orbuv_build <folder> <cmake options...>
orbuv_build() {
  local dir="$1"
  shift
  cmake -S "$ORBUV_ROOT" -B "$ORBUV_ROOT/$dir" "$@"
  cmake --build "$ORBUV_ROOT/$dir" -j"$ORBUV_JOBS"
}
