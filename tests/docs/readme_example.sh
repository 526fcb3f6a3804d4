#!/usr/bin/env bash
# Checks that the README quotes a source file as it stands: the fenced block
# after the line "<!-- the text of FILE -->" must be FILE's text.
#   readme_example.sh README SOURCE_ROOT FILE
set -euo pipefail

(($# == 3)) || { sed -n '2,4s/^# \{0,1\}//p' "$0" >&2; exit 2; }
readme=$1 root=$2 file=$3

quoted=$(awk -v marker="<!-- the text of $file -->" '
  $0 == marker { found = 1; next }
  found == 1 && /^```/ { found = 2; next }
  found == 2 && /^```$/ { exit }
  found == 2 { print }
' "$readme")
if [[ -z $quoted ]]; then
  echo "readme_example: $readme quotes no $file" >&2
  exit 1
fi
if ! diff -u --label "$file" --label "$readme's copy" "$root/$file" <(printf '%s\n' "$quoted"); then
  echo "readme_example: $readme's copy of $file is out of date" >&2
  exit 1
fi
echo "readme_example: $readme quotes $file as it stands"
