#!/usr/bin/env bash
# The window's libraries include only downward: each folder of ui/ may
# include its own headers and those of the folders below it, never one above.
set -euo pipefail
ui=${1:?usage: layers.sh UI_FOLDER}
declare -A below=(
  [model]="model"
  [common]="common model"
  [limits]="limits common model"
  [chart]="chart limits common model"
  [archive]="archive"
  [live]="live common"
  [window]="window chart limits archive live common model"
)
status=0
for folder in "$ui"/*/; do
  name=$(basename "$folder")
  allowed=${below[$name]:-}
  if [[ -z $allowed ]]; then
    echo "ui/$name: a folder the layer check does not know" >&2
    status=1
    continue
  fi
  while IFS= read -r line; do
    target=${line#*\"ui/}
    target=${target%%/*}
    if [[ " $allowed " != *" $target "* ]]; then
      echo "${line%%:#*}: ui/$name includes ui/$target, a part above it" >&2
      status=1
    fi
  done < <(grep -Hn '^#include "ui/' "$folder"*.h "$folder"*.cpp 2>/dev/null || true)
done
exit $status
