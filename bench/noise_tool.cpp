// vantorelle-noise: adds white Gaussian noise to a recording at a given SNR and writes an 8000 Hz mono WAV.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/audio_file.h"
#include "noise.h"

int main(int argc, char** argv) {
    CLI::App app{
        "Adds white Gaussian noise to a recording.\n"
        "SNR is the signal power (the mean square of the whole input) over the noise power in a 2500 Hz\n"
        "bandwidth; white noise of per-sample variance s^2 at 8000 Hz has s^2 x 2500 / 4000 of its power\n"
        "inside 2500 Hz. Signal and noise are scaled down together where their sum would come near full\n"
        "scale, so nothing is clipped. The same seed gives the same noise."};
    double snr = 0;
    unsigned seed = 1;
    std::string in, out;
    app.add_option("--snr", snr, "SNR in dB")->required();
    app.add_option("--seed", seed, "Noise seed (default 1)");
    app.add_option("IN", in, "Input recording")->required();
    app.add_option("OUT", out, "Output WAV (8000 Hz mono 16-bit)")->required();
    // The macro returns from main itself after --help or a bad option, so the code below runs only
    // with all three required values set.
    CLI11_PARSE(app, argc, argv);

    std::string error;
    auto samples = vantorelle::read_audio_file(in, error);
    if (!samples) {
        std::cerr << "vantorelle-noise: " << error << "\n";
        return 1;
    }
    // The noise is sized before any scaling. At 0 dB a signal of RMS 1000 gets noise of RMS 1265,
    // since only 2500 of the 4000 Hz count; the sum's RMS of about 1612 is below the 6000 limit,
    // so the signal keeps its level.
    if (!vantorelle::write_wav_file(out, vantorelle::bench::add_noise(*samples, snr, seed), error)) {
        std::cerr << "vantorelle-noise: " << error << "\n";
        return 1;
    }
    return 0;
}
