// Character error rate against SNR for each mode: the fixed text is sent through the station, white
// noise is added at each SNR (2500 Hz bandwidth, fixed seeds), the noisy recording is decoded through
// the station, and the median of three runs is printed, with the first SNRs at which CER exceeds 1 %
// and 10 %.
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

double median_cer(const std::vector<int16_t>& clean, const ChannelSetup& setup, const std::u16string& text, int snr,
                  int runs) {
    std::vector<double> cers;
    for (int run = 0; run < runs; ++run) {
        const auto seed = static_cast<uint32_t>(1000 * run + (snr + 100));
        SessionResult result;
        auto decoded = session_decode({setup}, add_noise(clean, snr, seed), result);
        cers.push_back(decoded.empty() ? 1.0 : character_error_rate(text, decoded[0].text));
    }
    std::sort(cers.begin(), cers.end());
    return cers[cers.size() / 2];
}

std::u16string as_received(const BenchMode& mode, std::u16string text) {
    if (!mode.capitals) return text;
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

std::string threshold_text(std::optional<int> snr) { return snr ? std::to_string(*snr) + " dB" : "not reached"; }

void measure(const BenchMode& mode, double freq, int from, int to, int runs) {
    const std::u16string sent = bench_text();
    const std::u16string text = as_received(mode, sent);
    const ChannelSetup setup = bench_setup(mode, freq);
    SessionResult result;
    const std::vector<int16_t> clean = session_encode(setup, sent, std::nullopt, result);
    std::printf("%s at %.0f Hz, %zu characters, %.1f s of signal, median of %d runs\n", std::string(mode.label).c_str(),
                freq, text.size(), clean.size() / 8000.0, runs);
    std::printf("  SNR dB   CER %%\n");
    std::optional<int> above1, above10;
    for (int snr = from; snr >= to; --snr) {
        const double cer = median_cer(clean, setup, text, snr, runs);
        std::printf("  %6d  %6.2f\n", snr, 100.0 * cer);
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
    int from = 6, to = -16, runs = 3;
    double freq = 1500;
    app.add_option("--mode", modes, "Mode label to measure (default: all); repeat for more");
    app.add_option("--from", from, "Highest SNR in dB (default 6)");
    app.add_option("--to", to, "Lowest SNR in dB (default -16)");
    app.add_option("--runs", runs, "Noise seeds per point; the median is printed (default 3)")->check(CLI::Range(1, 15));
    app.add_option("--freq", freq, "Audio frequency in Hz (default 1500)");
    CLI11_PARSE(app, argc, argv);

    std::vector<const BenchMode*> chosen;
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
    for (const BenchMode* m : chosen) measure(*m, freq, from, to, runs);
    return 0;
}
