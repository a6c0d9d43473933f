// Decodes a recording (8000 Hz, mono, any format the sound-file library reads) with the modem
// library and prints the text. Usage: decode_recording FILE MODE FREQ_HZ [SUBMODE] [--reverse]
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vantorelle/modem.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE MODE FREQ_HZ [SUBMODE] [--reverse]\n", argv[0]);
        return 2;
    }
    std::string submode;
    vantorelle::ModemOptions options;
    // The optional arguments may come in either order. Anything other than --reverse is taken as
    // the submode, and the last one given wins.
    for (int i = 4; i < argc; ++i) {
        if (std::string(argv[i]) == "--reverse")
            options.reverse = true;
        else
            submode = argv[i];
    }
    // Created before the file is opened, so an unusable mode is reported without touching the
    // recording. atof turns text that is not a number into 0.
    auto demodulator = vantorelle::Demodulator::create(argv[2], submode, std::atof(argv[3]), options);
    if (!demodulator) {
        std::fprintf(stderr, "no receiver for %s %s at %s Hz\n", argv[2], submode.c_str(), argv[3]);
        return 2;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    // Nothing here resamples or mixes channels, so other formats are refused.
    if (info.samplerate != vantorelle::kModemSampleRate || info.channels != 1) {
        std::fprintf(stderr, "%s: not 8000 Hz mono\n", argv[1]);
        sf_close(file);
        return 1;
    }
    std::vector<short> block(2000);
    std::string text;
    for (sf_count_t n; (n = sf_read_short(file, block.data(), static_cast<sf_count_t>(block.size()))) > 0;) {
        // The last block is usually short, so n is passed and not the block size.
        demodulator->push_samples(block.data(), static_cast<std::size_t>(n));
        text += demodulator->pull_text();
    }
    sf_close(file);
    // Flushing comes before the final pull, so that text it releases is still printed.
    demodulator->flush();
    text += demodulator->pull_text();
    std::printf("%s\n", text.c_str());
    return 0;
}
