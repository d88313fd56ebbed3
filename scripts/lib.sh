# Shared by scripts/run, scripts/test, scripts/bench and scripts/fuzz: install what the project needs
# from Debian's packages (only what is missing), then configure and build.
set -euo pipefail

QUELT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Every Debian package the project uses, to build, run, test, benchmark and fuzz it.
QUELT_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-private-dev qt6-serialport-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  socat xvfb xdotool x11-utils imagemagick fonts-dejavu-core fonts-liberation2 python3
  clang libclang-rt-14-dev
  python3-serial
)

quelt_install_packages() {
  local missing=() pkg
  for pkg in "${QUELT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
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
