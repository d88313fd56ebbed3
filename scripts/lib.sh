# Shared by scripts/run, scripts/test, scripts/bench and scripts/fuzz: install what the project needs
# from Debian's packages (only what is missing), then configure and build.
set -euo pipefail

QUELT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Every Debian package the project uses, to build, run, test, benchmark and fuzz it.
QUELT_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-private-dev qt6-serialport-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  socat xvfb xdotool x11-utils imagemagick fonts-dejavu-core fonts-liberation2 python3 mandoc groff-base locales
  clang libclang-rt-14-dev
  librsvg2-bin desktop-file-utils appstream python3-serial
  mbpoll python3-pymodbus python3-serial-asyncio
)

# The sizes of the icon's PNGs in the hicolor theme (scripts/icons, ui/CMakeLists.txt).
QUELT_ICON_SIZES="16 22 24 32 48 64 128 256"

# quelt_as_root COMMAND...: runs it as root, through sudo when not root already.
quelt_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# quelt_install_packages [PACKAGE...]: installs those of the packages (default QUELT_PACKAGES) that
# are missing.
quelt_install_packages() {
  local wanted=("$@") missing=() pkg
  [ $# -gt 0 ] || wanted=("${QUELT_PACKAGES[@]}")
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  quelt_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  quelt_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# quelt_build DIR [cmake options...]: configure once, then build incrementally.
quelt_build() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$QUELT_ROOT" -B "$dir" -G Ninja "$@"
  fi
  cmake --build "$dir" --parallel "$(nproc)"
}
