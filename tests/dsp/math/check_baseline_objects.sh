#!/bin/sh
# Checks that the maths library's baseline objects (everything but the AVX2
# kernels) contain no AVX instruction: no VEX-encoded mnemonic (v...), no
# ymm or zmm register. The AVX2 kernel must show some, which checks the check.
# Usage: check_baseline_objects.sh OBJECT...
set -eu
baseline=0
avx=0
for object in "$@"; do
  [ -f "$object" ] || { echo "missing object $object"; exit 1; }
  hits=$(objdump -d --no-show-raw-insn "$object" |
         grep -cE '^[[:space:]]+[0-9a-f]+:[[:space:]]+v[a-z0-9]+[[:space:]]|%[yz]mm' || true)
  case "$object" in
    *AVX2*)
      avx=$((avx + 1))
      [ "$hits" -gt 0 ] || { echo "no AVX instruction found in $object"; exit 1; } ;;
    *)
      baseline=$((baseline + 1))
      if [ "$hits" -ne 0 ]; then
        echo "$object: $hits AVX instructions"
        objdump -d --no-show-raw-insn "$object" |
          grep -E '^[[:space:]]+[0-9a-f]+:[[:space:]]+v[a-z0-9]+[[:space:]]|%[yz]mm' | head
        exit 1
      fi ;;
  esac
done
case "$*" in *Fast_Sine_SSE2*) ;; *) echo "SSE2 kernel not among the objects"; exit 1 ;; esac
case "$*" in *Fast_Sine_Portable*) ;; *) echo "portable kernel not among the objects"; exit 1 ;; esac
echo "$baseline baseline objects without AVX, $avx AVX2 objects with AVX"
