#!/usr/bin/env bash
# The layer check itself: it passes on the tree, and on a copy of the tree it fails on an include
# planted upward, on a port that includes the core, and on a listed exception that no longer occurs.
set -euo pipefail
root="$1"
check="$root/scripts/check_layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$check" "$root/src" >/dev/null

expect_failure() {  # NAME FILE LINE-TO-ADD-OR-"-"  EXPECTED-MESSAGE [LINE-TO-REMOVE]
    local name="$1" file="$2" add="$3" message="$4" remove="${5:-}"
    rm -rf "$work/src"
    cp -r "$root/src" "$work/src"
    if [ "$add" != "-" ]; then printf '%s\n' "$add" >>"$work/src/$file"; fi
    if [ -n "$remove" ]; then grep -vF "$remove" "$work/src/$file" >"$work/f" && cp "$work/f" "$work/src/$file"; fi
    local out rc=0
    out="$("$check" "$work/src" 2>&1)" || rc=$?
    if [ "$rc" = 0 ] || [[ "$out" != *"$message"* ]]; then
        echo "$name: expected a failure saying \"$message\", got (rc=$rc): $out" >&2
        exit 1
    fi
}

expect_failure "modem reaches the station" modems/psk.cpp '#include "station/station.h"' \
    "modems/psk.cpp includes station/station.h (upward: modems may not include station)"
expect_failure "dsp reaches the modems" dsp/fir.h '#  include "modems/modem_context.h"' \
    "dsp/fir.h includes modems/modem_context.h (upward"
expect_failure "the library reaches the channel" api/modem.cpp '#include "channel/channel.h"' \
    "api/modem.cpp includes channel/channel.h (upward"
expect_failure "a port reaches the core" platform/timer.h '#include "channel/channel.h"' \
    "platform/timer.h includes channel/channel.h (the ports include only each other"
expect_failure "the records reach the channel" tools/receive_log.h '#include "channel/channel.h"' \
    "tools/receive_log.h includes channel/channel.h (upward: tools may not include channel)"
expect_failure "a description reaches the records" model/menu_model.cpp '#include "tools/macros.h"' \
    "model/menu_model.cpp includes tools/macros.h (upward"
expect_failure "the station reaches the shell" station/station.cpp '#include "ui/command_handler.h"' \
    "station/station.cpp includes ui/command_handler.h (upward"

# An exception listed for an include that no longer occurs: the list may only shrink.
rm -rf "$work/src"
cp -r "$root/src" "$work/src"
sed 's#^known=($#known=(\n    "channel/channel.h -> ui/gone.h"#' "$check" >"$work/check_layers.sh"
chmod +x "$work/check_layers.sh"
rc=0
out="$("$work/check_layers.sh" "$work/src" 2>&1)" || rc=$?
if [ "$rc" = 0 ] || [[ "$out" != *'the known exception "channel/channel.h -> ui/gone.h" no longer occurs'* ]]; then
    echo "a known exception has gone: expected a failure, got (rc=$rc): $out" >&2
    exit 1
fi
echo "layer check: passes on the tree, fails on each planted fault"
