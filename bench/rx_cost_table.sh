#!/usr/bin/env bash
# Instructions per received sample of every benchmark mode, counted by callgrind on bench_rx_cost's
# fixed workload. Prints "LABEL<TAB>INSTRUCTIONS_PER_SAMPLE", one line per mode, in bench_modes.h order.
# Usage: bench/rx_cost_table.sh [path/to/bench_rx_cost] [seconds] [parallel jobs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/default/bench/bench_rx_cost}"
seconds="${2:-10}"
jobs="${3:-4}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
labels=$(sed -n 's/^ *BenchMode{"\([^"]*\)".*/\1/p' "$root/bench/bench_modes.h")

one() {
  local label="$1" bin="$2" seconds="$3" work="$4"
  local safe="${label//\//_}"
  local out
  out=$(valgrind --tool=callgrind --callgrind-out-file="$work/$safe.cg" --toggle-collect='*receive_workload*' \
        "$bin" --mode "$label" --seconds "$seconds" 2>/dev/null)
  local samples="${out##*: }"; samples="${samples%% *}"
  local instr
  instr=$(sed -n 's/^summary: //p' "$work/$safe.cg")
  awk -v l="$label" -v i="$instr" -v s="$samples" 'BEGIN { printf "%s\t%.0f\n", l, i / s }' > "$work/$safe.txt"
}
export -f one
printf '%s\n' $labels | xargs -P "$jobs" -I{} bash -c 'one "$@"' _ {} "$bin" "$seconds" "$work"
for label in $labels; do cat "$work/${label//\//_}.txt"; done
