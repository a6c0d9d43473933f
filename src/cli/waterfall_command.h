// The `waterfall` subcommand: a recording through the same waterfall model as the desktop program,
// written as a PNG with one pixel row per spectrum line (oldest at the top; a long recording's lines
// averaged in groups to keep the picture to a height) and the scale bar at the bottom. The recording
// and the picture are streamed, so memory does not grow with the recording's length.
// Input: an audio file and the display settings; output: the PNG, or a one-line error.
#pragma once

#include <cstdint>
#include <string>

namespace vantorelle {

struct WaterfallCommandOptions {
    int zoom = 1;        // 0..3: FFT size 1024 << zoom, row width half of it
    int speed = 1;       // 0..3: hop 2048, 1024, 512, 341 samples
    int threshold = 10;  // dB, 0..80
    int range = 75;      // dB, 0..80; used with no_avc
    bool no_avc = false;
    // At most this many picture rows: longer recordings average groups of consecutive lines into one
    // row. 0: one row per line.
    int64_t max_rows = 4096;
    std::string input;
    std::string output;  // PNG
};

// Exit status: 0 written, 1 unreadable input or unwritable output, 2 bad options; `error` holds the
// one-line reason.
int run_waterfall_command(const WaterfallCommandOptions& options, std::string& error);

}  // namespace vantorelle
