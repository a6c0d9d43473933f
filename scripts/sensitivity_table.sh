#!/usr/bin/env bash
# The README's sensitivity table: each mode the independent program was measured on, our character error
# rate beside its own at the same SNR points, and the first SNRs where ours passes 1 % and 10 %.
# Then every mode of the benchmark list with its own two points.
# Usage: [JOBS=N] scripts/sensitivity_table.sh [path/to/bench_sensitivity] [extra bench options, e.g. --runs 5]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bench="${1:-$root/build/default/bench/bench_sensitivity}"
shift || true
extra=("$@")
jobs="${JOBS:-6}"  # benchmarks run side by side

# label | reference 1 % point | reference 10 % point | reference points (SNR:CER %)
anchors=(
  "BPSK31|-12|-13|-10:0.5 -11:0.8 -12:3.5 -13:11.6"
  "QPSK31|-10|-13|-7:0 -10:2.2 -13:32"
  "BPSK63|-8|-11|-5:0 -8:2.1 -11:19"
  "RTTY45/170|-7|-7|-4:0 -7:22"
  "CW|-5|-8|-2:0 -5:1.4 -8:34"
  "MFSK16|-15|-15|-12:0 -15:58"
  "MFSK8|above -8|-17|-14:8 -17:84"
  "THROB2|-16|-19|-13:0 -16:1.2 -19:25"
  "OLIVIA8-500|-14|-14|-11:0 -14:19"
  "OLIVIA32-1K|-14|-17|-11:0 -14:2.1 -17:88"
  "CONTESTIA16-500|-15|-15|-12:0 -15:24"
)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run_one() {
  local label="$1" out="$2"
  "$bench" --mode "$label" --from 0 --to -22 "${extra[@]}" >"$out"
}
export -f run_one
export bench
i=0
for row in "${anchors[@]}"; do
  IFS='|' read -r label _ <<<"$row"
  run_one "$label" "$work/$i" &
  i=$((i + 1))
  if (( i % jobs == 0 )); then wait; fi
done
wait

echo "| mode | CER > 1 % first at (ours / reference) | CER > 10 % first at | CER at the reference's points (ours / reference) |"
echo "|---|---|---|---|"
i=0
for row in "${anchors[@]}"; do
  IFS='|' read -r label ref1 ref10 points <<<"$row"
  out="$work/$i"
  ours1=$(sed -n 's/.*CER > 1 % first at \([^;]*\);.*/\1/p' "$out")
  ours10=$(sed -n 's/.*CER > 10 % first at \(.*\)$/\1/p' "$out")
  cells=()
  for p in $points; do
    snr="${p%%:*}"
    ref="${p#*:}"
    ours=$(awk -v s="$snr" '$1 == s && NF >= 2 && $1 ~ /^-?[0-9]+$/ { print $2; exit }' "$out")
    cells+=("$snr: ${ours:-?} / $ref %")
  done
  joined=$(printf '%s, ' "${cells[@]}")
  echo "| $label | $ours1 / $ref1 dB | $ours10 / $ref10 dB | ${joined%, } |"
  i=$((i + 1))
done

# Every mode: where CER first passes 1 % and 10 %, and the characters lost at the start at the 1 % point.
labels=$(sed -n 's/^ *BenchMode{"\([^"]*\)".*/\1/p' "$root/bench/bench_modes.h")
j=0
for label in $labels; do
  "$bench" --mode "$label" --from 0 --to -26 "${extra[@]}" >"$work/all$j" &
  j=$((j + 1))
  if (( j % jobs == 0 )); then wait; fi
done
wait
echo
echo "| mode | CER > 1 % first at | CER > 10 % first at |"
echo "|---|---|---|"
j=0
for label in $labels; do
  out="$work/all$j"
  ours1=$(sed -n 's/.*CER > 1 % first at \([^;]*\);.*/\1/p' "$out")
  ours10=$(sed -n 's/.*CER > 10 % first at \(.*\)$/\1/p' "$out")
  echo "| $label | $ours1 | $ours10 |"
  j=$((j + 1))
done
