#!/usr/bin/env bash
# Times a re-run of larkspan-publish over 2,000 unchanged photos (bench/rerun_bench.py says
# how). Installs cjpeg from Debian when it is missing.
# Usage: bench/rerun_bench.sh [BUILD_DIR] [--baseline OTHER_BUILD] [--photos N] [--rounds N]
#        [--resize] [--jobs N] [--work FOLDER] [--syscalls (needs strace)]
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v cjpeg >/dev/null; then
  echo "Installing: libjpeg-turbo-progs" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update >&2
  $SUDO apt-get install -y --no-install-recommends libjpeg-turbo-progs >&2
fi

exec /usr/bin/python3 bench/rerun_bench.py "$@"
