#!/usr/bin/env bash
# Each folder of src/ may include only the folders below it: support at the bottom, then
# imaging, publish, the command line and the widgets, and the window at the top. Imaging's own
# sub-folders are layers below its top: base at the bottom, then the containers' walkers, then
# colour, then the JPEG codec;
# the resampler needs nothing of imaging. No two sub-folders include each other.
# Folders above imaging may include any of its sub-folders. No header outside the JPEG codec
# includes <jpeglib.h>: the library's types stay inside imaging. The window's desktop entry is
# written at build time from the table of photo formats alone.
# Usage: tests/check-layers.sh SRC_DIR
set -euo pipefail
src=$1
declare -A below=(
  [support]=""
  [imaging/base]="support"
  [imaging/container]="imaging/base support"
  [imaging/colour]="imaging/container imaging/base support"
  [imaging/jpeg]="imaging/colour imaging/container imaging/base support"
  [imaging/resample]="support"
  [imaging]="imaging/jpeg imaging/resample imaging/colour imaging/container imaging/base support"
  [publish]="imaging support"
  [cli]="publish imaging support"
  [widgets]="publish imaging support"
  [app]="widgets publish imaging support"
  [app/desktop]="imaging"
)

# Whether folder TARGET may be included from folder NAME: NAME itself, a folder listed below
# it, or a sub-folder of one.
allowed() {
  local name=$1 target=$2 folder
  [ "$target" = "$name" ] && return 0
  for folder in ${below[$name]}; do
    [ "$target" = "$folder" ] || [ "${target#"$folder"/}" != "$target" ] && return 0
  done
  return 1
}

status=0
while IFS= read -r folder; do
  name=${folder#"$src"/}
  if [ -z "${below[$name]+set}" ]; then
    echo "src/$name: a folder with no place in the layers"
    status=1
    continue
  fi
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([a-z/]+)\/[^/]*".*/\1/' <<<"$line")
    if ! allowed "$name" "$target"; then
      echo "${file#"$src"/}: includes $target/, which is not below $name/"
      status=1
    fi
  done < <(grep -HE '^#include "[a-z]+/' "$folder"/*.cpp "$folder"/*.h 2>/dev/null || true)
  if [ "$name" != imaging/jpeg ]; then
    while IFS= read -r file; do
      echo "${file#"$src"/}: includes <jpeglib.h>, which only the JPEG codec's headers may"
      status=1
    done < <(grep -lE '^#include <jpeglib\.h>' "$folder"/*.h 2>/dev/null || true)
  fi
done < <(find "$src" -mindepth 1 -type d | sort)
exit $status
