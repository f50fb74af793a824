#!/usr/bin/env bash
# Checks that outlinemesh.dll is freestanding: no entry point, no import
# directory, exactly its 32 export names, unwind tables present, and no
# writable data but the host function table.
set -u
dll=${1:?usage: check_dll_hygiene.sh outlinemesh.dll [objdump]}
objdump=${2:-x86_64-w64-mingw32-objdump}
fail=0
problem() { echo "FAIL: $*"; fail=1; }

headers=$("$objdump" -p "$dll")
entry=$(awk '$1 == "AddressOfEntryPoint" {print $2}' <<<"$headers")
[[ "$entry" =~ ^0+$ ]] || problem "entry point at $entry"

directory() { awk -v n="$1" '$1 == "Entry" && $2 == n {print $3, $4}' <<<"$headers"; }
for number in 1 9 c d; do  # import, TLS, import address table, delay import
  read -r rva size <<<"$(directory $number)"
  [[ "$rva$size" =~ ^0+$ ]] || problem "data directory $number is not empty: $rva $size"
done
grep -q "DLL Name" <<<"$headers" && problem "imports a DLL: $(grep 'DLL Name' <<<"$headers")"

ids="988a40d3aa93620eb189303886118f02 a6d65874e98f4719cd829230df3e2d32 c08293264b30953ea71a17b5583decd0
579647f853f6ee5654b7a57f6a2705bb c0f203d8da3a5c5a2ea74f891c3f77ec 3bfa5fda442fd5668eedd331d03bfb27
42aff6ac0d65367b7d84a9458dd461a7 2c35c78b2a3680810635a43f22779691 7f134032f58654d1a1e32b15afeb1ca9
843202c908bab7e5d293b945a4d70509"
expected=$( { echo burst.initialize; echo burst.setup_extra
  for id in $ids; do echo "$id"; echo "burst.initialize.externals.$id"; echo "burst.initialize.statics.$id"; done; } | sort)
# The name table of the export directory: "[   n] name" lines after its heading.
actual=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | awk '/^\t\[/ {print $NF}' | sort)
[ "$expected" == "$actual" ] || problem "exports differ from the 32 names: $(diff <(echo "$expected") <(echo "$actual"))"
# Every export must point into .text (no forwarders, no data).
text=$("$objdump" -h "$dll" | awk '$2 == ".text" {print $4, $3}')
read -r text_start text_size <<<"$text"
base=$(awk '$1 == "ImageBase" {print $2}' <<<"$headers")
while read -r rva; do
  address=$(( 16#$base + 16#$rva ))
  (( address >= 16#$text_start && address < 16#$text_start + 16#$text_size )) ||
    problem "export at RVA $rva is not in .text"
done < <(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$headers" | awk '/Export RVA/ {print $(NF-2)}')

# Sections: only these, and only .bss writable.
sections=$("$objdump" -h "$dll" | awk '/^ *[0-9]+ / {name=$2; getline; print name, $0}')
while read -r name flags; do
  [ -z "$name" ] && continue
  case "$name" in
    .text|.rdata|.pdata|.xdata|.edata|.reloc|.bss) ;;
    .debug_*) continue ;;
    *) problem "unexpected section $name ($flags)" ;;
  esac
  if [[ "$flags" != *READONLY* && "$name" != .bss ]]; then problem "writable section $name ($flags)"; fi
done <<<"$sections"
# Symbols in .bss or .data: the host function table alone.
mutable=$("$objdump" -t "$dll" | awk '/\(sec *[0-9]+\)/ && /\(scl +[23]\)/ && $NF !~ /^\./ {print}' |
  while read -r line; do
    sec=$(sed -E 's/.*\(sec +([0-9]+)\).*/\1/' <<<"$line")
    name=$(awk '{print $NF}' <<<"$line")
    section=$("$objdump" -h "$dll" | awk -v n=$((sec - 1)) '$1 == n {print $2}')
    [[ "$section" == .bss || "$section" == .data ]] && echo "$name"
  done)
[ "$mutable" == "_ZN11outlinemesh13hostFunctionsE" ] || problem "mutable data besides the host function table: $mutable"

# Unwind tables, so that a host exception can pass through the library.
grep -q '^ *[0-9]* \.pdata ' <<<"$("$objdump" -h "$dll")" || problem "no .pdata"
grep -q '^ *[0-9]* \.xdata ' <<<"$("$objdump" -h "$dll")" || problem "no .xdata"

if [ $fail -eq 0 ]; then echo "library hygiene: OK ($dll)"; fi
exit $fail
