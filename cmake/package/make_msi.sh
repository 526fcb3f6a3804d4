#!/usr/bin/env bash
# Makes the Windows installer with Debian's wixl: the x64 DLL and mp4mux.exe
# under the 64-bit program folder, the x86 ones under the 32-bit one, and each
# DLL's registration as the installer's own registry values, in the DLL's
# registry view, so that the installer writes them, rolls them back and
# removes them like its files. The values are what each DLL's registration
# writes under Wine (capture_registration.sh), so they follow the module's
# registration data as it grows.
#   make_msi.sh VERSION OUTPUT WORK_DIR X64_DLL X64_EXE X86_DLL X86_EXE
# WORK_DIR is made anew: the stripped files (x64/ and x86/), the Wine prefix
# of the capture and the generated .wxs.
set -euo pipefail

(($# == 7)) || { sed -n '2,11s/^# \{0,1\}//p' "$0" >&2; exit 2; }
version=$1 output=$(realpath -m "$2") work=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

for tool in wixl msibuild x86_64-w64-mingw32-strip wine; do
  command -v "$tool" >/dev/null ||
    { echo "make_msi: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

rm -rf -- "$work"
mkdir -p "$work/x64" "$work/x86"
# The installed files, stripped as the zip's are; the registration is taken
# from these very files.
declare -A file=(
  [x64_dll]=$work/x64/OrvelleMp4Muxer.dll [x64_exe]=$work/x64/mp4mux.exe
  [x86_dll]=$work/x86/OrvelleMp4Muxer.dll [x86_exe]=$work/x86/mp4mux.exe
)
x86_64-w64-mingw32-strip -o "${file[x64_dll]}" "$4"
x86_64-w64-mingw32-strip -o "${file[x64_exe]}" "$5"
x86_64-w64-mingw32-strip -o "${file[x86_dll]}" "$6"
x86_64-w64-mingw32-strip -o "${file[x86_exe]}" "$7"

prefix=$work/wine-prefix
trap '"$root/scripts/wine-run.sh" "$prefix" stop || true' EXIT
"$root/scripts/wine-run.sh" "$prefix" setup
"$here/capture_registration.sh" "$prefix" "${file[x64_dll]}" 64 "$work/x64.registry"
"$here/capture_registration.sh" "$prefix" "${file[x86_dll]}" 32 "$work/x86.registry"

# The RegistryValue elements of one architecture's values, with ids
# ID_PREFIX_Registry_N; the module's path becomes the installed DLL's.
# wixl writes binary data as text, so binary values are listed in BINARY_LIST
# (id and hexadecimal data) to be set right in the package afterwards.
registry_elements() {
  local architecture=$1 id_prefix=$2 dll_id=$3 binary_list=$4
  awk -F '\t' -v prefix="$id_prefix" -v dll="[#$dll_id]" -v binaries="$binary_list" '
    function xml(text) {
      gsub(/&/, "\\&amp;", text); gsub(/</, "\\&lt;", text); gsub(/>/, "\\&gt;", text); gsub(/"/, "\\&quot;", text)
      return text
    }
    {
      id = prefix "_Registry_" NR
      key = $1; name = $2; type = $3; data = $4
      if (type == "REG_SZ") {
        value = data == "@MODULE@" ? dll : data
        kind = "string"
      } else if (type == "REG_BINARY") {
        value = data; kind = "binary"
        print id "\t" data >> binaries
      } else {
        print "make_msi: the registration writes a value of type " type ", which the installer does not carry: " key "\\" name > "/dev/stderr"
        exit 1
      }
      printf "            <RegistryValue Id=\"%s\" Root=\"HKCR\" Key=\"%s\"%s Type=\"%s\" Value=\"%s\"/>\n",
        id, xml(key), name == "" ? "" : " Name=\"" xml(name) "\"", kind, xml(value)
    }
  ' "$work/$architecture.registry"
}

: >"$work/binary-values"
registry_elements x64 X64 X64Dll "$work/binary-values" >"$work/x64.wxs-registry"
registry_elements x86 X86 X86Dll "$work/binary-values" >"$work/x86.wxs-registry"

awk -v version="$version" -v x64_registry="$work/x64.wxs-registry" -v x86_registry="$work/x86.wxs-registry" '
  function insert(path,   line) { while ((getline line < path) > 0) print line; close(path) }
  $0 == "@X64_REGISTRY@" { insert(x64_registry); next }
  $0 == "@X86_REGISTRY@" { insert(x86_registry); next }
  { gsub(/@VERSION@/, version); print }
' "$here/OrvelleMp4Muxer.wxs.in" >"$work/OrvelleMp4Muxer.wxs"

rm -f -- "$output"
# wixl takes the files by paths relative to where it runs.
(cd "$work" && wixl --arch x64 --output "$output" OrvelleMp4Muxer.wxs)
# Binary values as the Registry table writes them: #x and the bytes in hex.
while IFS=$'\t' read -r id data; do
  msibuild "$output" -q "UPDATE \`Registry\` SET \`Value\` = '#x$data' WHERE \`Registry\` = '$id'"
done <"$work/binary-values"
echo "make_msi: $output"
