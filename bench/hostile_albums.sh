#!/usr/bin/env bash
# Crafted album records against `larkspan-publish --show-album` and `--again`: a record that
# links to /dev/zero, one that is a FIFO, a 1 GB sparse one, one padded past the size bound, one
# of millions of tiny values just within it, and one whose scheme climbs out of the schemes
# folder. Prints, for each record and command, the exit status, the wall time, the peak memory
# and the first line said on standard error (the record's path as RECORD, the work folder as W);
# for the climbing scheme also whether a file was written outside the gallery.
#
#   bench/hostile_albums.sh BUILD_DIR [OTHER_BUILD_DIR]
#
# With a second build (an older version, say) every row is run with both. Each command is
# stopped after 30 s (status 124, then 137 when it ignores SIGTERM), in at most 4 GiB of address
# space. Needs python3 and GNU time.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 BUILD_DIR [OTHER_BUILD_DIR]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
builds=()
for b in "$@"; do builds+=("$(cd "$b" && pwd)"); done
fixtures="${LARKSPAN_FIXTURES_DIR:-$root/../shared/fixtures}"
photo="$fixtures/photos/Aqua.jpg"
[[ -f "$photo" ]] || { echo "no fixture photo at $photo" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

work="$(mktemp -d /tmp/hostile-albums.XXXXXX)"
trap 'rm -rf "$work"' EXIT
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# Deep enough that nine ".." from the gallery stay inside the work folder: the scheme's copy,
# were it made, lands in $work/deep/1/etc/hostname, not in the system's /etc.
gallery="$work/deep/1/2/3/4/5/6/7/8/9/gallery"
escaped="$work/deep/1/etc/hostname"
mkdir -p "$gallery" "$(dirname "$escaped")"
albums="$work/data/Tessaline/Quillmere/albums"
mkdir -p "$albums"
record="$albums/$(printf '%s' "$(realpath "$gallery")" | sha256sum | cut -c1-32).json"

make_record() {
  rm -rf "$record"
  case "$1" in
    zero-link) ln -s /dev/zero "$record" ;;
    fifo) mkfifo "$record" ;;
    sparse-1g) truncate -s 1G "$record" ;;
    padded-17m | tiny-values | climbing-scheme)
      python3 - "$1" "$record" "$gallery" "$photo" <<'EOF'
import json, sys
kind, path, gallery, photo = sys.argv[1:]
record = {"version": 1, "destination": gallery, "published": "2026-01-01T00:00:00Z",
          "settings": {"scheme": ""}, "photos": [photo]}
if kind == "climbing-scheme":
    record["settings"]["scheme"] = "../../../../../../../../../etc/hostname"
text = json.dumps(record)
if kind == "padded-17m":
    text += " " * (17 * 1024 * 1024 - len(text))
if kind == "tiny-values":
    # Millions of empty photo names, the costliest to parse within the 16 MiB bound.
    count = (16 * 1024 * 1024 - len(text) - 16) // 3
    text = text.replace('"photos": [', '"photos": [' + '"",' * count, 1)
with open(path, "w") as out:
    out.write(text)
EOF
      ;;
  esac
}

run_case() {
  local build="$1" name="$2" label="$3"
  shift 3
  make_record "$name"
  rm -rf "$escaped" "$gallery"
  mkdir -p "$gallery"
  local err="$work/err" times="$work/time" status=0 seconds kb
  # Address space capped at 4 GiB, so that a build that reads a record without end cannot take
  # the machine.
  (ulimit -v 4194304 && XDG_DATA_HOME="$work/data" /usr/bin/time -o "$times" -f '%e %M' \
    timeout -k 5 30 "$build/bin/larkspan-publish" "$@" >/dev/null 2>"$err" </dev/null) ||
    status=$?
  seconds="$(tail -1 "$times" | cut -d' ' -f1)"
  kb="$(tail -1 "$times" | cut -d' ' -f2)"
  local said
  said="$(grep -v '^Command ' "$err" | head -1 || true)"
  said="${said//$record/RECORD}"
  said="${said//$work/W}"
  said="${said#larkspan-publish: }"
  said="${said:0:100}"
  [[ -n "$said" ]] || said="(nothing)"
  local outside=""
  [[ "$name" == climbing-scheme ]] &&
    outside="$([[ -e "$escaped" ]] && echo ' [WROTE OUTSIDE THE GALLERY]' || echo ' [nothing outside]')"
  printf '%-16s %-12s %-10s %6s %8.1f s %8.1f MB  %s%s\n' "$name" "$label" \
    "$(basename "$(dirname "$build")")" "$status" "$seconds" "$((kb / 1024))" "$said" "$outside"
}

printf '%-16s %-12s %-10s %6s %10s %11s  %s\n' record command build status time peak said
for name in ${LARKSPAN_RECORDS:-zero-link fifo sparse-1g padded-17m tiny-values climbing-scheme}; do
  for build in "${builds[@]}"; do
    run_case "$build" "$name" --show-album --show-album "$gallery"
    run_case "$build" "$name" --again --dest "$gallery" --again --yes
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
