#!/usr/bin/env bash
# Prints one hash per output of the command-line program: the encoded test text of every mode and
# submode, the decoded text of every recording (and of each encoded text), and one waterfall picture.
# Run it before and after a change of structure: the two listings must be equal.
# Usage: scripts/output_hashes.sh [path/to/vantorelle-cli] [recordings folder ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="${1:-$root/build/default/src/cli/vantorelle-cli}"
shift || true
folders=("$@")
if [ "${#folders[@]}" -eq 0 ]; then
  folders=("$root/tests/data")
  if [ -d "$root/../shared/fixtures" ]; then folders+=("$root/../shared/fixtures"); fi
fi
text='CQ CQ DE TEST123 The quick brown fox, 0123456789 ?/.-'
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

hash() { sha256sum | cut -c1-16; }

# Each line of `modes`: NAME [(ALIAS)][: "SUB" ["SUB" ...]].
"$cli" modes | while IFS= read -r line; do
  mode="${line%%[ :]*}"
  subs=()
  while IFS= read -r sub; do subs+=("$sub"); done < <(grep -o '"[^"]*"' <<<"$line" | tr -d '"')
  for sub in "" "${subs[@]}"; do
    args=(--mode "$mode" --freq 1000 --text "$text")
    if [ -n "$sub" ]; then args+=(--submode "$sub"); fi
    out="$work/enc.wav"
    rm -f "$out"
    rc=0
    "$cli" encode "${args[@]}" --out "$out" >/dev/null 2>&1 || rc=$?
    wav=$( [ -f "$out" ] && hash <"$out" || echo none)
    dec_args=(--mode "$mode" --freq 1000)
    if [ -n "$sub" ]; then dec_args+=(--submode "$sub"); fi
    drc=0
    dec=$( { "$cli" decode "${dec_args[@]}" "$out" 2>&1 || drc=$?; } | hash)
    printf 'encode\t%s\t%s\trc=%s\t%s\tdecode\trc=%s\t%s\n' "$mode" "${sub:--}" "$rc" "$wav" "$drc" "$dec"
  done
done

for folder in "${folders[@]}"; do
  manifest="$folder/manifest.tsv"
  [ -f "$manifest" ] || manifest="$root/../shared/fixtures/manifest.tsv"
  for file in "$folder"/*.flac "$folder"/*.wav; do
    [ -f "$file" ] || continue
    name="$(basename "$file")"
    row="$(awk -F'\t' -v n="$name" '$1 == n' "$manifest" 2>/dev/null || true)"
    if [ -z "$row" ]; then continue; fi
    IFS=$'\t' read -r _ mode sub freq options _ <<<"$row"
    args=(--mode "$mode" --freq "$freq")
    if [ -n "$sub" ]; then args+=(--submode "$sub"); fi
    if [ "$options" = "reverse" ]; then args+=(--reverse); fi
    rc=0
    out=$( { "$cli" decode "${args[@]}" "$file" 2>&1 || rc=$?; } | hash)
    printf 'decode\t%s\t%s\trc=%s\t%s\n' "$(basename "$folder")/$name" "$mode" "$rc" "$out"
  done
done

first="$root/tests/data/bpsk31.flac"
if [ -f "$first" ]; then
  "$cli" waterfall "$first" --out "$work/w.png" >/dev/null 2>&1 || true
  printf 'waterfall\tbpsk31.flac\t%s\n' "$( [ -f "$work/w.png" ] && hash <"$work/w.png" || echo none)"
  rc=0
  out=$( { "$cli" decode --channel BPSK31@1000 --channel RTTY@1500 --json "$first" 2>&1 || rc=$?; } | hash)
  printf 'decode\tchannels\tbpsk31.flac\trc=%s\t%s\n' "$rc" "$out"
fi
