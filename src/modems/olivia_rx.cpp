#include "modems/olivia_rx.h"

#include <algorithm>
#include <limits>
#include <new>

#include "dsp/fft.h"
#include "dsp/fir.h"
#include "dsp/intmath.h"

namespace vantorelle {

namespace {

constexpr int32_t kOutputCapacity = 1024;

// How many block periods before the newest the printed decode lies. 0 prints the block that has just
// ended, so the first characters appear one and a half block periods after the signal starts; the
// integration still decides which trial is printed.
constexpr int32_t kPrintAge = 0;

int32_t log2_of(int32_t v) {
    int32_t n = 0;
    while ((1 << (n + 1)) <= v) ++n;
    return n;
}

// Walsh–Hadamard transform in place, butterflies (y + x, y − x) from span 1 up.
template <int32_t S>
void walsh_forward(int32_t* w) {
    for (int32_t h = 1; h < S; h *= 2) {
        for (int32_t g = 0; g < S; g += 2 * h) {
            for (int32_t k = 0; k < h; ++k) {
                const int32_t x = w[g + k];
                const int32_t y = w[g + h + k];
                w[g + k] = y + x;
                w[g + h + k] = y - x;
            }
        }
    }
}

// One character of a block: descrambled soft bits, transform, the strongest coefficient.
template <int32_t S>
void decode_character(OliviaReceiver& rx, OliviaDecoder& d, int32_t c) {
    const int16_t* base = d.soft.data() + d.position;
    const int16_t* gather = rx.gather.data() + static_cast<std::ptrdiff_t>(c) * S;
    const int32_t* signs = rx.signs.data() + static_cast<std::ptrdiff_t>(c) * S;
    int32_t* w = rx.work.data();
    for (int32_t i = 0; i < S; ++i) w[i] = (base[gather[i]] ^ signs[i]) - signs[i];
    walsh_forward<S>(w);
    const int32_t shift = rx.params.char_bits;
    int32_t energy = 0;
    int32_t best = 0;
    int32_t winner = 0;
    for (int32_t i = 0; i < S; ++i) {
        const int32_t g = w[i] >> shift;
        energy += (g * g) >> (shift - 1);
        const int32_t a = g < 0 ? -g : g;
        if (a > best) {
            best = a;
            winner = i;
        }
    }
    const int32_t g = w[winner] >> shift;
    const int32_t ch = g < 0 ? winner + S : winner;
    d.noise += energy - ((g * g) >> (shift - 1));
    d.signal += best;
    d.packed |= static_cast<uint64_t>(ch) << (8 * c);
}

// The soft bits of one symbol from the tone energies of one trial (tone t at energy index 2t):
// each bit weighs the energy of the tones whose symbol value has it clear against those that have it
// set, over the total, in Q15.
void soft_symbol(const OliviaReceiver& rx, const int32_t* energy, int16_t* out) {
    const int32_t bits = rx.params.bits;
    int32_t acc[kOliviaMaxBits] = {};
    int32_t total = 0;
    for (int32_t t = 0; t < rx.params.tones; ++t) {
        int32_t v = t;  // inverse Gray code: each bit the XOR of itself and every higher bit
        v ^= v >> 1;
        v ^= v >> 2;
        v ^= v >> 4;
        const int32_t e = energy[2 * t] >> bits;
        for (int32_t b = 0; b < bits; ++b) acc[b] += ((v >> b) & 1) ? -e : e;
        total += e;
    }
    if (total == 0) {
        for (int32_t b = 0; b < bits; ++b) out[b] = 0;
        return;
    }
    int32_t t = total;
    int32_t sh = 15;
    while (t >= 65536) {
        t >>= 1;
        --sh;
    }
    while ((t & 0x8000) == 0) {
        t <<= 1;
        ++sh;
    }
    for (int32_t b = 0; b < bits; ++b) {
        const int64_t q = (static_cast<int64_t>(acc[b]) << sh) / t;
        out[b] = static_cast<int16_t>(std::clamp<int64_t>(q, -32768, 32767));
    }
}

void put_decoded(OliviaReceiver& rx, uint64_t packed, int32_t& shift) {
    for (int32_t c = 0; c < rx.params.bits; ++c) {
        const int32_t v = static_cast<int32_t>((packed >> (8 * c)) & 0x7F);
        int32_t ch = v;
        if (rx.params.mode == kModeContestia) {
            ch = contestia_decode(v);
        } else if (rx.params.mode == kModeRttym) {
            ch = rttym_decode(shift, v);
        }
        if (ch >= 0) byte_queue_put(rx.output, static_cast<uint8_t>(ch));
    }
}

// All trials of one time phase on the current slice, then the choice of the best and its printing.
void process_trials(OliviaReceiver& rx, int32_t phase, const int32_t* energy, int32_t& shift) {
    const int32_t f_count = rx.offsets;
    const int32_t s = rx.slice;
    const int32_t bits = rx.params.bits;
    const int32_t ring = bits * rx.params.symbols;
    uint64_t* record = rx.decodes.data() +
                       (static_cast<std::ptrdiff_t>(s) * rx.integration + rx.integration_index[s]) * f_count;
    int32_t max_sum = 0;
    int32_t max_f = 0;
    for (int32_t f = 0; f < f_count; ++f) {
        OliviaDecoder& d = rx.decoders[static_cast<std::size_t>(phase * f_count + f)];
        int16_t soft[kOliviaMaxBits];
        soft_symbol(rx, energy + f, soft);
        for (int32_t b = 0; b < bits; ++b) {
            d.soft[static_cast<std::size_t>(d.position + b)] = soft[b];
            d.soft[static_cast<std::size_t>(d.position + ring + b)] = soft[b];
        }
        d.position += bits;
        if (d.position == ring) d.position = 0;
        olivia_rx_decode_block(rx, d);
        record[f] = d.packed;
        const std::size_t at = static_cast<std::size_t>(s * f_count + f);
        moving_sum_add(rx.noise_sums[at], d.noise);
        moving_sum_add(rx.signal_sums[at], d.signal);
        if (rx.signal_sums[at].sum > max_sum) {
            max_sum = rx.signal_sums[at].sum;
            max_f = f;
        }
    }
    rx.integration_index[s] = (rx.integration_index[s] + 1) % rx.integration;

    if (s == rx.best_slice) {
        rx.best_signal = max_sum;
        rx.best_offset = max_f;
    } else if (max_sum > rx.best_signal) {
        rx.best_slice = s;
        rx.best_signal = max_sum;
        rx.best_offset = max_f;
    }

    const int32_t t = rx.slices;
    if (((s - rx.best_slice) % t + t) % t != t / 2) return;
    const int32_t n = rx.noise_sums[static_cast<std::size_t>(rx.best_slice * f_count + rx.best_offset)].sum;
    int32_t h = n > 0 ? static_cast<int32_t>(isqrt32(static_cast<uint32_t>(n))) : 0;
    if (h < 1) h = 1;
    if (rx.best_signal / h < rx.threshold) return;
    const int32_t i = rx.integration;
    const int32_t age = ((rx.integration_index[rx.best_slice] - 1 - kPrintAge) % i + i) % i;
    const uint64_t packed =
        rx.decodes[(static_cast<std::size_t>(rx.best_slice) * i + age) * f_count + rx.best_offset];
    put_decoded(rx, packed, shift);
}

// L samples of the ring, oldest first, through the window.
void fill_frame(const OliviaReceiver& rx, int16_t* frame) {
    const int32_t len = rx.params.symbol_len;
    const int32_t mask = len - 1;
    for (int32_t j = 0; j < len; ++j) {
        const int32_t x = rx.ring[static_cast<std::size_t>((rx.ring_position + j) & mask)];
        frame[j] = static_cast<int16_t>((x * rx.window[static_cast<std::size_t>(j)]) >> 15);
    }
}

void ring_write(OliviaReceiver& rx, const int16_t* samples, int32_t count) {
    const int32_t mask = rx.params.symbol_len - 1;
    for (int32_t i = 0; i < count; ++i) {
        rx.ring[static_cast<std::size_t>(rx.ring_position)] = samples[i];
        rx.ring_position = (rx.ring_position + 1) & mask;
    }
}

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
}

// One symbol separation (L/2 samples): two frames a quarter symbol apart through one complex FFT,
// their tone energies, and the trials of both time phases.
void spectrum_step(OliviaReceiver& rx, const int16_t* samples, int32_t& shift) {
    const int32_t len = rx.params.symbol_len;
    const int32_t quarter = len / 4;
    const int32_t mask = len - 1;
    int16_t* re = rx.frame_a.data();
    int16_t* im = rx.frame_b.data();
    ring_write(rx, samples, quarter);
    fill_frame(rx, re);
    ring_write(rx, samples + quarter, quarter);
    fill_frame(rx, im);
    fft_q15(re, im, log2_of(len));
    const int32_t k_count = rx.bins;
    for (int32_t j = 0; j < k_count; ++j) {
        // The bin is kept inside the transform whatever the channel frequency.
        const int32_t k = (rx.first_carrier - rx.margin + j) & mask;
        const int32_t km = (len - k) & mask;
        const int32_t out = rx.reverse ? k_count - 1 - j : j;
        const int64_t ra = re[k], ia = im[k], rb = re[km], ib = im[km];
        rx.energy_a[static_cast<std::size_t>(out)] = saturate((ia - ib) * (ia - ib) + (ra + rb) * (ra + rb));
        rx.energy_b[static_cast<std::size_t>(out)] = saturate((rb - ra) * (rb - ra) + (ia + ib) * (ia + ib));
    }
    process_trials(rx, 0, rx.energy_a.data(), shift);
    ++rx.slice;
    process_trials(rx, 1, rx.energy_b.data(), shift);
    ++rx.slice;
    if (rx.slice >= rx.slices) rx.slice = 0;
}

}  // namespace

void olivia_rx_decode_block(OliviaReceiver& rx, OliviaDecoder& d) {
    d.signal = 0;
    d.noise = 0;
    d.packed = 0;
    for (int32_t c = 0; c < rx.params.bits; ++c) {
        switch (rx.params.symbols) {
            case 16:
                decode_character<16>(rx, d, c);
                break;
            case 32:
                decode_character<32>(rx, d, c);
                break;
            default:
                decode_character<64>(rx, d, c);
                break;
        }
    }
}

std::unique_ptr<OliviaReceiver> olivia_rx_create(const OliviaParams& params, int32_t sync_margin,
                                                 int32_t integration, int32_t threshold) {
    try {
        auto rx = std::make_unique<OliviaReceiver>();
        const int32_t len = params.symbol_len;
        const int32_t s = params.symbols;
        const int32_t b = params.bits;
        rx->params = params;
        rx->margin = sync_margin;
        rx->integration = integration;
        rx->offsets = 2 * sync_margin + 1;
        rx->slices = 2 * s;
        rx->bins = 2 * (params.tones + sync_margin) - 1;
        rx->threshold = threshold;

        const std::vector<double> shape = olivia_shape(len);
        const std::vector<int32_t> window = coef_to_q15(shape.data(), len);
        if (window.size() != static_cast<std::size_t>(len)) return nullptr;
        rx->window.assign(window.begin(), window.end());
        rx->ring.assign(static_cast<std::size_t>(len), 0);
        rx->piece.assign(static_cast<std::size_t>(len / 2), 0);
        rx->frame_a.assign(static_cast<std::size_t>(len), 0);
        rx->frame_b.assign(static_cast<std::size_t>(len), 0);
        rx->energy_a.assign(static_cast<std::size_t>(rx->bins), 0);
        rx->energy_b.assign(static_cast<std::size_t>(rx->bins), 0);

        rx->decoders.resize(static_cast<std::size_t>(2 * rx->offsets));
        for (OliviaDecoder& d : rx->decoders) d.soft.assign(static_cast<std::size_t>(2 * b * s), 0);
        const auto cells = static_cast<std::size_t>(rx->slices * rx->offsets);
        rx->noise_sums.assign(cells, MovingSum{});
        rx->signal_sums.assign(cells, MovingSum{});
        rx->integration_index.assign(static_cast<std::size_t>(rx->slices), 0);
        rx->decodes.assign(cells * static_cast<std::size_t>(integration), 0);

        rx->gather.resize(static_cast<std::size_t>(b * s));
        rx->signs.resize(static_cast<std::size_t>(b * s));
        for (int32_t c = 0; c < b; ++c) {
            int32_t m = (c * params.scramble_step) & (s - 1);
            int32_t bit = c;
            for (int32_t i = 0; i < s; ++i) {
                const auto at = static_cast<std::size_t>(c * s + i);
                rx->gather[at] = static_cast<int16_t>(i * b + bit);
                rx->signs[at] = ((params.scramble >> m) & 1u) ? -1 : 0;
                m = (m + 1) & (s - 1);
                bit = (bit + 1) % b;
            }
        }
        rx->work.assign(static_cast<std::size_t>(s), 0);
        byte_queue_init(rx->output, kOutputCapacity);
        return rx;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void olivia_rx_reset(OliviaReceiver& rx) {
    rx.piece_count = 0;
    for (OliviaDecoder& d : rx.decoders) {
        std::fill(d.soft.begin(), d.soft.end(), int16_t{0});
        d.position = 0;
        d.signal = 0;
        d.noise = 0;
        d.packed = 0;
    }
    std::fill(rx.decodes.begin(), rx.decodes.end(), uint64_t{0});
    std::fill(rx.noise_sums.begin(), rx.noise_sums.end(), MovingSum{});
    std::fill(rx.signal_sums.begin(), rx.signal_sums.end(), MovingSum{});
    rx.slice = 0;
    rx.best_signal = 0;
    rx.best_slice = 0;
    rx.best_offset = 0;
    byte_queue_clear(rx.output);
}

void olivia_rx_set(OliviaReceiver& rx, int32_t threshold, int32_t rx_freq, bool reverse) {
    rx.threshold = threshold;
    rx.reverse = reverse;
    const int32_t len = rx.params.symbol_len;
    const int64_t scaled = (static_cast<int64_t>(rx_freq) - rx.params.bandwidth * 8) * (len >> 4) / 500;
    const int64_t first = (scaled >> 4) + 1;
    rx.first_carrier = static_cast<int32_t>(std::clamp<int64_t>(first, rx.margin, len));
}

void olivia_rx_feed(OliviaReceiver& rx, const int16_t* samples, int count, int32_t& shift) {
    const int32_t half = rx.params.symbol_len / 2;
    for (int i = 0; i < count;) {
        const int32_t n = std::min<int32_t>(half - rx.piece_count, count - i);
        std::copy(samples + i, samples + i + n, rx.piece.begin() + rx.piece_count);
        rx.piece_count += n;
        i += n;
        if (rx.piece_count < half) break;
        rx.piece_count = 0;
        spectrum_step(rx, rx.piece.data(), shift);
    }
}

}  // namespace vantorelle
