// The subcommands of vantorelle-cli, parsed; each returns the exit status (0, 1 unreadable input or
// failed output, standard output included; 2 bad arguments) and prints its one-line errors on `err`.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/session.h"

namespace vantorelle {

struct EncodeCommand {
    ChannelSetup setup;
    std::optional<std::string> text;
    std::optional<std::string> text_file;
    std::optional<double> volume_pct;
    std::string out;
};

struct DecodeCommand {
    std::vector<ChannelSetup> channels;
    bool json = false;
    std::string input;
    std::optional<std::string> raster;  // PNG of the first Feld Hell channel's received columns
};

struct TuneCommand {
    double freq_hz = 1500;
    double seconds = 0;
    std::string out;
};

int run_modes(std::ostream& out, std::ostream& err);
int run_encode(const EncodeCommand& cmd, std::ostream& out, std::ostream& err);
int run_decode(const DecodeCommand& cmd, std::ostream& out, std::ostream& err);
int run_tune(const TuneCommand& cmd, std::ostream& out, std::ostream& err);

// "MODE[:SUB]@HZ" of --channel; nothing with a reason in `error`.
std::optional<ChannelSetup> parse_channel_option(const std::string& text, std::string& error);
// A mode name and an optional submode text; nothing with a reason in `error`.
std::optional<ChannelSetup> make_setup(const std::string& mode, const std::string& submode, double freq_hz,
                                       std::string& error);

}  // namespace vantorelle
