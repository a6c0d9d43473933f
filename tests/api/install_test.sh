#!/usr/bin/env bash
# Installs the modem library from a build folder into a temporary prefix, builds the example against
# the installed package in a clean folder (CMake's find_package, then pkg-config alone) and decodes a
# recording with each build. Usage: install_test.sh BUILD_DIR SOURCE_DIR RECORDING MODE FREQ TEXT [SANITIZE]
set -euo pipefail
build="$1" source="$2" recording="$3" mode="$4" freq="$5" text="$6" sanitize="${7:-OFF}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
flags=""
if [ "$sanitize" = "ON" ]; then flags="-fsanitize=address,undefined"; fi

cmake --install "$build" --prefix "$work/prefix" --component modem >/dev/null
test -f "$work/prefix/include/vantorelle/modem.h"
if find "$work/prefix/include" -name '*.h' ! -path '*/vantorelle/modem.h' | grep -q .; then
    echo "install: headers other than vantorelle/modem.h were installed" >&2
    exit 1
fi

# A clean folder holding the example alone, nothing of the source tree beside it.
cp -r "$source/examples" "$work/example"
cmake -S "$work/example" -B "$work/example/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/example/build" >/dev/null
out="$("$work/example/build/decode_recording" "$recording" "$mode" "$freq")"
if [[ "$out" != *"$text"* ]]; then
    echo "find_package build decoded: $out" >&2
    exit 1
fi

libdir="$(dirname "$(find "$work/prefix" -name vantorelle-modem.pc)")"
# shellcheck disable=SC2046
c++ $flags -o "$work/decode_pc" "$work/example/decode_recording.cpp" \
    $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs vantorelle-modem sndfile)
out="$("$work/decode_pc" "$recording" "$mode" "$freq")"
if [[ "$out" != *"$text"* ]]; then
    echo "pkg-config build decoded: $out" >&2
    exit 1
fi
echo "installed package: both builds decoded \"$text\""
