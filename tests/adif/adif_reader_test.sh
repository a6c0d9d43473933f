#!/usr/bin/env bash
# The ADIF log read back by an independent ADIF reader from npm, installed from the pinned lock file
# into the build folder. Skipped (exit 77) only when node or npm is not installed.
# Usage: adif_reader_test.sh SOURCE_DIR WORK_DIR WRITER
set -euo pipefail
src="$1" work="$2" writer="$3"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "adif reader: node and npm are not installed; skipped"
    exit 77
fi
mkdir -p "$work"
cp "$src/package.json" "$src/package-lock.json" "$src/check_log.mjs" "$work/"
if [ ! -d "$work/node_modules/adif-parser-ts" ]; then
    (cd "$work" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
log="$work/sample.adi"
rm -f "$log"
count="$("$writer" "$log")"
node "$work/check_log.mjs" "$log" "$count"
