/*
 * Carries out the parsed subcommands: it lists modes, turns text into a WAV file, turns a
 * recording back into text, and writes a test tone. Channel arguments become a ChannelSetup
 * through make_setup, and the session functions do the signal work with their errors gathered in a
 * SessionResult. Decoding pulls samples through ReaderSource while session_decode runs, so a read
 * error shows up only afterwards. Nothing of a decode is printed until the session, its error
 * checks and the optional picture have all succeeded. Text is UTF-16 on the session side and
 * passes through narrow before printing.
 */
#include "cli/commands.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/audio_file.h"
#include "cli/number_text.h"
#include "cli/directory_files.h"
#include "cli/hell_picture.h"
#include "api/text_codec.h"
#include "modems/modem_factory.h"
#include "tools/text_file.h"

namespace vantorelle {
namespace {

constexpr int kExitInput = 1;
constexpr int kExitUsage = 2;
// Inclusive upper limit for channel and tune frequencies. The error messages spell out 4000
// themselves, so a change here must be made there too.
constexpr double kMaxAudioHz = 4000;

std::string narrow(std::u16string_view text) { return utf16_to_utf8(text); }

std::string json_escape(const std::string& text) {
    std::ostringstream out;
    // Read as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged; as negative signed
    // values they would count as below 0x20 and be escaped.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            default:
                if (c < 0x20)
                    out << "\\u" << std::hex << std::setw(4) << std::setfill('0') << static_cast<int>(c) << std::dec;
                else
                    out << static_cast<char>(c);
        }
    }
    return out.str();
}

std::string format_hz(double hz) {
    std::ostringstream out;
    // Ten significant digits keep fractions that the stream's default of six would round: 1234.567
    // stays as it is instead of becoming 1234.57, while 1500 still prints without a decimal point.
    out << std::setprecision(10) << hz;
    return out.str();
}

bool report_errors(const SessionResult& result, std::ostream& err) {
    for (const std::string& e : result.errors) err << "vantorelle-cli: " << e << "\n";
    return result.errors.empty();
}

// Text that did not reach standard output (a full disk, a closed pipe) fails the run.
int finish_output(std::ostream& out, std::ostream& err) {
    // Flushing first pushes buffered text out, so a write that fails only at this point still
    // shows in the stream state tested next.
    out.flush();
    if (out) return 0;
    err << "vantorelle-cli: cannot write to standard output\n";
    return kExitInput;
}

bool write_output(const std::string& path, const std::vector<int16_t>& samples, std::ostream& err) {
    std::string error;
    if (write_wav_file(path, samples, error)) return true;
    err << "vantorelle-cli: " << error << "\n";
    return false;
}

// The desktop program's reader: only regular files, at most one piece of text; a longer file is refused
// rather than sent cut.
std::optional<std::u16string> read_text_file(const std::string& path, std::string& error) {
    // The path is used as given, so no documents folder is needed.
    DirectoryFiles files(std::nullopt);
    FileError why;
    std::optional<TextFile> file = text_file_read(files, path, ReadAccess::Chosen, &why);
    if (!file) {
        error = path + ": " + why.reason;
        return std::nullopt;
    }
    if (!file->complete) {
        error = path + ": longer than " + std::to_string(kTextFileMaxChars) + " characters (" +
                std::to_string(kTextFileMaxBytes) + " bytes), the limit for a text file";
        return std::nullopt;
    }
    return std::move(file->text);
}

// A recording read as capture asks for it; a read error ends it early and is kept.
class ReaderSource : public SampleSource {
  public:
    explicit ReaderSource(AudioFileReader& reader) : reader_(reader) {}
    std::size_t read(int16_t* out, std::size_t max) override {
        // After a failure the reader is not asked again, which keeps the first error message.
        if (failed_) return 0;
        const std::ptrdiff_t n = reader_.read(out, max, error_);
        if (n >= 0) return static_cast<std::size_t>(n);
        // The caller sees 0, the same as a normal end of recording, so failed() has to be checked
        // once the session is over to tell the two apart.
        failed_ = true;
        return 0;
    }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

  private:
    AudioFileReader& reader_;
    std::string error_;
    bool failed_ = false;
};

}  // namespace

std::optional<ChannelSetup> make_setup(const std::string& mode, const std::string& submode, double freq_hz,
                                       std::string& error) {
    auto id = mode_from_name(mode);
    if (!id || !mode_has_modem(*id)) {
        error = "unknown mode '" + mode + "' (see 'vantorelle-cli modes')";
        return std::nullopt;
    }
    if (!modem_available(*id)) {
        error = "mode " + narrow(mode_name(*id)) + " is not available yet (see 'vantorelle-cli modes')";
        return std::nullopt;
    }
    ChannelSetup setup;
    setup.mode = *id;
    // An empty submode is not an error: the setup keeps the submode that ChannelSetup starts with.
    if (!submode.empty()) {
        auto sub = submode_from_text(*id, submode);
        if (!sub) {
            error = "unknown submode '" + submode + "' for " + narrow(mode_name(*id));
            return std::nullopt;
        }
        setup.submode = *sub;
    }
    // The finite test is needed for NaN, which compares false against both limits and would
    // otherwise pass. Both ends, 0 and 4000, are accepted.
    if (!std::isfinite(freq_hz) || freq_hz < 0 || freq_hz > kMaxAudioHz) {
        error = "frequency " + format_hz(freq_hz) + " Hz is outside 0..4000 Hz";
        return std::nullopt;
    }
    setup.freq_hz = freq_hz;
    return setup;
}

std::optional<ChannelSetup> parse_channel_option(const std::string& text, std::string& error) {
    // Splitting at the last '@' leaves any earlier one in the mode part, where the name lookup
    // judges it.
    const auto at = text.rfind('@');
    if (at == std::string::npos) {
        error = "--channel '" + text + "' must read MODE[:SUB]@HZ";
        return std::nullopt;
    }
    const std::string head = text.substr(0, at);
    const std::string hz_text = text.substr(at + 1);
    const std::optional<double> hz = parse_real(hz_text);
    if (!hz) {
        error = "--channel '" + text + "': '" + hz_text + "' is not a frequency in hertz";
        return std::nullopt;
    }
    // Only the first colon separates, so "A:B:C@1500" gives mode "A", submode "B:C" and 1500 Hz.
    // Without a colon, substr takes the whole head as the mode; "A:@1500" gives an empty submode
    // and so means the same as "A@1500".
    const auto colon = head.find(':');
    const std::string mode = head.substr(0, colon);
    const std::string sub = colon == std::string::npos ? std::string() : head.substr(colon + 1);
    return make_setup(mode, sub, *hz, error);
}

int run_modes(std::ostream& out, std::ostream& err) {
    for (ModeId m = 0; m < kModeCount; ++m) {
        if (!modem_available(m)) continue;
        out << narrow(mode_name(m));
        // The popup text is added only when it tells the reader something more than the name.
        if (mode_popup_text(m) != mode_name(m) && !mode_popup_text(m).empty()) out << " (" << narrow(mode_popup_text(m)) << ")";
        const auto subs = mode_submodes(m);
        if (!subs.empty()) {
            out << ":";
            for (const Submode& s : subs) {
                out << " \"" << narrow(s.text) << "\"";
                if (s.command == mode_default_submode(m)) out << " (default)";
            }
        }
        out << "\n";
    }
    return finish_output(out, err);
}

int run_encode(const EncodeCommand& cmd, std::ostream& /*out*/, std::ostream& err) {
    std::u16string text;
    // A text file wins over inline text when both are set; with neither, the session is given an
    // empty text.
    if (cmd.text_file) {
        std::string error;
        auto file_text = read_text_file(*cmd.text_file, error);
        if (!file_text) {
            err << "vantorelle-cli: " << error << "\n";
            return kExitInput;
        }
        text = std::move(*file_text);
    } else {
        text = utf8_to_utf16(cmd.text.value_or(""));
    }
    std::optional<int> volume;
    if (cmd.volume_pct) {
        // Written as a negated range so that NaN, which fails both comparisons, is rejected as
        // well.
        if (!(*cmd.volume_pct >= 1 && *cmd.volume_pct <= 100)) {
            err << "vantorelle-cli: --volume must be 1..100 percent\n";
            return kExitUsage;
        }
        // Scales percent to a 16-bit level and rounds to the nearest integer: 100 gives 65535, and
        // 1 gives 655.35 + 0.5, cut to 655.
        volume = static_cast<int>(*cmd.volume_pct * 655.35 + 0.5);
    }
    SessionResult result;
    // The sample limit bounds the output; going over it is reported through result.cut, and then
    // no file is written, not even a shortened one.
    auto samples = session_encode(cmd.setup, text, volume, result, kAudioFileMaxSamples);
    if (!report_errors(result, err)) return kExitInput;
    if (result.cut) {
        err << "vantorelle-cli: the transmission would be longer than " << kAudioFileMaxSeconds / 3600
            << " hours, the longest output written; send less text or use a faster mode\n";
        return kExitUsage;
    }
    return write_output(cmd.out, samples, err) ? 0 : kExitInput;
}

int run_decode(const DecodeCommand& cmd, std::ostream& out, std::ostream& err) {
    // Checked before the input is opened, so a wrong option combination gives the usage status
    // even if the recording is unreadable too.
    if (cmd.raster && std::none_of(cmd.channels.begin(), cmd.channels.end(),
                                   [](const ChannelSetup& c) { return c.mode == kModeFeldhell; })) {
        err << "vantorelle-cli: --raster needs a FELDHELL channel\n";
        return kExitUsage;
    }
    std::string error;
    AudioFileReader reader;
    if (!reader.open(cmd.input, error)) {
        err << "vantorelle-cli: " << error << "\n";
        return kExitInput;
    }
    ReaderSource source(reader);
    SessionResult result;
    // Runs through the recording before any output, reading it piece by piece via source. The
    // reader must stay alive until this returns, because source only holds a reference to it.
    auto decoded = session_decode(cmd.channels, source, result);
    // A recording found damaged on the way is reported alone, as if it had been refused at the start.
    if (source.failed()) {
        err << "vantorelle-cli: " << source.error() << "\n";
        return kExitInput;
    }
    if (!report_errors(result, err)) return kExitInput;
    if (cmd.raster) {
        const auto hell = std::find_if(decoded.begin(), decoded.end(),
                                       [](const DecodedText& d) { return d.mode == kModeFeldhell; });
        // The picture is written before any text, so if it fails, standard output stays empty.
        // With several matching channels, the first one supplies the columns.
        if (!write_hell_png(*cmd.raster, hell_picture(hell->hell_columns), error)) {
            err << "vantorelle-cli: " << error << "\n";
            return kExitInput;
        }
    }
    // JSON is an array even for a single channel, so a script can parse the same shape whatever
    // the number of channels.
    if (cmd.json) {
        out << "[";
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            const DecodedText& d = decoded[i];
            out << (i ? "," : "") << "{\"channel\":" << d.channel << ",\"mode\":\"" << json_escape(narrow(mode_name(d.mode)))
                << "\",\"submode\":\"" << json_escape(narrow(submode_text(d.mode, d.submode))) << "\",\"freq\":"
                << format_hz(d.freq_hz) << ",\"text\":\"" << json_escape(narrow(d.text)) << "\"}";
        }
        out << "]\n";
        return finish_output(out, err);
    }
    // A lone channel prints its bare text without a header, ready to be piped on; with several,
    // header lines tell them apart.
    if (decoded.size() == 1) {
        out << narrow(decoded[0].text) << "\n";
        return finish_output(out, err);
    }
    for (const DecodedText& d : decoded) {
        out << "--- channel " << d.channel << ": " << narrow(mode_name(d.mode));
        if (d.submode) out << " " << narrow(submode_text(d.mode, d.submode));
        out << " @ " << format_hz(d.freq_hz) << " Hz\n" << narrow(d.text) << "\n";
    }
    return finish_output(out, err);
}

int run_tune(const TuneCommand& cmd, std::ostream& /*out*/, std::ostream& err) {
    if (!std::isfinite(cmd.freq_hz) || cmd.freq_hz < 0 || cmd.freq_hz > kMaxAudioHz) {
        err << "vantorelle-cli: frequency " << format_hz(cmd.freq_hz) << " Hz is outside 0..4000 Hz\n";
        return kExitUsage;
    }
    // Zero is refused because it would give an empty tone, while exactly 3600 seconds is allowed.
    // The finite test again catches NaN.
    if (!std::isfinite(cmd.seconds) || cmd.seconds <= 0 || cmd.seconds > 3600) {
        err << "vantorelle-cli: --seconds must be more than 0 and at most 3600\n";
        return kExitUsage;
    }
    SessionResult result;
    auto samples = session_tune(cmd.freq_hz, cmd.seconds, result);
    if (!report_errors(result, err)) return kExitInput;
    return write_output(cmd.out, samples, err) ? 0 : kExitInput;
}

}  // namespace vantorelle
