#!/usr/bin/env bash
# Makes a man page from a manual written in Markdown, so that one text serves
# both readers: the page's first line (`# mp4mux(1)`) is its title, and the
# sections below it (`## NAME`, `## SYNOPSIS`, ...) become the page's sections.
# go-md2man writes the roff.
#   make_man_page.sh GO_MD2MAN MANUAL OUTPUT VERSION
set -euo pipefail

(($# == 4)) || { sed -n '2,7s/^# \{0,1\}//p' "$0" >&2; exit 2; }
go_md2man=$1 manual=$2 output=$3 version=$4

title=$(head -n 1 "$manual")
if [[ ! $title =~ ^\#\ ([a-z0-9_-]+)\(([1-9])\)$ ]]; then
  echo "make_man_page: $manual does not start with a title such as '# mp4mux(1)'" >&2
  exit 1
fi
name=${BASH_REMATCH[1]} section=${BASH_REMATCH[2]}

markdown=$(mktemp)
trap 'rm -f -- "$markdown"' EXIT
{
  printf '%% %s %s "" "Orvelle MP4 Muxer %s" "%s manual"\n' "${name^^}" "$section" "$version" "$name"
  # Every heading one level up, outside code blocks.
  awk 'NR > 1 && /^```/ { fenced = !fenced } NR > 1 { if (!fenced && /^##/) sub(/^#/, ""); print }' "$manual"
} >"$markdown"

# Each table's last column takes the rest of the page's width, and all its
# cells are text blocks: a plain cell would not wrap and would widen the
# column past the page.
"$go_md2man" -in "$markdown" -out /dev/stdout | awk '
  /^\.TS$/ { table = 1; print; next }
  /^\.TE$/ { table = rows = 0 }
  table && !rows && /^(l )+\.?$/ { sub(/l (\.?)$/, "lx &"); sub(/lx l /, "lx "); rows = /\.$/; print; next }
  rows && /\t/ && !/\tT[{]$/ { last = match($0, /\t[^\t]*$/); print substr($0, 1, last) "T{"; print substr($0, last + 1); print "T}"; next }
  { print }
' >"$output"
