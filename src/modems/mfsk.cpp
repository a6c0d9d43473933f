#include "modems/mfsk.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "dsp/dft_slide.h"
#include "dsp/mix_fir.h"
#include "dsp/sine.h"
#include "modems/mfsk_varicode.h"

namespace vantorelle {

namespace {

constexpr int kFilterTaps = 127;
constexpr int kDecimation = 16;

// Convolutional code: constraint length 7, generator polynomials 109 and 79.
constexpr int kCodeK = 7;
constexpr int kCodePoly1 = 109;
constexpr int kCodePoly2 = 79;
constexpr int kViterbiDepth = 45;
// The window-end energies average over some 64 symbols: the timing needs them steady more than quick.
constexpr int kSyncShift = 6;
// AFC moves by 1/kAfcGain of the measured error per symbol, once the strongest tone's mean energy is
// kAfcMinRatio times the others'.
constexpr int64_t kAfcGain = 16;
constexpr uint32_t kAfcMinRatio = 6;
// With the squelch off, a run of symbols on one tone (a preamble) is followed before it decodes: noise
// never holds one tone this long, and until the receiver is near enough to decode, the decoder's metric
// cannot vouch for it. A squelch the operator set still holds AFC below its level.
constexpr int32_t kSteadyRun = 8;
// The tone grid averages over some 16 symbols; an end tone kGridRatio times below the place beyond the
// other end, with the other end tone as far above the place beyond it, means a whole spacing off.
constexpr int kGridShift = 4;
constexpr uint32_t kGridRatio = 3;

MfskModem& mfsk_of(ModemChannel& channel) {
    return static_cast<MfskModem&>(*channel.modem);
}

// Tone `tone` of a channel at `freq` (1/16 Hz), in 1/32 Hz: the tones are centred on the channel frequency,
// and MFSK8's 31 spacings put that centre half a 1/16 Hz unit off the grid. Clamped at 0 Hz for tone 0.
int32_t tone_half_units(const MfskModem& m, int32_t freq, int32_t tone) {
    return std::max<int32_t>(0, 2 * freq - (m.tones - 1) * m.spacing) + 2 * tone * m.spacing;
}

// Phase step of a frequency in 1/32 Hz: half the step of one 1/16 Hz unit per unit.
Phase half_unit_step(int32_t half_units) {
    return static_cast<uint32_t>(half_units) * (kPhaseStepPerUnit / 2);
}

// ---- Receive ----------------------------------------------------------------------------------

uint32_t energy(ComplexI32 v) {
    const uint32_t re = static_cast<uint32_t>(v.re);
    const uint32_t im = static_cast<uint32_t>(v.im);
    return re * re + im * im;
}

void receive_bit(ModemChannel& channel, MfskModem& m, int bit) {
    m.varicode_reg = (m.varicode_reg << 1) | static_cast<uint32_t>(bit & 1);
    if ((m.varicode_reg & 7u) != 1u) return;
    const int ch = mfsk_varicode_lookup(m.varicode_reg >> 1);
    if (ch >= 0) modem_put_rx_char(channel, ch);
    m.varicode_reg = 1;  // the 1 just received begins the next word
}

// MFSK16 keeps its code pairs aligned with the symbols, so decoder B alone runs. MFSK8 runs both
// alignments; they are compared once per data bit, after both have taken it, so exactly one bit comes
// out per data bit (a decoder compared just after its own update would win every time and both would
// print while their metrics are close).
void decode_soft_bit(ModemChannel& channel, MfskModem& m, uint8_t v) {
    m.soft_pair[0] = m.soft_pair[1];
    m.soft_pair[1] = v;
    m.pair_toggle ^= 1;
    if (m.tones == 16 && m.pair_toggle == 1) return;
    int32_t increment = 0;
    if (m.pair_toggle == 1) {
        m.bit_a = viterbi_decode(*m.decoder_a, m.soft_pair.data(), &increment);
        if (m.bit_a >= 0) m.metric_a = m.metric_a - (m.metric_a >> 5) + increment;
        return;
    }
    int bit = viterbi_decode(*m.decoder_b, m.soft_pair.data(), &increment);
    if (bit < 0) return;
    m.metric_b = m.metric_b - (m.metric_b >> 5) + increment;
    const bool use_a = m.tones != 16 && m.bit_a >= 0 && m.metric_a > m.metric_b;
    if (!use_a && m.metric_b < m.metric_a) return;  // the winner is never behind (MFSK16: below 0)
    if (use_a) {
        bit = m.bit_a;
        m.quality = std::min((m.metric_a + 40) / 80, 100);
    } else {
        m.quality = std::min((m.metric_b + 40) / 80, 100);
    }
    if (!channel.squelch_on || m.quality >= channel.squelch_level) receive_bit(channel, m, bit);
}

// The tones' energies, in the order of the other station's tones, make the symbol's soft bits.
void soft_decode_symbol(ModemChannel& channel, MfskModem& m) {
    std::array<uint32_t, 32> energies{};
    for (int32_t i = 0; i < m.tones; ++i)
        energies[static_cast<std::size_t>(i)] =
            m.energies[static_cast<std::size_t>(channel.reverse ? m.tones - 1 - i : i)];
    std::array<uint8_t, 5> soft{};
    mfsk_demap(m.demapper, energies.data(), soft.data());
    mfsk_interleave(m.rx_interleaver, soft.data());
    for (int32_t j = 0; j < m.bits; ++j) decode_soft_bit(channel, m, soft[static_cast<std::size_t>(j)]);
}

// Where in the symbol the windows should end: the strongest tone's energy, averaged per window end over
// many symbols, peaks where a window holds one whole symbol and falls off symmetrically on both sides,
// so the angle of its first harmonic is that place, to a fraction of a sample. Returns how many input
// samples the next decision should move, within half a symbol; 0 while nothing has been heard.
int32_t timing_offset(const MfskModem& m) {
    int64_t re = 0;
    int64_t im = 0;
    for (int32_t p = 0; p < m.n; ++p) {
        const int64_t a = m.sync_energy[static_cast<std::size_t>(p)];
        re += a * m.sync_turn[static_cast<std::size_t>(p)].re;
        im += a * m.sync_turn[static_cast<std::size_t>(p)].im;
    }
    while (re > INT32_MAX / 2 || re < INT32_MIN / 2 || im > INT32_MAX / 2 || im < INT32_MIN / 2) {
        re >>= 1;
        im >>= 1;
    }
    if (re == 0 && im == 0) return 0;
    const int32_t target = atan2_u16(static_cast<int32_t>(im), static_cast<int32_t>(re));  // 65536 per symbol
    const int32_t now = static_cast<int32_t>(int64_t{m.ring_index} * 65536 / m.n);
    const int32_t turn = static_cast<int16_t>(static_cast<uint16_t>(target - now));  // -32768..32767
    return static_cast<int32_t>(int64_t{turn} * m.symbol_len / 65536);
}

// Energy over the window of the bin whose coefficients are `c`, oldest sample first.
uint32_t window_energy(const MfskModem& m, const ComplexI32* c) {
    uint32_t re = 0;
    uint32_t im = 0;
    int32_t p = m.ring_index + 1 == m.n ? 0 : m.ring_index + 1;
    for (int32_t j = 0; j < m.n; ++j) {
        const ComplexI32 x = m.ring[static_cast<std::size_t>(p)];
        const uint32_t xr = static_cast<uint32_t>(x.re);
        const uint32_t xi = static_cast<uint32_t>(x.im);
        const uint32_t cr = static_cast<uint32_t>(c[j].re);
        const uint32_t ci = static_cast<uint32_t>(c[j].im);
        re += xr * cr - ci * xi;
        im += xr * ci + xi * cr;
        if (++p == m.n) p = 0;
    }
    return energy(
        ComplexI32{static_cast<int32_t>(re + 0x7FFFu) >> 16, static_cast<int32_t>(im + 0x7FFFu) >> 16});
}

// Magnitude of half-bin h (h − ½ + bin offset) over the window.
int64_t half_bin_magnitude(const MfskModem& m, int32_t h) {
    return isqrt32(window_energy(m, m.half_coefs.data() + static_cast<std::ptrdiff_t>(h) * m.n));
}

// Where the signal's tones sit against ours: the mean energy of the lowest and highest tone and of the
// places a spacing beyond them. A signal a whole spacing off leaves one end tone empty and fills the
// place past the other end, which the half-spacing measure cannot tell from a signal on its tones; AFC
// then moves a whole spacing. A signal that far off decodes to nothing, so the squelch cannot gate this.
void track_tone_grid(ModemChannel& channel, MfskModem& m) {
    uint64_t total = 0;
    for (int32_t t = 0; t < m.tones; ++t) total += m.energies[static_cast<std::size_t>(t)];
    const std::array<uint32_t, 5> now = {window_energy(m, m.edge_coefs.data()), m.energies[0],
                                         m.energies[static_cast<std::size_t>(m.tones - 1)],
                                         window_energy(m, m.edge_coefs.data() + m.n),
                                         static_cast<uint32_t>(total / static_cast<uint64_t>(m.tones))};
    for (std::size_t i = 0; i < now.size(); ++i)
        m.grid[i] = static_cast<uint32_t>(int64_t{m.grid[i]} + ((int64_t{now[i]} - m.grid[i]) >> kGridShift));
    // Only a signal that sits on a grid of tones can be a whole spacing off.
    if (++m.grid_symbols < 2 << kGridShift || 5 * uint64_t{m.between_tones} > 3 * uint64_t{m.on_tone}) return;
    // A place beyond the tones holds a tone sent, not a neighbour's leak, when it carries half what a tone
    // does.
    const auto sent_beyond = [&](std::size_t beyond, std::size_t far_end, std::size_t near_end,
                                 std::size_t other) {
        return 2 * uint64_t{m.grid[beyond]} > m.grid[4] &&
               m.grid[beyond] > uint64_t{kGridRatio} * m.grid[far_end] &&
               m.grid[near_end] > uint64_t{kGridRatio} * m.grid[other];
    };
    int32_t move = 0;
    if (sent_beyond(3, 1, 2, 0)) move = 1;
    if (sent_beyond(0, 2, 1, 3)) move = -1;
    if (move == 0) return;
    afc_retune(channel, channel.rx_freq + move * m.spacing);
    m.grid = {};
    m.grid_symbols = 0;
}

// The chosen tone half a spacing up against half a spacing down: a tone δ spacings above its place gives
// magnitudes in the ratio (½ + δ) : (½ − δ), so δ = (up − down) / 2 (up + down) for |δ| < ½; 1/65536
// spacing. The chosen tone's energy and the stronger half-spacing neighbour's are averaged too: on our
// tones the tone holds about 2.5 times its neighbour, a third of a spacing off the neighbour holds more,
// and noise, which biases δ toward 0, cannot make that ratio.
int64_t measure_offset(MfskModem& m) {
    const int64_t up = half_bin_magnitude(m, m.cur_tone + 1);
    const int64_t down = half_bin_magnitude(m, m.cur_tone);
    const int64_t between = std::max(up, down);
    const auto follow = [](uint32_t& mean, uint32_t x) {
        mean = static_cast<uint32_t>(int64_t{mean} + ((int64_t{x} - mean) >> kGridShift));
    };
    follow(m.on_tone, m.energies[static_cast<std::size_t>(m.cur_tone)]);
    follow(m.between_tones, static_cast<uint32_t>(between * between));
    return up + down == 0 ? 0 : (up - down) * 65536 / (2 * (up + down));
}

// A fraction of the offset moves the receiver each symbol; what is below 1/16 Hz is carried to the next.
void track_frequency(ModemChannel& channel, MfskModem& m, int64_t delta) {
    m.afc_residual += delta * m.spacing / kAfcGain;
    const int64_t step = m.afc_residual / 65536;
    m.afc_residual -= step * 65536;
    if (step != 0) afc_retune(channel, channel.rx_freq + static_cast<int32_t>(step));
}

// A tone stands out of the noise: on silence or noise alone the strongest of the tones is only a few
// times the mean of the others, and AFC must not follow that.
bool signal_present(const MfskModem& m) {
    return m.demapper.noise > 0 && m.demapper.peak > uint64_t{kAfcMinRatio} * m.demapper.noise;
}

void decide_symbol(ModemChannel& channel, MfskModem& m) {
    m.timing += m.symbol_len + timing_offset(m);
    int32_t best = 0;
    for (int32_t t = 1; t < m.tones; ++t)
        if (m.energies[static_cast<std::size_t>(t)] > m.energies[static_cast<std::size_t>(best)]) best = t;
    m.steady_symbols = best == m.cur_tone ? m.steady_symbols + 1 : 0;
    m.cur_tone = best;

    soft_decode_symbol(channel, m);
    // The squelch level gates the AFC even while the squelch itself is off.
    if (channel.afc && signal_present(m)) {
        const int64_t delta = measure_offset(m);
        if (m.quality >= channel.squelch_level || (!channel.squelch_on && m.steady_symbols >= kSteadyRun))
            track_frequency(channel, m, delta);
        track_tone_grid(channel, m);
    }
}

// One decimated sample: every tone's DFT over the last N samples slides on by it (the coefficient of a
// ring place is the same for the sample leaving and the one arriving, so one product per tone does, and
// integer sums never drift), and the strongest tone's energy joins the average of this window end.
void slide(MfskModem& m, ComplexI32 x) {
    const std::size_t j = static_cast<std::size_t>(m.ring_index);
    const uint32_t dr = static_cast<uint32_t>(x.re - m.ring[j].re);
    const uint32_t di = static_cast<uint32_t>(x.im - m.ring[j].im);
    m.ring[j] = x;
    const std::size_t at = j * static_cast<std::size_t>(m.tones);
    const uint32_t strongest = dft_slide(m.sums_re.data(), m.sums_im.data(), m.energies.data(),
                                         m.place_re.data() + at, m.place_im.data() + at, m.tones, dr, di);
    uint32_t& avg = m.sync_energy[j];
    avg = static_cast<uint32_t>(int64_t{avg} + ((int64_t{strongest} - avg) >> kSyncShift));
}

int mfsk_rx_process(ModemChannel& channel, const int16_t* samples, int count) {
    MfskModem& m = mfsk_of(channel);
    // Read after every filter output: AFC and retuning act from the next sample. Tone t lands on DFT
    // bin t + bin offset.
    const auto step = [&] { return half_unit_step(tone_half_units(m, channel.rx_freq, -m.bin_offset)); };
    const auto output = [&](const int32_t out[2]) {
        // Half the filter's output: a full-scale signal in noise would otherwise be clipped here.
        const auto scale = [](int32_t v) {
            return std::clamp(static_cast<int32_t>(static_cast<uint32_t>(v) + 4095u) >> 13, -16383, 16383);
        };
        slide(m, ComplexI32{scale(out[0]), scale(out[1])});
        m.timing -= kDecimation;
        if (m.timing <= 0) decide_symbol(channel, m);
        if (++m.ring_index == m.n) m.ring_index = 0;
    };
    m.phase = mix_fir_block(*m.filter16, samples, count, m.phase, 0x3FFF, 15, step, output);
    return 0;
}

void mfsk_rx_init(ModemChannel& channel) {
    MfskModem& m = mfsk_of(channel);
    m.timing = 0;
    m.pair_toggle = 0;
    m.metric_a = 0;
    m.metric_b = 0;
}

// ---- Transmit ---------------------------------------------------------------------------------

void send_symbol(ModemChannel& channel, MfskModem& m, uint32_t v) {
    const uint32_t s = v & static_cast<uint32_t>(m.tones - 1);
    uint32_t t = s;  // inverse Gray code: each bit is the XOR of itself and every higher bit
    t ^= t >> 1;
    t ^= t >> 2;
    t ^= t >> 4;
    int32_t tone = static_cast<int32_t>(t & 0xFFu);
    if (channel.reverse) tone = m.tones - 1 - tone;
    ModemSound& snd = *channel.context.sound;
    ModemSignalling* trx = channel.context.trx;
    if (modem_line_code(channel) != kLineCodeNone) {
        trx->send_symbol(tone, m.symbol_len);
        return;
    }
    const Phase step = half_unit_step(tone_half_units(m, channel.tx_freq, tone));
    int16_t* out = snd.tx_buffer.data();
    Phase phase = m.phase;
    for (int32_t i = 0; i < m.symbol_len; ++i) {
        out[i] = static_cast<int16_t>(sine_q15(phase) >> 1);
        phase += step;
    }
    m.phase = phase;
    snd.write_scaled(out, m.symbol_len);
}

void send_bit(ModemChannel& channel, MfskModem& m, int bit) {
    const int c = conv_encode(*m.encoder, bit);
    for (int k = 0; k < 2; ++k) {
        m.tx_symbol = (m.tx_symbol << 1) | static_cast<uint32_t>((c >> k) & 1);
        if (++m.tx_bit_count < m.bits) continue;
        std::array<uint8_t, 5> group{};
        for (int32_t i = 0; i < m.bits; ++i)
            group[static_cast<std::size_t>(i)] = static_cast<uint8_t>((m.tx_symbol >> (m.bits - 1 - i)) & 1u);
        mfsk_interleave(m.tx_interleaver, group.data());
        uint32_t symbol = 0;
        for (int32_t i = 0; i < m.bits; ++i) symbol = (symbol << 1) | group[static_cast<std::size_t>(i)];
        send_symbol(channel, m, symbol);
        m.tx_symbol = 0;
        m.tx_bit_count = 0;
    }
}

void send_zeros(ModemChannel& channel, MfskModem& m, int count) {
    for (int i = 0; i < count; ++i) send_bit(channel, m, 0);
}

void send_char(ModemChannel& channel, MfskModem& m, int ch) {
    ch &= 0xFF;
    for (const char* bit = mfsk_varicode_bits(ch); *bit != '\0'; ++bit) send_bit(channel, m, *bit == '1');
    modem_echo_tx_char(channel, ch);
}

// NUL, then a lone 1 and enough 0s that the receiver's word register empties.
void send_idle(ModemChannel& channel, MfskModem& m) {
    send_char(channel, m, 0);
    send_bit(channel, m, 1);
    send_zeros(channel, m, 32);
}

int mfsk_tx_process(ModemChannel& channel) {
    MfskModem& m = mfsk_of(channel);
    switch (m.tx_state) {
        case 0:
            send_zeros(channel, m, 32);
            m.tx_state = 1;
            return 0;
        case 1:
            send_char(channel, m, 13);
            send_char(channel, m, 2);
            send_char(channel, m, 13);
            m.tx_state = 2;
            return 0;
        case 2: {
            const int c = modem_get_tx_char(channel);
            if (c >= 0) {
                send_char(channel, m, c);
            } else {
                send_idle(channel, m);
            }
            if (channel.stop_request) m.tx_state = 3;
            return 0;
        }
        case 3: {
            const int c = modem_get_tx_char(channel);
            if (c >= 0) {
                send_char(channel, m, c);
                return 0;
            }
            send_char(channel, m, 13);
            send_char(channel, m, 4);
            send_char(channel, m, 13);
            m.tx_state = 4;
            return 0;
        }
        case 4:
            send_bit(channel, m, 1);
            send_zeros(channel, m, 31);
            m.tx_state = 5;
            return 0;
        case 5:
        case 6:
            send_zeros(channel, m, 32);
            ++m.tx_state;
            return 0;
        case 7:
            send_zeros(channel, m, 12);
            m.tx_bit_count = 0;  // an unfinished symbol is dropped
            m.tx_state = 8;
            return 0;
        default:
            return -1;
    }
}

void mfsk_tx_init(ModemChannel& channel) {
    MfskModem& m = mfsk_of(channel);
    m.tx_state = 0;
    m.tx_bit_count = 0;
    m.tx_symbol = 0;
    m.phase = 0;
    conv_encoder_reset(*m.encoder);
    std::fill(m.tx_interleaver.table.begin(), m.tx_interleaver.table.end(), uint8_t{0});
    ModemSignalling* trx = channel.context.trx;
    if (modem_line_code(channel) != kLineCodeNone)
        trx->announce_tones(tone_half_units(m, channel.tx_freq, 0) / 2, m.spacing);
}

void mfsk_destroy(ModemChannel& channel) {
    channel.modem_ops = ModemOps{};
    channel.modem.reset();
}

}  // namespace

MfskInterleaver mfsk_interleaver(int32_t size, int32_t stages, int32_t direction) {
    MfskInterleaver il;
    il.size = size;
    il.stages = stages;
    il.direction = direction;
    il.table.assign(static_cast<std::size_t>(stages * size * size), 0);
    return il;
}

void mfsk_interleave(MfskInterleaver& il, uint8_t* group) {
    const int32_t size = il.size;
    for (int32_t k = 0; k < il.stages; ++k) {
        uint8_t* stage = il.table.data() + static_cast<std::ptrdiff_t>(k) * size * size;
        for (int32_t i = 0; i < size; ++i) {
            uint8_t* row = stage + static_cast<std::ptrdiff_t>(i) * size;
            std::copy(row + 1, row + size, row);
            row[size - 1] = group[i];
            group[i] = row[il.direction == 0 ? size - 1 - i : i];
        }
    }
}

bool mfsk_create(ModemChannel& channel) {
    int32_t symbol_len;
    int32_t bits;
    int32_t bin_offset;
    int32_t stages;
    switch (channel.mode) {
        case kModeMfsk16:
            symbol_len = 512;
            bits = 4;
            bin_offset = -7;
            stages = 10;
            break;
        case kModeMfsk8:
            symbol_len = 1024;
            bits = 5;
            // Tones centred in the passband: with tone 0 on bin 8 the low-pass would cut the upper tones.
            bin_offset = -16;
            stages = 5;
            break;
        default:
            return false;
    }
    const int32_t tones = 1 << bits;
    const int32_t spacing = 128000 / symbol_len;
    const int32_t n = symbol_len / kDecimation;
    try {
        // Everything is built into a local record first, so a failure frees it and installs nothing.
        auto m = std::make_unique<MfskModem>();
        m->symbol_len = symbol_len;
        m->bits = bits;
        m->tones = tones;
        m->bin_offset = bin_offset;
        m->spacing = spacing;
        m->n = n;
        m->ring.assign(static_cast<std::size_t>(n), ComplexI32{0, 0});
        m->sync_energy.assign(static_cast<std::size_t>(n), 0);
        m->sync_turn.resize(static_cast<std::size_t>(n));
        for (int32_t p = 0; p < n; ++p) {
            const double angle = 2.0 * std::numbers::pi * p / n;
            m->sync_turn[static_cast<std::size_t>(p)] =
                ComplexI32{static_cast<int32_t>(std::lround(16384 * std::cos(angle))),
                           static_cast<int32_t>(std::lround(16384 * std::sin(angle)))};
        }
        m->encoder = conv_encoder_create(kCodeK, kCodePoly1, kCodePoly2);
        m->decoder_a = viterbi_create(kCodeK, kCodePoly1, kCodePoly2);
        m->decoder_b = viterbi_create(kCodeK, kCodePoly1, kCodePoly2);
        if (!m->encoder || !m->decoder_a || !m->decoder_b) return false;
        for (ViterbiDecoder* d : {m->decoder_a.get(), m->decoder_b.get()}) {
            viterbi_set_depth(*d, kViterbiDepth);
            viterbi_set_chunk(*d, 1);
        }
        m->tx_interleaver = mfsk_interleaver(bits, stages, 0);
        m->rx_interleaver = mfsk_interleaver(bits, stages, 1);
        m->demapper = mfsk_demapper(bits);
        // 0.9 × (span of the tone centres in Hz + 1) / 8000, rounded to single precision.
        const double cutoff = 0.0001125 * (spacing / 16.0 * (tones - 1) + 1.0);
        m->filter = fir_lowpass(kFilterTaps, kDecimation, static_cast<double>(static_cast<float>(cutoff)));
        if (!m->filter) return false;
        m->filter16 = fir16_from(*m->filter);
        if (!m->filter16) return false;

        std::vector<double> re(static_cast<std::size_t>(tones * n));
        std::vector<double> im(re.size());
        double max_sum = 0.0;
        for (int32_t t = 0; t < tones; ++t) {
            const int32_t k = t + bin_offset;
            double sum_re = 0.0;
            double sum_im = 0.0;
            for (int32_t j = 0; j < n; ++j) {
                const double angle = static_cast<double>(j) * k * (-2.0 * std::numbers::pi) / n;
                const std::size_t at = static_cast<std::size_t>(t * n + j);
                re[at] = std::cos(angle);
                im[at] = std::sin(angle);
                sum_re += std::fabs(re[at]);
                sum_im += std::fabs(im[at]);
            }
            max_sum = std::max({max_sum, sum_re, sum_im});
        }
        const auto quantise = [max_sum](double c) {
            const double v = c * 32767.0 / max_sum;
            const double r = v > 0 ? std::floor(v + 0.5) : std::floor(v - 0.5);
            return static_cast<int32_t>(std::clamp(r, -32767.0, 32767.0));
        };
        m->coefs.resize(re.size());
        for (std::size_t i = 0; i < re.size(); ++i)
            m->coefs[i] = ComplexI32{quantise(re[i]), quantise(im[i])};
        m->place_re.resize(re.size());
        m->place_im.resize(re.size());
        for (int32_t t = 0; t < tones; ++t)
            for (int32_t j = 0; j < n; ++j) {
                const ComplexI32 c = m->coefs[static_cast<std::size_t>(t * n + j)];
                m->place_re[static_cast<std::size_t>(j * tones + t)] = c.re;
                m->place_im[static_cast<std::size_t>(j * tones + t)] = c.im;
            }
        // Half a bin below each tone and above the last, scaled as the tones.
        m->half_coefs.resize(static_cast<std::size_t>((tones + 1) * n));
        for (int32_t h = 0; h <= tones; ++h) {
            const double k = h - 0.5 + bin_offset;
            for (int32_t j = 0; j < n; ++j) {
                const double angle = static_cast<double>(j) * k * (-2.0 * std::numbers::pi) / n;
                m->half_coefs[static_cast<std::size_t>(h * n + j)] =
                    ComplexI32{quantise(std::cos(angle)), quantise(std::sin(angle))};
            }
        }
        // A spacing below the lowest tone and above the highest.
        m->edge_coefs.resize(static_cast<std::size_t>(2 * n));
        for (int32_t side = 0; side < 2; ++side) {
            const int32_t k = side == 0 ? bin_offset - 1 : bin_offset + tones;
            for (int32_t j = 0; j < n; ++j) {
                const double angle = static_cast<double>(j) * k * (-2.0 * std::numbers::pi) / n;
                m->edge_coefs[static_cast<std::size_t>(side * n + j)] =
                    ComplexI32{quantise(std::cos(angle)), quantise(std::sin(angle))};
            }
        }
        channel.modem = std::move(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    channel.bandwidth = spacing * (tones - 1);
    channel.modem_ops = ModemOps{mfsk_tx_init, mfsk_rx_init, mfsk_tx_process, mfsk_rx_process, mfsk_destroy};
    return true;
}

}  // namespace vantorelle
