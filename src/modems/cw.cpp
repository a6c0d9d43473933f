#include "modems/cw.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "dsp/fir_tables.h"
#include "dsp/intmath.h"

namespace vantorelle {

namespace {

constexpr int kFrontTaps = 65;
constexpr int kFrontDecimation = 8;               // 8000 Hz in, 1000 Hz out
constexpr uint32_t kTimeStep = kFrontDecimation;  // input samples per decimated sample
constexpr int32_t kMicrosPerTime = 125;           // one input sample
constexpr int32_t kMinTxWpm = 8;
constexpr int32_t kMaxTxWpm = 60;
constexpr int kWordSpaceUnits = 5;  // with the two after the last character: eight units of silence

// Indexed by the channel's settings; out-of-range values take the fallback named beside each table.
constexpr int kBandwidthHz[] = {10, 20, 30, 70, 150, 300};     // cw_filter; otherwise 70
constexpr int kFilterTaps[] = {64, 96, 128, 256};              // cw_filter_length; otherwise 128
constexpr int kEnvelopeCutoff[] = {3, 5, 24, 12, 24, 48, 72};  // cw_rx_speed; otherwise index 4
constexpr int kMaxRxWpm[] = {1, 2, 5, 10, 20, 40, 60};         // cw_rx_speed; otherwise index 4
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

// Microseconds from clock value a to b; 0 unless a < b. Saturates instead of wrapping after some 36
// minutes.
int32_t duration(uint32_t a, uint32_t b) {
    if (a >= b) return 0;
    const int64_t us = static_cast<int64_t>(b - a) * kMicrosPerTime;
    return static_cast<int32_t>(std::min<int64_t>(us, std::numeric_limits<int32_t>::max()));
}

// The narrow and envelope filters of the channel's settings, built together or not at all.
struct ReceiveFilters {
    std::unique_ptr<FirFilter> narrow, envelope;
    int32_t bandwidth = 0;  // 1/16 Hz
};

bool build_filters(const ModemChannel& channel, ReceiveFilters& out) {
    const int bandwidth_hz = setting(kBandwidthHz, channel.cw_filter, 70);
    const int taps = setting(kFilterTaps, channel.cw_filter_length, 128);
    const int cutoff = kEnvelopeCutoff[rx_speed_index(channel)];
    // Cycles per decimated sample, in single precision: half the bandwidth and half the cutoff value,
    // in hertz at 1000 Hz.
    const float narrow_cutoff = static_cast<float>(bandwidth_hz) * 0.0005f;
    const float envelope_cutoff = static_cast<float>(cutoff) * 0.0005f;
    out.narrow = fir_lowpass(taps, 1, narrow_cutoff);
    out.envelope = fir_lowpass(taps, 1, envelope_cutoff);
    out.bandwidth = bandwidth_hz * 16;
    return out.narrow && out.envelope;
}

void compute_timing(CwModem& m) {
    if (m.timing_valid) return;
    m.tx_dot_us = 1200000 / m.tx_wpm;
    m.tx_dash_us = 3 * m.tx_dot_us;
    m.dot_samples = 8000 * m.tx_dot_us / 1000000;
    m.rx_wpm = 1200000 / std::max(m.threshold_us / 2, 1);
    if (m.rx_wpm < 5) {
        m.rx_wpm = 5;
        m.threshold_us = 480000;
    } else if (m.rx_wpm > 60) {
        m.rx_wpm = 60;
        m.threshold_us = 40000;
    }
    m.rx_dot_us = 1200000 / m.rx_wpm;
    m.rx_dash_us = 3 * m.rx_dot_us;
    m.timing_valid = 1;
}

// ---- Receive ----------------------------------------------------------------------------------

void learn(CwModem& m, int32_t dot, int32_t dash) {
    m.dot_sum += dot - m.dot_hist[static_cast<std::size_t>(m.dot_pos)];
    m.dot_hist[static_cast<std::size_t>(m.dot_pos)] = dot;
    m.dot_pos = (m.dot_pos + 1) % kCwHistory;
    m.dash_sum += dash - m.dash_hist[static_cast<std::size_t>(m.dash_pos)];
    m.dash_hist[static_cast<std::size_t>(m.dash_pos)] = dash;
    m.dash_pos = (m.dash_pos + 1) % kCwHistory;
    const int64_t avg_dot = m.dot_sum / kCwHistory;
    const int64_t avg_dash = m.dash_sum / kCwHistory;
    m.threshold_us = static_cast<int32_t>(avg_dot + (avg_dash - avg_dot) / 2);
    m.timing_valid = 0;
    compute_timing(m);
}

void key_down(CwModem& m) {
    if (m.state == 1) return;
    if (m.state == 0) {
        m.time = 0;
        m.symbols[0] = '\0';
        m.symbol_count = 0;
    }
    m.mark_start = m.time;
    m.state = 1;
}

void key_up(CwModem& m) {
    if (m.state != 1) return;
    m.mark_end = m.time;
    const int32_t d = duration(m.mark_start, m.time);
    compute_timing(m);
    if (d <= m.min_mark_us) return;  // too short to end: the mark goes on
    const int64_t p = m.last_mark_us;
    if (p > 0) {
        if (2 * p < d && d < 4 * p) learn(m, static_cast<int32_t>(p), d);
        if (2 * int64_t{d} < p && p < 4 * int64_t{d}) learn(m, d, static_cast<int32_t>(p));
    }
    m.last_mark_us = d;
    m.symbols[static_cast<std::size_t>(m.symbol_count)] = d > m.threshold_us ? '-' : '.';
    ++m.symbol_count;
    if (m.symbol_count >= kCwMaxSymbols) {  // no character gap in sight: discard the pattern
        m.state = 0;
        m.symbol_count = 0;
        m.time = 0;
        return;
    }
    m.symbols[static_cast<std::size_t>(m.symbol_count)] = '\0';
    m.state = 2;
}

void put_text(ModemChannel& channel, std::u16string_view text) {
    for (char16_t ch : text) modem_put_rx_char(channel, ch);
}

void print_character(ModemChannel& channel, CwModem& m) {
    const std::string_view code(m.symbols.data(), static_cast<std::size_t>(m.symbol_count));
    const uint32_t pattern = morse_pattern(code);
    const std::u16string_view text = pattern != 0 ? m.morse.rx[pattern] : std::u16string_view{};
    put_text(channel, text.empty() ? u"*" : text);
}

// The gap since the last key-up: two to four dots end a character, more than four a word.
void query(ModemChannel& channel, CwModem& m) {
    if (m.state == 1) return;
    compute_timing(m);
    const int32_t gap = duration(m.mark_end, m.time);
    if (gap < 2 * m.rx_dot_us) return;
    if (gap <= 4 * m.rx_dot_us) {
        if (m.state == 2) {
            print_character(channel, m);
            m.state = 0;
            m.symbol_count = 0;
            m.space_sent = 0;
        }
        return;
    }
    if (!m.space_sent) {
        modem_put_rx_char(channel, ' ');
        m.space_sent = 1;
    }
}

int cw_rx_process(ModemChannel& channel, const int16_t* samples, int count) {
    CwModem& m = cw_of(channel);
    FirFilter& front = *m.front;
    for (int n = 0; n < count; ++n) {
        int32_t mixed[2];
        mix_down(samples[n], m.phase, mixed);
        m.phase += phase_step(channel.rx_freq);  // read per sample: retuning acts at once
        int32_t y[2];
        if (!fir_run(front, mixed[0] >> 16, mixed[1] >> 16, y)) continue;
        int32_t z[2] = {0, 0};  // written: the narrow filter does not decimate
        fir_run(*m.narrow, y[0] >> 16, y[1] >> 16, z);
        const uint32_t re = static_cast<uint32_t>(z[0] >> 16);
        const uint32_t im = static_cast<uint32_t>(z[1] >> 16);
        const int32_t e = static_cast<int32_t>(isqrt32(re * re + im * im));
        int32_t level = 0;
        fir_run_real(*m.envelope, e, level);
        cw_rx_envelope(channel, level >> 16);
    }
    return 0;
}

void cw_rx_init(ModemChannel& channel) {
    CwModem& m = cw_of(channel);
    m.state = 0;
    m.time = 0;
    m.symbol_count = 0;
    m.peak = 0;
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
    m.time += kTimeStep;
    // The envelope filter's side lobes can swing below zero after a mark; that is no signal at all.
    const uint32_t x = 32u * static_cast<uint32_t>(std::clamp(level, 0, 65535));
    m.peak = x > m.peak ? x : (511u * m.peak + x + 256u) >> 9;
    if (3 * x > 2 * m.peak && m.state != 1) key_down(m);  // above two thirds of the peak
    if (3 * x < m.peak && m.state == 1) key_up(m);        // below one third
    query(channel, m);
}

void cw_filter_rebuild(ModemChannel& channel) {
    CwModem* m = cw_modem_of(channel);
    if (!m) return;
    ReceiveFilters filters;
    if (!build_filters(channel, filters)) return;  // keeps the filters it has
    m->narrow = std::move(filters.narrow);
    m->envelope = std::move(filters.envelope);
    channel.bandwidth = filters.bandwidth;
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
    ReceiveFilters filters;
    try {
        // Everything is built into a local record first, so a failure frees it and installs nothing.
        auto m = std::make_unique<CwModem>();
        m->tx_wpm = tx_wpm_of(channel);
        m->rx_wpm = 60;
        m->min_mark_us = 10000;
        m->threshold_us = 2400000 / kMaxRxWpm[rx_speed_index(channel)];
        if (!morse_build(kMorseTable, m->morse)) return false;
        m->front = fir_create(kFrontTaps, kFrontDecimation, kCwFrontFilter, kCwFrontFilter);
        if (!m->front || !build_filters(channel, filters)) return false;
        m->narrow = std::move(filters.narrow);
        m->envelope = std::move(filters.envelope);
        m->timing_valid = 0;
        compute_timing(*m);
        m->dot_hist.fill(m->tx_dot_us);
        m->dash_hist.fill(m->tx_dash_us);
        m->dot_sum = int64_t{kCwHistory} * m->tx_dot_us;
        m->dash_sum = int64_t{kCwHistory} * m->tx_dash_us;
        m->dot_pos = 0;
        m->dash_pos = 0;
        m->last_mark_us = 0;
        m->space_sent = 1;
        channel.modem = std::move(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    channel.bandwidth = filters.bandwidth;
    channel.modem_ops = ModemOps{cw_tx_init, cw_rx_init, cw_tx_process, cw_rx_process, cw_destroy};
    return true;
}

}  // namespace vantorelle
