#!/usr/bin/env bash
# Checks that the kernel library is freestanding: it imports nothing, runs no
# start-up code, exports exactly its 32 names and keeps no mutable data but
# the host function table.
set -u
lib=${1:?usage: check_library_hygiene.sh liboutlinemesh.so}
fail=0
problem() { echo "FAIL: $*"; fail=1; }

dynamic=$(readelf -d "$lib")
grep -qE '\((NEEDED|INIT|FINI|INIT_ARRAY|FINI_ARRAY|PREINIT_ARRAY)\)' <<<"$dynamic" &&
  problem "dynamic section has imports or start-up code: $(grep -E 'NEEDED|INIT|FINI' <<<"$dynamic")"

undefined=$(nm -D --undefined-only "$lib")
[ -n "$undefined" ] && problem "undefined dynamic symbols: $undefined"

ids="988a40d3aa93620eb189303886118f02 a6d65874e98f4719cd829230df3e2d32 c08293264b30953ea71a17b5583decd0
579647f853f6ee5654b7a57f6a2705bb c0f203d8da3a5c5a2ea74f891c3f77ec 3bfa5fda442fd5668eedd331d03bfb27
42aff6ac0d65367b7d84a9458dd461a7 2c35c78b2a3680810635a43f22779691 7f134032f58654d1a1e32b15afeb1ca9
843202c908bab7e5d293b945a4d70509"
expected=$( { echo burst.initialize; echo burst.setup_extra
  for id in $ids; do echo "$id"; echo "burst.initialize.externals.$id"; echo "burst.initialize.statics.$id"; done; } | sort)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
[ "$expected" == "$actual" ] || problem "exports differ from the 32 names: $(diff <(echo "$expected") <(echo "$actual"))"
nm -D --defined-only "$lib" | awk '$2 != "T" {print}' | grep -q . && problem "exports that are not functions"

# Writable sections: only relocation-time data (made read-only by RELRO) and
# the host function table in .bss.
sections=$(readelf -S -W "$lib" | awk '/^ *\[/ && $0 ~ / W/ {print}')
while read -r line; do
  [ -z "$line" ] && continue
  name=$(sed -E 's/^ *\[ *[0-9]+\] +//' <<<"$line" | awk '{print $1}')
  case "$name" in
    .data.rel.ro|.dynamic|.got|.got.plt|.bss) ;;
    *) problem "unexpected writable section $name" ;;
  esac
done <<<"$sections"
readelf -l -W "$lib" | grep -q GNU_RELRO || problem "no RELRO segment"
# Symbols in sections that stay writable after loading.
mutable=$(objdump -t "$lib" | awk '$4 == ".bss" || $4 == ".data" || $4 == ".tbss" || $4 == ".tdata" {print $NF}')
[ "$mutable" == "_ZN11outlinemesh13hostFunctionsE" ] || problem "mutable data besides the host function table: $mutable"
relro=$(readelf -l -W "$lib" | awk '$1 == "GNU_RELRO" {print $3, $6}')
bss=$(readelf -S -W "$lib" | awk '$2 == ".bss" {print $4}')
if [ -n "$relro" ] && [ -n "$bss" ]; then
  read -r relro_start relro_size <<<"$relro"
  (( 16#${bss} < relro_start + relro_size )) && problem ".bss lies inside RELRO"
fi

# Unwind tables must be present so that a host exception can pass through.
readelf -S -W "$lib" | grep -q '\.eh_frame_hdr' || problem "no .eh_frame_hdr"
readelf -S -W "$lib" | grep -q ' \.eh_frame ' || problem "no .eh_frame"

if [ $fail -eq 0 ]; then echo "library hygiene: OK ($lib)"; fi
exit $fail
