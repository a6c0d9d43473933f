#!/usr/bin/env bash
# Reads the #include "folder/file.h" lines under src/ and fails on one that points up the layer table
# or sideways into a folder of the same rank. Platform (the ports) stands beside every layer: anyone may
# include it, and it includes only itself. Files outside the table's folders are not checked.
# Usage: scripts/check_layers.sh [src folder]        (default: the repository's src/)
#        scripts/check_layers.sh --count [src folder] (prints the folder-to-folder relations)
set -euo pipefail
count=0
if [ "${1:-}" = "--count" ]; then count=1; shift; fi
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"

# Lowest first. A folder may include its own files and those of any folder listed before it.
layers="dsp modems api model tools channel waterfall sound trx station ui rig cli qt"
beside="platform"

# Upward includes allowed for now, as "file -> included header": none. Each one listed must still
# occur (one that is gone fails the check), so the list can only shrink.
known=(
)

rank_of() {
    local i=0 l
    for l in $layers; do
        i=$((i + 1))
        if [ "$l" = "$1" ]; then echo "$i"; return; fi
    done
    echo 0
}

cd "$src"
edges="$(grep -rHoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/[^"]+"' --include='*.h' --include='*.cpp' . |
    sed -E 's#^\./##; s#:[[:space:]]*\#[[:space:]]*include[[:space:]]*"# #; s#"$##' | sort -u)"

if [ "$count" = 1 ]; then
    awk -v known="$layers $beside" 'BEGIN { n = split(known, k, " "); for (i = 1; i <= n; i++) in_table[k[i]] = 1 }
        { split($1, a, "/"); split($2, b, "/");
          if (a[1] != b[1] && (a[1] in in_table) && (b[1] in in_table)) print a[1] " -> " b[1] }' <<<"$edges" |
        sort | uniq -c
    exit 0
fi

bad=0
used=()
while read -r file header; do
    [ -n "$file" ] || continue
    from="${file%%/*}"
    to="${header%%/*}"
    [ "$from" != "$to" ] || continue
    [ "$to" != "$beside" ] || continue
    if [ "$from" = "$beside" ]; then
        verdict="the ports include only each other"
    else
        rf="$(rank_of "$from")"
        rt="$(rank_of "$to")"
        [ "$rf" != 0 ] && [ "$rt" != 0 ] || continue
        [ "$rt" -ge "$rf" ] || continue
        if [ "$rt" = "$rf" ]; then verdict="sideways"; else verdict="upward"; fi
    fi
    entry="$file -> $header"
    allowed=0
    for k in "${known[@]}"; do
        if [ "$k" = "$entry" ]; then allowed=1; used+=("$k"); fi
    done
    if [ "$allowed" = 0 ]; then
        echo "layers: $file includes $header ($verdict: $from may not include $to)" >&2
        bad=1
    fi
done <<<"$edges"

for k in "${known[@]}"; do
    found=0
    for u in "${used[@]}"; do [ "$u" != "$k" ] || found=1; done
    if [ "$found" = 0 ]; then
        echo "layers: the known exception \"$k\" no longer occurs: remove it from the list" >&2
        bad=1
    fi
done

if [ "$bad" = 0 ]; then
    if [ "${#known[@]}" = 0 ]; then
        echo "layers: every include points down ($layers; $beside beside)"
    else
        echo "layers: no include points up but the ${#known[@]} known ones ($layers; $beside beside)"
    fi
fi
exit "$bad"
