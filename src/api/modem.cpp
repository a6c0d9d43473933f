// The public modem library on the modems alone: each Demodulator or Modulator owns one modem on a
// context of its own (the received text, the text to send, the samples written).
#include "vantorelle/modem.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "api/text_codec.h"
#include "modems/mode_table.h"
#include "modems/modem_context.h"
#include "modems/modem_factory.h"

namespace vantorelle {

// Turns push and pull calls into the callbacks a modem works with. build() makes a ModemEngine
// that is both the modem's channel and its sound output, and hooks put, echo and take into its
// context. On receive, samples are gathered into whole blocks for rx_process, and decoded
// characters wait in received. On transmit, pull_samples runs tx_process on demand, with take
// supplying the text and out collecting the samples. finish() only sets a flag, so a transmission
// ends through further pulls.
struct ModemEngine final : ModemChannel, ModemSound {
    ~ModemEngine() override {
        if (modem_ops.destroy) modem_ops.destroy(*this);
    }
    bool can_queue() const override { return true; }
    // Scales in place, so the caller's buffer is changed too. With volume 32768 a sample of 10000
    // becomes 10000 * 32768 >> 16 = 5000. Samples past kMaxWriteSamples are dropped.
    void write_scaled(int16_t* samples, int count) override {
        count = std::clamp(count, 0, kMaxWriteSamples);
        for (int i = 0; i < count; ++i)
            samples[i] = static_cast<int16_t>((static_cast<int64_t>(samples[i]) * volume) >> 16);
        out.insert(out.end(), samples, samples + count);
    }

    int volume = 65536;
    std::u16string to_send;
    // Index into to_send of the next unit to hand out. Sent text stays in the string, so appending
    // more never shifts this position.
    std::size_t sent = 0;
    bool finishing = false;
    bool started = false;
    bool complete = false;
    std::u16string received;
    std::vector<int16_t> out;
};

namespace {

constexpr int kMaxIdlePasses = 1000;  // a modem that writes nothing this often has nothing to send
constexpr int kFlushBlocks = 4;       // one second of silence after the samples

// The downcast holds because these callbacks are installed only by build(), on a ModemEngine.
ModemEngine& engine_of(ModemChannel& channel) { return static_cast<ModemEngine&>(channel); }

void put(ModemChannel& channel, int ch) { engine_of(channel).received.push_back(static_cast<char16_t>(ch)); }

void echo(ModemChannel&, int) {}

// As the transmit pane with its end marker: the text, then nothing until finish() asks for the stop.
int take(ModemChannel& channel) {
    ModemEngine& e = engine_of(channel);
    if (e.sent < e.to_send.size()) return e.to_send[e.sent++];
    // Reached only when the text has run out, so finish() never cuts off text already pushed. The
    // -1 cannot be mistaken for a character, as UTF-16 units are 0 to 65535.
    if (e.finishing) e.stop_request = true;
    return -1;
}

// Builds the modem as the program's channels do: the mode and submode first, then the frequency
// and the receive settings.
std::unique_ptr<ModemEngine> build(std::string_view mode_name, std::string_view submode_text, double freq_hz,
                                   const ModemOptions& options) {
    const std::optional<ModeId> mode = mode_from_name(mode_name);
    // The range test is negated as a whole so that a NaN frequency, which fails both comparisons,
    // is refused as well.
    if (!mode || !modem_available(*mode) || !(freq_hz >= 0.0 && freq_hz <= 4000.0)) return nullptr;
    int32_t submode = 0;
    if (!submode_text.empty()) {
        const std::optional<int> command = submode_from_text(*mode, submode_text);
        if (!command) return nullptr;
        submode = *command;
    }
    if (options.squelch_percent > 100) return nullptr;
    auto engine = std::make_unique<ModemEngine>();
    engine->tx_buffer.assign(kTxBufferSamples, 0);
    engine->context.put_rx_char = put;
    engine->context.echo_tx_char = echo;
    engine->context.get_tx_char = take;
    // The context points back at the engine itself. Moving the unique_ptr later is fine, since the
    // engine keeps its address on the heap.
    engine->context.sound = engine.get();
    engine->mode = *mode;
    engine->submode = submode;
    if (!modem_construct(*engine)) return nullptr;
    if (engine->modem_ops.rx_init) engine->modem_ops.rx_init(*engine);
    // Frequencies are held in sixteenths of a hertz: 1000.5 Hz becomes 16008.
    const auto freq = static_cast<int32_t>(std::lround(freq_hz * 16.0));
    engine->rx_freq = engine->tx_freq = freq;
    engine->reverse = options.reverse;
    engine->afc = options.afc;
    engine->squelch_on = options.squelch_percent >= 0;
    if (engine->squelch_on) engine->squelch_level = options.squelch_percent;
    return engine;
}

}  // namespace

// ---- Demodulator ---------------------------------------------------------------------------------

std::unique_ptr<Demodulator> Demodulator::create(std::string_view mode, std::string_view submode, double freq_hz,
                                                 const ModemOptions& options) {
    std::unique_ptr<ModemEngine> engine = build(mode, submode, freq_hz, options);
    if (!engine || !engine->modem_ops.rx_process) return nullptr;
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<Demodulator>(new Demodulator(std::move(engine)));
}

Demodulator::Demodulator(std::unique_ptr<ModemEngine> engine) : engine_(std::move(engine)) {
    pending_.reserve(kBlockSamples);
}

Demodulator::~Demodulator() = default;

void Demodulator::push_samples(const int16_t* samples, std::size_t count) {
    ModemEngine& e = *engine_;
    for (std::size_t at = 0; at < count;) {
        // pending_ holds less than a full block between calls, so n is at least 1 and the loop
        // advances. With 1500 samples held and 3000 pushed, 500 complete one block, 2000 make
        // another and 500 stay behind.
        const std::size_t n = std::min(count - at, static_cast<std::size_t>(kBlockSamples) - pending_.size());
        pending_.insert(pending_.end(), samples + at, samples + at + n);
        at += n;
        if (pending_.size() == static_cast<std::size_t>(kBlockSamples)) {
            e.modem_ops.rx_process(e, pending_.data(), kBlockSamples);
            pending_.clear();
        }
    }
}

void Demodulator::flush() {
    const std::vector<int16_t> silence(kBlockSamples, 0);
    // Completing the partial block also empties pending_, so the silent blocks below start on a
    // block boundary. With nothing held, no padding is needed.
    if (!pending_.empty()) push_samples(silence.data(), kBlockSamples - pending_.size());
    for (int i = 0; i < kFlushBlocks; ++i) push_samples(silence.data(), silence.size());
}

std::string Demodulator::pull_text() {
    std::string text = utf16_to_utf8(engine_->received);
    engine_->received.clear();
    return text;
}

// ---- Modulator -----------------------------------------------------------------------------------

std::unique_ptr<Modulator> Modulator::create(std::string_view mode, std::string_view submode, double freq_hz,
                                             const ModemOptions& options, int volume) {
    // Unity is the upper limit, so scaling never takes a sample beyond 16 bits.
    if (volume < 0 || volume > 65536) return nullptr;
    std::unique_ptr<ModemEngine> engine = build(mode, submode, freq_hz, options);
    if (!engine || !engine->modem_ops.tx_process) return nullptr;
    engine->volume = volume;
    return std::unique_ptr<Modulator>(new Modulator(std::move(engine)));
}

Modulator::Modulator(std::unique_ptr<ModemEngine> engine) : engine_(std::move(engine)) {}

Modulator::~Modulator() = default;

void Modulator::push_text(std::string_view text) { engine_->to_send += utf8_to_utf16(text); }

void Modulator::finish() { engine_->finishing = true; }

std::size_t Modulator::pull_samples(int16_t* out, std::size_t max) {
    ModemEngine& e = *engine_;
    if (!e.started) {
        e.started = true;
        if (e.modem_ops.tx_init) e.modem_ops.tx_init(e);
    }
    int idle_passes = 0;
    // One pass may write more than was asked for; the surplus stays in out for the next call. Any
    // output resets the idle count, so only an unbroken run of silent passes ends the loop early.
    while (e.out.size() < max && !e.complete && idle_passes < kMaxIdlePasses) {
        const std::size_t before = e.out.size();
        if (e.modem_ops.tx_process(e) < 0) e.complete = true;
        idle_passes = e.out.size() != before ? 0 : idle_passes + 1;
    }
    // Before finish() a silent modem is just waiting for text, so the call returns short and a
    // later one tries again. After it, the same silence ends the transmission.
    if (idle_passes >= kMaxIdlePasses && e.finishing) e.complete = true;
    const std::size_t n = std::min(max, e.out.size());
    std::copy_n(e.out.begin(), n, out);
    e.out.erase(e.out.begin(), e.out.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

// complete is set only inside pull_samples. When a pull is filled exactly by the last samples,
// this can stay false until one more pull, which may return 0.
bool Modulator::done() const { return engine_->complete && engine_->out.empty(); }

}  // namespace vantorelle
