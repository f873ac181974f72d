#!/usr/bin/env bash
# Compares larkspan-publish with Pillow, vipsthumbnail and ImageMagick on the fixture photos
# (bench/publish_compare.py says how). Installs the peers from Debian when they are missing.
# Usage: bench/publish_compare.sh [BUILD_DIR] [--rounds N] [--memory] [--gallery-size N]
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v djpeg >/dev/null || missing+=(libjpeg-turbo-progs)
command -v vipsthumbnail >/dev/null || missing+=(libvips-tools)
[ -x /usr/bin/convert ] || missing+=(imagemagick)
[ -x /usr/bin/time ] || missing+=(time)
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import PIL' 2>/dev/null || missing+=(python3 python3-pil)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update >&2
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

exec /usr/bin/python3 bench/publish_compare.py "$@"
