#include "modems/cw.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "dsp/fir_tables.h"
#include "dsp/intmath.h"
#include "dsp/mix_fir.h"

namespace vantorelle {

namespace {

constexpr int kFrontTaps = 65;
constexpr int kFrontDecimation = 8;  // 8000 Hz in, 1000 Hz out
constexpr int32_t kMinTxWpm = 8;
constexpr int32_t kMaxTxWpm = 60;
constexpr int kWordSpaceUnits = 5;  // with the two after the last character: eight units of silence

// Indexed by the channel's settings; out-of-range values take the fallback named beside each table.
constexpr int kBandwidthHz[] = {10, 20, 30, 70, 150, 300};  // cw_filter; otherwise 70
constexpr int kFilterTaps[] = {64, 96, 128, 256};           // cw_filter_length; otherwise 128
constexpr int kMaxRxWpm[] = {1, 2, 5, 10, 20, 40, 60};      // cw_rx_speed; otherwise index 4
constexpr int kDefaultRxSpeed = 4;

// Rising key edge, a raised cosine over 32 samples in 1/65536; the falling edge reads it backwards.
constexpr int kEdgeSamples = 32;
constexpr uint16_t kRisingEdge[kEdgeSamples] = {
    158,   630,   1411,  2494,  3869,  5522,  7438,  9597,  11980, 14563, 17321,
    20228, 23256, 26375, 29556, 32768, 35980, 39161, 42280, 45308, 48215, 50973,
    53556, 55938, 58098, 60014, 61667, 63042, 64125, 64906, 65378, 65535,
};

CwModem& cw_of(ModemChannel& channel) {
    return static_cast<CwModem&>(*channel.modem);
}

template <std::size_t N>
int setting(const int (&table)[N], int32_t index, int fallback) {
    return index >= 0 && index < static_cast<int32_t>(N) ? table[index] : fallback;
}

int rx_speed_index(const ModemChannel& channel) {
    const int32_t i = channel.cw_rx_speed;
    return i >= 0 && i < static_cast<int32_t>(std::size(kMaxRxWpm)) ? i : kDefaultRxSpeed;
}

int32_t tx_wpm_of(const ModemChannel& channel) {
    return std::clamp(channel.cw_tx_wpm, kMinTxWpm, kMaxTxWpm);
}

// The narrow filter of the channel's settings.
struct ReceiveFilter {
    std::unique_ptr<FirFilter> narrow;
    std::unique_ptr<Fir16> narrow16;
    int32_t bandwidth = 0;  // 1/16 Hz
};

bool build_filter(const ModemChannel& channel, ReceiveFilter& out) {
    const int bandwidth_hz = setting(kBandwidthHz, channel.cw_filter, 70);
    const int taps = setting(kFilterTaps, channel.cw_filter_length, 128);
    // Cycles per decimated sample, in single precision: half the bandwidth, in hertz at 1000 Hz.
    const float narrow_cutoff = static_cast<float>(bandwidth_hz) * 0.0005f;
    out.narrow = fir_lowpass(taps, 1, narrow_cutoff);
    out.bandwidth = bandwidth_hz * 16;
    if (out.narrow) out.narrow16 = fir16_from(*out.narrow);
    return out.narrow != nullptr && out.narrow16 != nullptr;
}

void compute_tx_timing(CwModem& m) {
    m.tx_dot_us = 1200000 / m.tx_wpm;
    m.tx_dash_us = 3 * m.tx_dot_us;
    m.dot_samples = 8000 * m.tx_dot_us / 1000000;
}

// ---- Receive ----------------------------------------------------------------------------------

void put_text(ModemChannel& channel, std::u16string_view text) {
    for (char16_t ch : text) modem_put_rx_char(channel, ch);
}

// What the receiver completed, printed unless the squelch holds it back; then AFC's correction.
void drain(ModemChannel& channel, CwModem& m) {
    CwRx& rx = m.rx;
    const bool open = !channel.squelch_on || rx.quality >= channel.squelch_level;
    for (int i = 0; i < rx.out_ready && open; ++i) {
        const int32_t item = rx.out[static_cast<std::size_t>(i)];
        if (item == kCwWordSpace) {
            modem_put_rx_char(channel, ' ');
            continue;
        }
        const std::u16string_view text = item > 0 && item < static_cast<int32_t>(m.morse.rx.size())
                                             ? m.morse.rx[static_cast<std::size_t>(item)]
                                             : std::u16string_view{};
        put_text(channel, text.empty() ? u"*" : text);
    }
    cw_rx_consume(rx, rx.out_ready);
    if (rx.freq_valid) {
        rx.freq_valid = false;
        // At most 2 Hz a mark; the part below the channel's 1/16 Hz is carried to the next.
        m.afc_residue += std::clamp(rx.freq_step, -512, 512);
        const int32_t whole = m.afc_residue / 16;
        m.afc_residue -= whole * 16;
        if (channel.afc && whole != 0) afc_retune(channel, channel.rx_freq + whole);
    }
}

// Narrow-filter output (Q16 of the input scale) to the receiver's range, with four bits kept below it.
int32_t to_baseband(int32_t z) {
    return std::clamp(z >> 12, -32767, 32767);
}

int cw_rx_process(ModemChannel& channel, const int16_t* samples, int count) {
    CwModem& m = cw_of(channel);
    // Read after every filter output: retuning acts from the next sample.
    const auto step = [&] { return phase_step(channel.rx_freq); };
    const auto output = [&](const int32_t y[2]) {
        int32_t z[2] = {0, 0};  // written: the narrow filter does not decimate
        fir16_run(*m.narrow16, y[0] >> 16, y[1] >> 16, z);
        cw_rx_sample(m.rx, to_baseband(z[0]), to_baseband(z[1]));
        if (m.rx.out_ready || m.rx.freq_valid) drain(channel, m);
    };
    m.phase = mix_fir_block(*m.front16, samples, count, m.phase, 0, 16, step, output);
    return 0;
}

int32_t prior_wpm(const ModemChannel& channel) {
    return kMaxRxWpm[rx_speed_index(channel)];
}

void cw_rx_init(ModemChannel& channel) {
    cw_rx_reset(cw_of(channel).rx, prior_wpm(channel));
}

// ---- Transmit ---------------------------------------------------------------------------------

// One unit of tone: an edge where the key changes, then steady tone or silence, at half scale.
void send_tone_unit(ModemChannel& channel, CwModem& m, int key) {
    ModemSound& snd = *channel.context.sound;
    int16_t* out = snd.tx_buffer.data();
    const int n = std::min(m.dot_samples, kTxBufferSamples);
    const int edge = std::min(n, kEdgeSamples);
    const Phase step = phase_step(channel.tx_freq);
    for (int i = 0; i < n; ++i) {
        const int32_t s = sine_q15(m.phase);
        int32_t v = 0;
        if (key == 1) {
            v = (m.last_key == 0 && i < edge) ? (s * kRisingEdge[i]) >> 17 : s >> 1;
        } else if (m.last_key == 1 && i < edge) {
            v = (s * kRisingEdge[kEdgeSamples - 1 - i]) >> 17;
        }
        out[i] = static_cast<int16_t>(v);
        m.phase += step;  // also over silence
    }
    for (int at = 0; at < n; at += kMaxWriteSamples)
        snd.write_scaled(out + at, std::min(kMaxWriteSamples, n - at));
}

// One unit of key state `key`: tone, or for the ATS3 types a key word on a change and idle otherwise.
void send_unit(ModemChannel& channel, CwModem& m, int key) {
    const int n = m.dot_samples;
    const bool changed = key != m.last_key;
    const int word = key ? 2 : 1;
    switch (modem_line_code(channel)) {
        case kLineCodeBell202:
            if (!changed) {
                channel.context.trx->bell202_idle(n);
            } else {
                channel.context.trx->bell202_word(word, 3);  // 100 ticks
                if (3 * n - 100 > 0) channel.context.trx->bell202_idle_ticks(3 * n - 100);
            }
            break;
        case kLineCodeManchester:
            if (!changed) {
                channel.context.trx->manchester_idle(n);
            } else {
                channel.context.trx->manchester_word(word, 3);  // 20 samples
                if (n - 20 > 0) channel.context.trx->manchester_idle(n - 20);
            }
            break;
        default:
            send_tone_unit(channel, m, key);
            break;
    }
    m.last_key = key;
}

void queue_unit(CwModem& m, uint8_t key) {
    if (m.element_count < kCwMaxUnits) m.elements[static_cast<std::size_t>(m.element_count++)] = key;
}

// The units of one character; a character without a code gives two key-up units.
void queue_character(CwModem& m, int c) {
    uint32_t units =
        c < static_cast<int>(m.morse.tx.size()) ? m.morse.tx[static_cast<std::size_t>(c)] : kMorseNoCode;
    for (; units > 1; units >>= 1) queue_unit(m, static_cast<uint8_t>(units & 1u));
}

int next_tx_char(ModemChannel& channel, CwModem& m) {
    if (m.held_pos < m.held_count) return m.held[static_cast<std::size_t>(m.held_pos++)];
    m.held_pos = m.held_count = 0;
    return modem_get_tx_char(channel);
}

bool is_letter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// After a "<": two or three letters and ">" go out as one character, their codes run together (a prosign
// such as <SK> or <BT>), and are echoed as typed. Anything else is held and sent as ordinary text.
bool send_typed_prosign(ModemChannel& channel, CwModem& m) {
    std::array<int, kCwProsignLookahead> text{};
    int count = 0;
    while (count < kCwProsignLookahead) {
        const int c = modem_get_tx_char(channel);
        if (c < 0) break;
        text[static_cast<std::size_t>(count++)] = c;
        if (!is_letter(c)) break;
    }
    const int letters = count - 1;
    if (letters < 2 || letters > 3 || text[static_cast<std::size_t>(letters)] != '>') {
        for (int i = 0; i < count; ++i)
            m.held[static_cast<std::size_t>(i)] = text[static_cast<std::size_t>(i)];
        m.held_count = count;
        m.held_pos = 0;
        return false;
    }
    for (int i = 0; i < letters; ++i) {
        queue_character(m, text[static_cast<std::size_t>(i)]);
        if (i + 1 < letters) m.element_count -= 2;  // no gap between the letters
    }
    modem_echo_tx_char(channel, '<');
    for (int i = 0; i < count; ++i) modem_echo_tx_char(channel, text[static_cast<std::size_t>(i)]);
    return true;
}

int cw_tx_process(ModemChannel& channel) {
    CwModem& m = cw_of(channel);
    if (m.element_pos < m.element_count) {
        // Paced by the sound engine, so a long text never runs far ahead of the output.
        while (m.element_pos < m.element_count && channel.context.sound->can_queue())
            send_unit(channel, m, m.elements[static_cast<std::size_t>(m.element_pos++)]);
        if (m.element_pos >= m.element_count) m.element_count = m.element_pos = 0;
        return 0;
    }
    const int c = next_tx_char(channel, m);
    if (c < 0) {
        if (channel.stop_request) return -1;
        send_unit(channel, m, 0);  // idle: key up, and ask again next time
        return 0;
    }
    // Held text was looked at already; a "<" that ends it may still open a prosign.
    if (c == '<' && m.held_pos >= m.held_count && send_typed_prosign(channel, m)) return 0;
    if (c == ' ' || c == '\n') {
        for (int i = 0; i < kWordSpaceUnits; ++i) queue_unit(m, 0);
    } else {
        queue_character(m, c);
    }
    if (c != 0) modem_echo_tx_char(channel, c);
    return 0;
}

void cw_tx_init(ModemChannel& channel) {
    CwModem& m = cw_of(channel);
    m.phase = 0;
    m.element_count = 0;
    m.element_pos = 0;
    m.last_key = 0;
    m.held_count = m.held_pos = 0;
    ModemSignalling* trx = channel.context.trx;
    if (modem_line_code(channel) != kLineCodeNone) trx->announce_frequency(channel.tx_freq);
}

void cw_destroy(ModemChannel& channel) {
    channel.modem_ops = ModemOps{};
    channel.modem.reset();
}

CwModem* cw_modem_of(ModemChannel& channel) {
    return channel.mode == kModeCw ? dynamic_cast<CwModem*>(channel.modem.get()) : nullptr;
}

}  // namespace

void cw_rx_envelope(ModemChannel& channel, int32_t level) {
    CwModem& m = cw_of(channel);
    cw_rx_level(m.rx, level);
    drain(channel, m);
}

void cw_filter_rebuild(ModemChannel& channel) {
    CwModem* m = cw_modem_of(channel);
    if (!m) return;
    ReceiveFilter filter;
    if (!build_filter(channel, filter)) return;  // keeps the filter it has
    m->narrow = std::move(filter.narrow);
    m->narrow16 = std::move(filter.narrow16);
    channel.bandwidth = filter.bandwidth;
    cw_rx_set_prior(m->rx, prior_wpm(channel));
}

void cw_speed_update(ModemChannel& channel) {
    CwModem* m = cw_modem_of(channel);
    if (!m) return;
    m->tx_wpm = tx_wpm_of(channel);
    m->dot_samples = static_cast<int32_t>(9600.0 / m->tx_wpm);
}

int32_t cw_rx_speed_index(int32_t max_wpm) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kMaxRxWpm)); ++i)
        if (kMaxRxWpm[i] == max_wpm) return i;
    return -1;
}

int32_t cw_max_wpm_nearest(int32_t wpm) {
    int best = kMaxRxWpm[0];
    double best_distance = -1;
    for (const int limit : kMaxRxWpm) {
        const double distance = std::fabs(std::log(static_cast<double>(limit) / std::max(wpm, 1)));
        if (best_distance < 0 || distance < best_distance) {
            best = limit;
            best_distance = distance;
        }
    }
    return best;
}

bool cw_create(ModemChannel& channel) {
    if (channel.mode != kModeCw) return false;
    ReceiveFilter filter;
    try {
        // Everything is built into a local record first, so a failure frees it and installs nothing.
        auto m = std::make_unique<CwModem>();
        m->tx_wpm = tx_wpm_of(channel);
        if (!morse_build(kMorseTable, m->morse)) return false;
        m->front = fir_create(kFrontTaps, kFrontDecimation, kCwFrontFilter, kCwFrontFilter);
        if (!m->front || !build_filter(channel, filter)) return false;
        m->front16 = fir16_from(*m->front);
        if (!m->front16) return false;
        m->narrow = std::move(filter.narrow);
        m->narrow16 = std::move(filter.narrow16);
        compute_tx_timing(*m);
        cw_rx_reset(m->rx, prior_wpm(channel));
        channel.modem = std::move(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    channel.bandwidth = filter.bandwidth;
    channel.modem_ops = ModemOps{cw_tx_init, cw_rx_init, cw_tx_process, cw_rx_process, cw_destroy};
    return true;
}

}  // namespace vantorelle
