// vantorelle-cli: the station on files. Exit status 0 on success, 2 for bad arguments, 1 for input
// that cannot be read or output that cannot be written.
#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>

#include "cli/audio_file.h"
#include "cli/commands.h"
#include "cli/rig_command.h"
#include "cli/number_text.h"
#include "cli/waterfall_command.h"
#include "tools/text_file.h"
#include "modems/cw.h"

namespace {

using namespace vantorelle;

constexpr int kExitUsage = 2;

// Default stream formatting drops trailing zeros, so 0 and 4000 read as "0..4000" in the messages.
std::string range_text(double lo, double hi) {
    std::ostringstream out;
    out << lo << ".." << hi;
    return out.str();
}

// Numeric options are checked as typed: CLI11 alone takes an empty text as 0.
CLI::Validator real_in(double lo, double hi) {
    // CLI11 takes an empty result as accepted and any other text as the error to show. Both bounds
    // are inclusive.
    return CLI::Validator(
        [lo, hi](std::string& text) -> std::string {
            const auto value = parse_real(text);
            if (value && *value >= lo && *value <= hi) return {};
            return "'" + text + "' is not a number in " + range_text(lo, hi);
        },
        "");
}

CLI::Validator integer_in(int lo, int hi) {
    // parse_integer yields 64 bits and the comparison is made at that width, so 4294967296 is
    // refused as out of range instead of wrapping to 0 and passing.
    return CLI::Validator(
        [lo, hi](std::string& text) -> std::string {
            const auto value = parse_integer(text);
            if (value && *value >= lo && *value <= hi) return {};
            return "'" + text + "' is not a whole number in " + range_text(lo, hi);
        },
        "");
}

// Builds the help footer from the same constants the limits are named by, so a changed constant
// shows up in the help; hours are the seconds divided by 3600.
std::string limits_text() {
    std::ostringstream out;
    out << "Limits: --text at most " << kTextFileMaxBytes << " bytes; recordings and encoded output at most "
        << kAudioFileMaxSeconds / 3600 << " hours; inputs must be regular files.\n"
        << "Outputs go to a temporary file in the same folder, renamed into place only when complete.\n"
        << "Exit status: 0 success; 2 bad arguments (a text that would take longer than "
        << kAudioFileMaxSeconds / 3600 << " hours included);\n"
        << "1 unreadable input or output that cannot be written, standard output included.";
    return out.str();
}

// Shared by encode and decode. An empty mode means --mode was not given, which decode tests; freq
// keeps 1500 without --freq, so its value alone cannot show whether the option was typed.
struct ModeOptions {
    std::string mode;
    std::string submode;
    double freq = 1500;
};

// The options are bound to the fields of opts by reference, so opts must outlive the parse. Encode
// requires --mode; decode does not, since --channel can take its place.
void add_mode_options(CLI::App& cmd, ModeOptions& opts, bool required) {
    auto* mode = cmd.add_option("--mode", opts.mode, "Mode name, any case (see 'modes')");
    if (required) mode->required();
    cmd.add_option("--submode", opts.submode, "Submode text, e.g. \"HAM 45/170\", \"16-500\", \"2 tps\"");
    cmd.add_option("--freq", opts.freq, "Audio frequency in Hz, 0..4000 (default 1500)")->check(real_in(0, 4000));
}

// Prints the message and hands back the status, so a check in main can report and leave with a
// single return.
int usage_error(const std::string& message) {
    std::cerr << "vantorelle-cli: " << message << "\n";
    return kExitUsage;
}

// Help that did not reach standard output is no success either.
int help_status(int status) {
    // Text may still sit in the buffer, where a full disk or closed pipe goes unnoticed; flushing
    // first makes the stream state below tell whether it got out.
    std::cout.flush();
    if (std::cout) return status;
    std::cerr << "vantorelle-cli: cannot write to standard output\n";
    return 1;
}

}  // namespace

// Declares the subcommands with their options bound to local variables, parses the line, then
// enters the branch of the chosen subcommand. A branch makes the checks that involve several
// options, completes the command struct and returns the status of the function that does the work.
// Bad arguments leave through usage_error before that function is called.
int main(int argc, char** argv) {
    CLI::App app{"Vantorelle on the command line: send text to a WAV file, decode recordings, tune."};
    // Exactly one subcommand per call; the branches after the parse rely on it.
    app.require_subcommand(1);
    app.footer(limits_text());

    app.add_subcommand("modes", "List the modes and their submodes");

    auto* encode = app.add_subcommand("encode", "Send text through channel 0 into an 8000 Hz mono WAV file");
    ModeOptions encode_mode;
    EncodeCommand encode_cmd;
    std::string encode_text;
    bool encode_reverse = false;
    add_mode_options(*encode, encode_mode, true);
    auto* text_opt = encode->add_option("--text", encode_text, "Text to send, at most " + std::to_string(kTextFileMaxBytes) + " bytes");
    auto* file_opt = encode->add_option("--text-file", encode_cmd.text_file, "Regular file holding the text to send: UTF-8 (or UTF-16 with its mark, or 8-bit), at most 32767 characters (65534 bytes)");
    // Refuses both text sources together. That at least one is present is checked after the parse.
    text_opt->excludes(file_opt);
    encode->add_option("--volume", encode_cmd.volume_pct, "Transmit volume, 1..100 percent (default 50)")
        ->check(real_in(1, 100));
    encode->add_flag("--reverse", encode_reverse, "Sideband reversal");
    encode->add_option("--out", encode_cmd.out, "Output WAV file")->required();
    // Optional, so that a speed that was typed can be told from none; only a typed one is checked
    // against the mode.
    std::optional<int> encode_wpm;
    encode->add_option("--wpm", encode_wpm, "CW speed, 8..60 WPM (default 18)");

    auto* decode = app.add_subcommand("decode", "Decode a recording (WAV, FLAC, ... at any rate)");
    ModeOptions decode_mode;
    DecodeCommand decode_cmd;
    std::vector<std::string> channel_options;
    bool afc = false;
    bool reverse = false;
    std::optional<int> squelch;
    add_mode_options(*decode, decode_mode, false);
    auto* channel_opt = decode->add_option("--channel", channel_options, "A channel MODE[:SUB]@HZ; repeat for more");
    // The parser refuses --mode beside --channel. --submode and --freq beside --channel are
    // refused later, in the decode branch.
    decode->get_option("--mode")->excludes(channel_opt);
    decode->add_flag("--afc", afc, "Automatic frequency control");
    decode->add_option("--squelch", squelch, "Squelch on at this level, 0..100 percent")->check(integer_in(0, 100));
    decode->add_flag("--reverse", reverse, "Sideband reversal");
    decode->add_flag("--json", decode_cmd.json, "Print JSON");
    decode->add_option("FILE", decode_cmd.input, "Recording to decode")->required();
    decode->add_option("--raster", decode_cmd.raster, "Write what a FELDHELL channel receives as a PNG");
    std::optional<int> decode_wpm;
    std::optional<int> decode_max_wpm;
    decode->add_option("--wpm", decode_wpm, "CW speed expected, 8..60 WPM (default 18)");
    decode->add_option("--max-wpm", decode_max_wpm,
                       "CW receive speed setting, where the speed search leans: 1, 2, 5, 10, 20, 40 or 60 WPM "
                       "(default: nearest --wpm, or 20)");

    auto* tune = app.add_subcommand("tune", "Send the tuning carrier into an 8000 Hz mono WAV file");
    TuneCommand tune_cmd;
    tune->add_option("--freq", tune_cmd.freq_hz, "Audio frequency in Hz, 0..4000 (default 1500)")
        ->check(real_in(0, 4000));
    tune->add_option("--seconds", tune_cmd.seconds, "Length in seconds, more than 0 and at most 3600")
        ->required()
        ->check(real_in(0, 3600));
    tune->add_option("--out", tune_cmd.out, "Output WAV file")->required();

    auto* waterfall = app.add_subcommand("waterfall", "Draw a recording's spectrogram with its scale bar into a PNG");
    // The parser writes straight into this struct, which goes to run_waterfall_command unchanged,
    // so the range checks on these options are the ones main makes.
    WaterfallCommandOptions waterfall_opts;
    waterfall->add_option("--zoom", waterfall_opts.zoom, "Zoom 0..3 (FFT size 1024 << zoom; default 1)")
        ->check(integer_in(0, 3));
    waterfall->add_option("--speed", waterfall_opts.speed, "Line rate 0..3 (hop 2048, 1024, 512, 341; default 1)")
        ->check(integer_in(0, 3));
    waterfall->add_option("--threshold", waterfall_opts.threshold, "Level of the first colour in dB, 0..80 (default 10)")
        ->check(integer_in(0, 80));
    waterfall->add_option("--range", waterfall_opts.range, "Level span in dB with --no-avc, 0..80 (default 75)")
        ->check(integer_in(0, 80));
    waterfall->add_flag("--no-avc", waterfall_opts.no_avc, "Fixed level range instead of automatic level control");
    waterfall->add_option("--max-rows", waterfall_opts.max_rows,
                          "At most this many picture rows, consecutive lines averaged; 0: every line "
                          "(default 4096)")
        ->check(integer_in(0, 100000000));
    waterfall->add_option("FILE", waterfall_opts.input, "Recording")->required();
    waterfall->add_option("--out", waterfall_opts.output, "Output PNG")->required();

    auto* rig = app.add_subcommand("rig", "Check a rig through Hamlib: models, freq, ptt on|off");
    RigCommand rig_cmd;
    std::vector<std::string> rig_words;
    rig->add_option("--model", rig_cmd.settings.model, "Hamlib model number (2: rigctld; see 'rig models')")
        ->check(integer_in(1, 99999));
    rig->add_option("--port", rig_cmd.settings.port, "Serial device or host:port (default localhost:4532)");
    rig->add_option("--speed", rig_cmd.settings.speed, "Serial bit rate (default: the model's)")
        ->check(integer_in(0, 115200));
    // Held as text for the parser and turned into the settings value after the parse; the IsMember
    // check limits it to the three words handled there.
    std::string rig_ptt = "cat";
    rig->add_option("--ptt", rig_ptt, "Push-to-talk by cat, dtr or rts (default cat)")
        ->check(CLI::IsMember({"cat", "dtr", "rts"}));
    rig->add_option("--hold", rig_cmd.hold_s, "Seconds 'ptt on' keys before it releases, 0..30 (default 1)")
        ->check(real_in(0, 30));
    // Collects the action and its optional state as separate words. Being required, it holds at
    // least one word after a successful parse, so rig_words[0] exists.
    rig->add_option("ACTION", rig_words, "models | freq | ptt on | ptt off")->required();

    // CLI11 would only say that a subcommand is required.
    if (argc > 1 && argv[1][0] != '-') {
        // With a filter, CLI11 searches the declared subcommands, so this works before parsing; an
        // empty result means that no subcommand has this name. A first argument starting with '-'
        // is left to the parser.
        const auto subcommands = app.get_subcommands([&](CLI::App* sub) { return sub->check_name(argv[1]); });
        if (subcommands.empty()) return usage_error(std::string("unknown subcommand '") + argv[1] + "' (see --help)");
    }

    // The help exceptions derive from ParseError, so their handlers must come first; otherwise a
    // request for help would end as a usage error. Every other parse error gets status 2 in place
    // of CLI11's own codes.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return help_status(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return help_status(app.exit(e));
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }

    std::string error;
    if (app.got_subcommand("modes")) return run_modes(std::cout, std::cerr);

    if (app.got_subcommand(encode)) {
        auto setup = make_setup(encode_mode.mode, encode_mode.submode, encode_mode.freq, error);
        if (!setup) return usage_error(error);
        // Asks whether the options appeared, not whether their text is empty, so an empty --text
        // counts as given.
        if (!*text_opt && !*file_opt) return usage_error("encode needs --text or --text-file");
        // Counts bytes, not characters; a text of exactly the maximum length passes.
        if (encode_text.size() > kTextFileMaxBytes)
            return usage_error("--text is longer than " + std::to_string(kTextFileMaxBytes) + " bytes");
        setup->reverse = encode_reverse;
        if (encode_wpm) {
            // The mode is compared after make_setup has resolved it, so the check does not depend
            // on how the name was typed.
            if (setup->mode != kModeCw) return usage_error("--wpm goes with --mode CW");
            if (*encode_wpm < 8 || *encode_wpm > 60) return usage_error("--wpm must be 8..60");
            setup->cw_wpm = encode_wpm;
        }
        encode_cmd.setup = *setup;
        // Set only for --text; otherwise the text file name, already bound by the parser, is the
        // source.
        if (*text_opt) encode_cmd.text = encode_text;
        return run_encode(encode_cmd, std::cout, std::cerr);
    }

    if (app.got_subcommand(decode)) {
        if (squelch && (*squelch < 0 || *squelch > 100)) return usage_error("--squelch must be 0..100 percent");
        // Both ways of naming channels end in decode_cmd.channels, so the code after this block
        // need not know which one was used.
        if (channel_options.empty()) {
            if (decode_mode.mode.empty()) return usage_error("decode needs --mode or --channel");
            auto setup = make_setup(decode_mode.mode, decode_mode.submode, decode_mode.freq, error);
            if (!setup) return usage_error(error);
            decode_cmd.channels.push_back(*setup);
        } else {
            if (channel_options.size() > 10) return usage_error("at most 10 channels");
            // The submode is empty unless typed, but the frequency has a default, so only the
            // option's count shows that --freq was given; even a typed 1500 is refused here.
            if (!decode_mode.submode.empty() || decode->count("--freq"))
                return usage_error("--submode and --freq go with --mode; --channel carries its own");
            for (const std::string& option : channel_options) {
                // The first option that does not parse ends the command, so no decoding starts
                // with part of the channels.
                auto setup = parse_channel_option(option, error);
                if (!setup) return usage_error(error);
                decode_cmd.channels.push_back(*setup);
            }
        }
        // These switches have no per-channel form: one setting goes to every channel, and squelch
        // stays empty if it was not given.
        for (ChannelSetup& setup : decode_cmd.channels) {
            setup.afc = afc;
            setup.reverse = reverse;
            setup.squelch = squelch;
        }
        if (decode_wpm || decode_max_wpm) {
            if (decode_wpm && (*decode_wpm < 8 || *decode_wpm > 60)) return usage_error("--wpm must be 8..60");
            // A negative index marks a speed that is not among the receive settings, so 30 is
            // refused although it lies between 20 and 40.
            if (decode_max_wpm && cw_rx_speed_index(*decode_max_wpm) < 0)
                return usage_error("--max-wpm must be 1, 2, 5, 10, 20, 40 or 60");
            bool any_cw = false;
            // Channels in other modes are passed over, so CW may be mixed with them; the options
            // are refused only if no channel is CW.
            for (ChannelSetup& setup : decode_cmd.channels) {
                if (setup.mode != kModeCw) continue;
                any_cw = true;
                setup.cw_wpm = decode_wpm;
                setup.cw_max_wpm = decode_max_wpm;
                // Dereferencing decode_wpm is valid here: the enclosing condition needs one of the
                // two options, and --max-wpm is absent. With --max-wpm alone, cw_wpm stays empty.
                if (!decode_max_wpm) setup.cw_max_wpm = cw_max_wpm_nearest(*decode_wpm);
            }
            if (!any_cw) return usage_error("--wpm and --max-wpm go with a CW channel");
        }
        return run_decode(decode_cmd, std::cout, std::cerr);
    }

    if (app.got_subcommand(tune)) return run_tune(tune_cmd, std::cout, std::cerr);

    if (app.got_subcommand(rig)) {
        // Only the number of words is checked here; the words themselves go on to run_rig_command.
        if (rig_words.size() > 2) return usage_error("rig takes one action ('ptt' with 'on' or 'off')");
        rig_cmd.action = rig_words[0];
        if (rig_words.size() == 2) rig_cmd.state = rig_words[1];
        // Covers an empty --port as well as an unset one.
        if (rig_cmd.settings.port.empty()) rig_cmd.settings.port = "localhost:4532";
        // "cat" is the fallback of the chain, and the only word left once dtr and rts are ruled
        // out.
        rig_cmd.settings.ptt = rig_ptt == "dtr" ? kRigPttDtr : rig_ptt == "rts" ? kRigPttRts : kRigPttCat;
        return run_rig_command(rig_cmd, std::cout, std::cerr);
    }

    if (app.got_subcommand(waterfall)) {
        // Takes no streams, unlike the other commands: the reason comes back in error and is
        // printed here.
        const int status = run_waterfall_command(waterfall_opts, error);
        if (status != 0) std::cerr << "vantorelle-cli: " << error << "\n";
        return status;
    }
    // Each declared subcommand returns above and the parser insists on one, so a new subcommand
    // without a branch would end here.
    return kExitUsage;
}
