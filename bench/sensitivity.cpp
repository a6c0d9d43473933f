// Character error rate against SNR for each mode: the fixed text is sent through the station, white
// noise is added at each SNR (2500 Hz bandwidth, fixed seeds), the noisy recording is decoded through
// the station, and the median of three runs is printed, with the first SNRs at which CER exceeds 1 %
// and 10 %, the characters lost at the start and, with AFC, where the receiver ended.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#include "bench_modes.h"
#include "bench_text.h"
#include "cer.h"
#include "cli/session.h"
#include "noise.h"

using namespace vantorelle;
using namespace vantorelle::bench;

namespace {

// SNRs are whole decibels and are walked downwards from `from` to `to`, both included; if `from`
// is the lower one, no rows are printed.
struct Options {
    int from = 6, to = -16, runs = 3;
    double freq = 1500;
    double offset = 0;  // the receiver starts this far from the signal
    bool afc = false;
};

struct Point {
    double cer = 1;
    int lost_at_start = 0;
    double end_offset_hz = 0;  // where the receiver ended, from the signal
};

// Sorts one value taken from each run and returns the middle one, or the upper middle for an even
// count: of four runs, the third smallest. It needs at least one point, which the range check on
// --runs ensures. Each column has its own median, so one printed row can combine values from
// different runs.
template <typename T, typename Get>
T median_of(std::vector<Point> points, Get get) {
    std::vector<T> values;
    for (const Point& p : points) values.push_back(get(p));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// `text` is what a perfect receiver would print, not necessarily what was sent; see as_received.
Point decode_point(const std::vector<int16_t>& noisy, const ChannelSetup& rx, const std::u16string& text,
                   double signal_freq) {
    SessionResult result;
    auto decoded = session_decode({rx}, noisy, result);
    // No decoded channel counts as total loss: CER 1, every character missing, and the receiver
    // still at its starting offset.
    if (decoded.empty()) return Point{1.0, static_cast<int>(text.size()), rx.freq_hz - signal_freq};
    return Point{character_error_rate(text, decoded[0].text), characters_lost_at_start(text, decoded[0].text),
                 decoded[0].freq_hz - signal_freq};
}

// Changes only a to z; digits, punctuation and spaces are compared as sent.
std::u16string as_received(const BenchMode& mode, std::u16string text) {
    if (!mode.capitals) return text;
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

std::string threshold_text(std::optional<int> snr) { return snr ? std::to_string(*snr) + " dB" : "not reached"; }

// Encodes the text once, decodes it clean as a baseline, then adds fresh noise to that same clean
// signal for every SNR and run. Errors already in the baseline come from the mode or the
// receiver's offset, not from noise.
void measure(const BenchMode& mode, const Options& o) {
    const std::u16string sent = bench_text();
    const std::u16string text = as_received(mode, sent);
    const ChannelSetup tx = bench_setup(mode, o.freq);
    // The receiver starts as a copy of the sender, so the two differ in nothing but frequency and
    // AFC.
    ChannelSetup rx = tx;
    rx.freq_hz = o.freq + o.offset;
    rx.afc = o.afc;
    SessionResult result;
    const std::vector<int16_t> clean = session_encode(tx, sent, std::nullopt, result);
    // The label is a string_view, which carries no promise of a terminating null, so it is copied
    // into a string for %s.
    std::printf("%s at %.0f Hz, %zu characters, %.1f s of signal, median of %d runs", std::string(mode.label).c_str(),
                o.freq, text.size(), clean.size() / 8000.0, o.runs);
    if (o.afc || o.offset != 0) std::printf("; receiver at %+.1f Hz, AFC %s", o.offset, o.afc ? "on" : "off");
    const Point noiseless = decode_point(clean, rx, text, o.freq);
    std::printf("\n  without noise: CER %.2f %%, %d characters lost at the start", 100.0 * noiseless.cer,
                noiseless.lost_at_start);
    if (o.afc) std::printf(", ends %+.2f Hz off", noiseless.end_offset_hz);
    std::printf("\n  SNR dB   CER %%  lost at start%s\n", o.afc ? "  ends Hz off" : "");
    std::optional<int> above1, above10;
    for (int snr = o.from; snr >= o.to; --snr) {
        std::vector<Point> points;
        for (int run = 0; run < o.runs; ++run) {
            // Repeatable, and different for each run and SNR in the usual range: run 2 at -16 dB
            // uses 2084. Adding 100 keeps run 0 from going negative down to -100 dB. The mode
            // plays no part, so all modes meet the same random sequence.
            const auto seed = static_cast<uint32_t>(1000 * run + (snr + 100));
            points.push_back(decode_point(add_noise(clean, snr, seed), rx, text, o.freq));
        }
        const double cer = median_of<double>(points, [](const Point& p) { return p.cer; });
        std::printf("  %6d  %6.2f  %13d", snr, 100.0 * cer,
                    median_of<int>(points, [](const Point& p) { return p.lost_at_start; }));
        if (o.afc) std::printf("  %+12.2f", median_of<double>(points, [](const Point& p) { return p.end_offset_hz; }));
        std::printf("\n");
        // SNR falls from row to row and only the first crossing is kept, even if a lower SNR does
        // better again. The comparison is strict: of 500 characters, 5 errors are exactly 1 % and
        // do not count, 6 do.
        if (!above1 && cer > 0.01) above1 = snr;
        if (!above10 && cer > 0.10) above10 = snr;
    }
    std::printf("  CER > 1 %% first at %s; CER > 10 %% first at %s\n\n", threshold_text(above1).c_str(),
                threshold_text(above10).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Character error rate against SNR (signal power over noise power in 2500 Hz)"};
    std::vector<std::string> modes;
    Options o;
    app.add_option("--mode", modes, "Mode label to measure (default: all); repeat for more");
    app.add_option("--from", o.from, "Highest SNR in dB (default 6)");
    app.add_option("--to", o.to, "Lowest SNR in dB (default -16)");
    app.add_option("--runs", o.runs, "Noise seeds per point; the median is printed (default 3)")
        ->check(CLI::Range(1, 15));
    app.add_option("--freq", o.freq, "Audio frequency of the signal in Hz (default 1500)")->check(CLI::Range(0.0, 4000.0));
    app.add_option("--offset", o.offset, "Start the receiver this many Hz from the signal (default 0)")
        ->check(CLI::Range(-1000.0, 1000.0));
    app.add_flag("--afc", o.afc, "Decode with AFC on");
    CLI11_PARSE(app, argc, argv);

    std::vector<const BenchMode*> chosen;
    // All labels are looked up before anything is measured, so a mistyped one ends the program at
    // once and not after a long run. A label given twice is measured twice.
    for (const std::string& label : modes) {
        const BenchMode* m = find_bench_mode(label);
        if (!m) {
            std::cerr << "unknown mode label '" << label << "'\n";
            return 2;
        }
        chosen.push_back(m);
    }
    if (chosen.empty())
        for (const BenchMode& m : kBenchModes) chosen.push_back(&m);
    for (const BenchMode* m : chosen) measure(*m, o);
    return 0;
}
