#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer with AddressSanitizer and UBSan) and runs TARGET, or every
# target, for SECONDS each. The committed seeds in fuzz/corpus/<target>/ are read, never written; what
# a run adds goes to build/fuzz/corpus/<target>/ and is reused by the next run. A finding stops the run
# with exit status 1 and leaves its input in build/fuzz/artifacts/.
#   scripts/fuzz.sh all 30        every target for 30 s (what CI does)
#   scripts/fuzz.sh receiver 600  one target for ten minutes
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(receiver macros text_file settings audio_file)
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS (targets: ${targets[*]})" >&2
  exit 2
fi
if [ "$1" != all ]; then
  if [[ " ${targets[*]} " != *" $1 "* ]]; then
    echo "unknown fuzz target '$1' (targets: ${targets[*]})" >&2
    exit 2
  fi
  targets=("$1")
fi
seconds="$2"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

# Inputs longer than a target can use only slow it down.
declare -A max_len=([receiver]=16384 [macros]=4096 [text_file]=70000 [settings]=2048 [audio_file]=65536)
out=build/fuzz
mkdir -p "$out/artifacts"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  dict=()
  if [ -f "fuzz/$t.dict" ]; then dict=(-dict="fuzz/$t.dict"); fi
  echo "== fuzz_$t for ${seconds} s"
  if "$out/fuzz/fuzz_$t" "$out/corpus/$t" "fuzz/corpus/$t" "${dict[@]}" \
      -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" >"$out/fuzz_$t.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/fuzz_$t.log")
    echo "fuzz_$t: ${runs:-?} executions in ${seconds} s, no finding"
  else
    echo "fuzz_$t: FINDING (log: $out/fuzz_$t.log)"
    grep -E "ERROR:|runtime error|SUMMARY|Test unit written" "$out/fuzz_$t.log" | head -20 || true
    status=1
  fi
done
exit "$status"
