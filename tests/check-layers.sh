#!/usr/bin/env bash
# Each folder of src/ may include only the folders below it: support at the bottom, then
# imaging, publish, the command line and the widgets, and the window at the top.
# Usage: tests/check-layers.sh SRC_DIR
set -euo pipefail
src=$1
declare -A below=(
  [support]=""
  [imaging]="support"
  [publish]="imaging support"
  [cli]="publish imaging support"
  [widgets]="publish imaging support"
  [app]="widgets publish imaging support"
)
status=0
for folder in "$src"/*/; do
  name=$(basename "$folder")
  if [ -z "${below[$name]+set}" ]; then
    echo "src/$name: a folder with no place in the layers"
    status=1
    continue
  fi
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$line")
    [ "$target" = "$name" ] && continue
    if ! grep -qw -- "$target" <<<"${below[$name]}"; then
      echo "${file#"$src"/}: includes $target/, which is not below $name/"
      status=1
    fi
  done < <(grep -HE '^#include "[a-z]+/' "$folder"*.cpp "$folder"*.h 2>/dev/null || true)
done
exit $status
