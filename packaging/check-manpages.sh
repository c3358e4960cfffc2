#!/usr/bin/env bash
# Checks that manual pages and programs agree on their options:
#   check-manpages.sh PROGRAM PAGE [PROGRAM PAGE]...
# Every option PROGRAM --help lists must be in PAGE, and every option PAGE
# describes (the tags of its .TP items) must be one PROGRAM --help lists.
set -euo pipefail
status=0
while [ $# -ge 2 ]; do
  program=$1 page=$2
  shift 2
  name=$(basename "$program")
  # Options of --help: the first column, e.g. "-h, --help" or "--csv <path>".
  help_options=$("$program" --help | sed -nE 's/^  (-[^ ].*)$/\1/p' | sed -E 's/ {2,}.*$//' |
    tr ',' '\n' | sed -E 's/^ +//; s/ .*$//' | sort -u)
  if [ -z "$help_options" ]; then
    echo "$name: no options found in --help" >&2
    status=1
    continue
  fi
  # The page's text with roff's "\-" as "-" and font changes removed.
  text=$(sed -E 's/\\f[BIRP]//g; s/\\-/-/g' "$page")
  # Options the page describes: the dash words on the line after each .TP.
  page_options=$(printf '%s\n' "$text" | sed -n '/^\.TP/{n;p}' | grep -oE '(^|[ "])-[-A-Za-z?][-A-Za-z]*' |
    sed -E 's/^[ "]//' | sort -u)
  for option in $help_options; do
    if ! grep -qxF -- "$option" <<<"$page_options"; then
      echo "$name: $option is in --help but not described in $(basename "$page")" >&2
      status=1
    fi
  done
  for option in $page_options; do
    [ "$option" = "-" ] && continue
    if ! grep -qxF -- "$option" <<<"$help_options"; then
      echo "$name: $(basename "$page") describes $option, which --help does not list" >&2
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "manual pages match --help"
exit $status
