#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Runs apt-get only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git lld
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs libtiff-dev libtiff-tools
  liblcms2-dev liblcms2-utils icc-profiles-free libgs-common
  libgtest-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev llvm
  xvfb xauth xdotool openbox imagemagick chromium
  libimage-exiftool-perl libexiv2-dev webp
  libheif-dev libheif-examples qt6-image-formats-plugins libvips-tools zlib1g-dev
  fonts-dejavu-core python3 strace time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
updated=false
# Installs the named packages, reading the package lists the first time only.
install_packages() {
  echo "Installing: $*"
  if ! $updated; then
    $SUDO apt-get update
    updated=true
  fi
  $SUDO apt-get install -y --no-install-recommends "$@"
}

if ((${#missing[@]})); then
  install_packages "${missing[@]}"
fi

# Node.js and npm drive Chromium in the browser test. Debian's nodejs and npm, unless a node
# with its npm is already there (a nodejs from elsewhere brings npm and refuses Debian's).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  install_packages nodejs npm
fi
node --version >/dev/null
