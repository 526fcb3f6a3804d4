#!/usr/bin/env bash
# Checks that a document quotes a source file as it stands: the fenced block
# after the line "<!-- the text of FILE -->" must be FILE's text.
#   quoted_example.sh DOCUMENT SOURCE_ROOT FILE
set -euo pipefail

(($# == 3)) || { sed -n '2,4s/^# \{0,1\}//p' "$0" >&2; exit 2; }
document=$1 root=$2 file=$3

quoted=$(awk -v marker="<!-- the text of $file -->" '
  $0 == marker { found = 1; next }
  found == 1 && /^```/ { found = 2; next }
  found == 2 && /^```$/ { exit }
  found == 2 { print }
' "$document")
if [[ -z $quoted ]]; then
  echo "quoted_example: $document quotes no $file" >&2
  exit 1
fi
if ! diff -u --label "$file" --label "$document's copy" "$root/$file" <(printf '%s\n' "$quoted"); then
  echo "quoted_example: $document's copy of $file is out of date" >&2
  exit 1
fi
echo "quoted_example: $document quotes $file as it stands"
