/*
 * Sends and receives OLIVIA, CONTESTIA and RTTYM, which share one block code and differ in
 * alphabet, block length and scrambling. olivia_create derives the parameters, builds transmitter
 * and receiver and installs the entry points. In transmit, each olivia_tx_process call takes at
 * most one character into the input queue, starts a block when the last one has gone out, adds one
 * symbol to an overlap ring and writes half a symbol of samples. In receive, samples go to the
 * receiver and its decoded characters are passed on to the channel.
 */
#include "modems/olivia.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "dsp/fir.h"
#include "modems/olivia_rx.h"

namespace vantorelle {

namespace {

constexpr int32_t kInputCapacity = 1024;
constexpr int32_t kEchoCapacity = 256;
constexpr uint64_t kOliviaScramble = 0xE257E6D0291574ECull;  // the published Olivia scrambling code
constexpr uint64_t kShortScramble = 0xEDB88320ull;           // bit-reversed CRC-32 polynomial
constexpr int32_t kRttymNothing = 183;  // table entry of the two shift codes, never printed
constexpr int32_t kFullStop = 46;

struct SubmodeShape {
    int32_t submode;
    int32_t tones;
    int32_t bandwidth;  // Hz
};

constexpr SubmodeShape kSubmodes[] = {
    {kOlivia4x250, 4, 250}, {kOlivia4x500, 4, 500}, {kOlivia16x500, 16, 500},   {kOlivia16x1000, 16, 1000},
    {kOlivia8x250, 8, 250}, {kOlivia8x500, 8, 500}, {kOlivia32x1000, 32, 1000},
};

// RTTYM's 5-bit alphabet: letters and figures column of each code.
constexpr int16_t kRttymLettersColumn[32] = {
    kRttymNothing, 'T', '\r', 'O', ' ', 'H', 'N', 'M', '\n', 'L', 'R', 'G',           'I', 'P', 'C', 'V',
    'E',           'Z', 'D',  'B', 'S', 'Y', 'F', 'X', 'A',  'W', 'J', kRttymNothing, 'U', 'Q', 'K', 0,
};
// Both columns hold the same character at codes 2, 4 and 8 (carriage return, space, line feed), so
// these need no particular shift.
constexpr int16_t kRttymFiguresColumn[32] = {
    kRttymNothing, '5', '\r', '9', ' ',  '#', ',', '.', '\n', ')', '4', '&',           '8', '0', ':', '=',
    '3',           '+', '$',  '?', '\'', '6', '!', '/', '-',  '2', '@', kRttymNothing, '7', '1', '(', 0,
};
constexpr int32_t kRttymLtrs = 0;
constexpr int32_t kRttymSpace = 4;
constexpr int32_t kRttymFigs = 27;

// Rounds down: 4 gives 2 and 7 also gives 2.
int32_t log2_of(int32_t v) {
    int32_t n = 0;
    while ((1 << (n + 1)) <= v) ++n;
    return n;
}

OliviaModem& olivia_of(ModemChannel& channel) {
    return static_cast<OliviaModem&>(*channel.modem);
}

// The transceiver when it takes ATS3 signalling instead of audio, else null.
ModemSignalling* ats3_of(ModemChannel& channel) {
    // An absent transceiver reads as kLineCodeNone, so a pointer returned from here is not null
    // when a line code is reported.
    return modem_line_code(channel) != kLineCodeNone ? channel.context.trx : nullptr;
}

// ---- Transmit ---------------------------------------------------------------------------------

void put_input(OliviaTransmitter& t, int32_t code) {
    byte_queue_put(t.input, static_cast<uint8_t>(code));
}

// One character from the transmit pane into the input queue, in the mode's terms.
void feed_char(OliviaModem& m, int32_t c) {
    OliviaTransmitter& t = m.tx;
    // The alphabets end at 127, so a Latin-1 character goes out as a full stop.
    if (c > 127) c = kFullStop;
    switch (m.params.mode) {
        case kModeOlivia:
            put_input(t, c);
            return;
        case kModeContestia:
            // contestia_encode has no code for a line feed and would send it as 31, the question
            // mark.
            if (c != '\n') put_input(t, c);
            return;
        default:
            break;
    }
    if (c == ' ') {
        // A space always goes out as letters shift and space, so a lost shift heals at every word.
        put_input(t, kRttymLtrs);
        put_input(t, kRttymSpace);
        m.tx_shift = kRttymLetters;
        return;
    }
    const int32_t found = rttym_lookup(c);
    if (found < 0) return;
    // The lookup marks the columns that hold the character; a shift code is queued only when the
    // current one is not among them. From letters shift, "A1 B" becomes 24, 27, 29, 0, 4, 19.
    if ((found & m.tx_shift) == 0) {
        if (m.tx_shift == kRttymFigures) {
            put_input(t, kRttymLtrs);
            m.tx_shift = kRttymLetters;
        } else {
            put_input(t, kRttymFigs);
            m.tx_shift = kRttymFigures;
        }
    }
    put_input(t, found & 31);
}

// Starts the next block: its characters from the input queue (0 where it runs short), their echoes.
void start_block(OliviaModem& m) {
    OliviaTransmitter& t = m.tx;
    const int32_t b = m.params.bits;
    int32_t n = 0;
    for (; n < b; ++n) {
        uint8_t code = 0;
        if (!byte_queue_get(t.input, code)) break;
        t.block[static_cast<std::size_t>(n)] = code;
        if (m.params.mode == kModeRttym) {
            // The queue holds 5-bit codes here, so the echo has to be decoded back to text; shift
            // codes give -1 and echo nothing.
            const int32_t e = rttym_decode(m.rx_shift, code);
            if (e >= 0) byte_queue_put(t.echo, static_cast<uint8_t>(e));
        } else {
            byte_queue_put(t.echo, code);
        }
    }
    if (n < b) {
        // The padding code 0 is RTTYM's letters shift, so the far end is back in letters after a
        // short block and the next figure needs a new shift code.
        m.tx_shift = kRttymLetters;
        for (; n < b; ++n) t.block[static_cast<std::size_t>(n)] = 0;
    }
    olivia_encode_block(m.params, t.block.data(), t.chips.data(), t.symbols.data());
}

// Adds one shaped symbol of L samples into the overlap ring at the current position.
void send_symbol(ModemChannel& channel, OliviaModem& m, int32_t v) {
    const OliviaParams& p = m.params;
    OliviaTransmitter& t = m.tx;
    const int32_t tone = olivia_tone(p, v, channel.reverse);
    if (ModemSignalling* trx = ats3_of(channel)) {
        // The transceiver makes the sound itself, for the same half symbol length that
        // write_output would have advanced; the ring and phase stay unused.
        trx->send_symbol(tone, p.symbol_len / 2);
        return;
    }
    const Phase step = phase_step(olivia_lowest_tone(p, channel.tx_freq) + tone * olivia_spacing(p));
    // Wrapping by mask needs a power of two, which olivia_params ensures by building symbol_len
    // with a shift.
    const int32_t mask = p.symbol_len - 1;
    Phase phase = t.phase;
    // The symbol fills the whole ring from the current position. Since write_output moves on by
    // only half of it, the second half of this symbol is summed with the first half of the next.
    for (int32_t n = 0; n < p.symbol_len; ++n) {
        const int32_t s = (sine_q15(phase) * t.shape[static_cast<std::size_t>(n)]) >> 16;
        t.overlap[static_cast<std::size_t>((t.position + n) & mask)] += s;
        phase += step;
    }
    // A random quarter-turn jump between symbols keeps a long run of one tone from forming a carrier.
    t.random = t.random * 69069u + 362437u;
    phase += (t.random & 1u) ? 0xC0000000u : 0x40000000u;
    t.phase = phase;
}

// Moves the next L/2 samples out of the overlap ring into the sound engine.
void write_output(ModemChannel& channel, OliviaModem& m) {
    if (ats3_of(channel)) return;
    OliviaTransmitter& t = m.tx;
    const int32_t half = m.params.symbol_len / 2;
    const int32_t mask = m.params.symbol_len - 1;
    ModemSound& snd = *channel.context.sound;
    int16_t* out = snd.tx_buffer.data();
    for (int32_t i = 0; i < half; ++i) {
        int32_t& entry = t.overlap[static_cast<std::size_t>(t.position)];
        out[i] = static_cast<int16_t>(entry);
        // The slot must be zero again, because the next symbol adds its second half into it.
        entry = 0;
        t.position = (t.position + 1) & mask;
    }
    snd.write_scaled(out, half);
}

int olivia_tx_process(ModemChannel& channel) {
    OliviaModem& m = olivia_of(channel);
    OliviaTransmitter& t = m.tx;
    // Normally a character is fetched only while the queue holds less than one block. After a stop
    // request the source is read on every call, so that its end is noticed.
    if (channel.stop_request || byte_queue_count(t.input) < m.params.bits) {
        const int c = modem_get_tx_char(channel);
        if (c == -1) {
            // An empty source alone does not end the transmission; without a stop request, blocks
            // padded with 0 keep going out.
            if (channel.stop_request) t.flags |= kOliviaStopWhenDry;
        } else if (c >= 0) {
            feed_char(m, c);
        }
    }
    uint8_t e = 0;
    // One echo per call is enough: a block queues at most 5 and lasts at least 16 calls.
    if (byte_queue_get(t.echo, e)) modem_echo_tx_char(channel, e);

    if (t.symbol_index == 0) {
        // The end is tested only between blocks, so a block once started is sent whole, and
        // characters still queued get their own padded block first.
        if ((t.flags & kOliviaStopWhenDry) && byte_queue_count(t.input) == 0) {
            t.flags = 0;
        } else if (t.flags & kOliviaTransmitting) {
            start_block(m);
        }
    }
    if (t.flags & kOliviaTransmitting) {
        send_symbol(channel, m, t.symbols[static_cast<std::size_t>(t.symbol_index)]);
        if (++t.symbol_index == m.params.symbols) t.symbol_index = 0;
    }
    // Also runs on the call that ends the transmission, when it writes the second half of the last
    // symbol left in the ring.
    write_output(channel, m);
    return (t.flags & kOliviaTransmitting) ? 0 : -1;
}

void olivia_tx_init(ModemChannel& channel) {
    OliviaModem& m = olivia_of(channel);
    // Characters the receiver has already decoded are delivered before transmission begins.
    uint8_t ch = 0;
    while (byte_queue_get(m.rx->output, ch)) modem_put_rx_char(channel, ch);
    // start_block decodes the echo with rx_shift, so it has to start in letters like tx_shift.
    m.rx_shift = kRttymLetters;
    m.tx_shift = kRttymLetters;
    m.tx.flags |= kOliviaTransmitting;
    if (ModemSignalling* trx = ats3_of(channel)) {
        const int32_t spacing = olivia_spacing(m.params);
        // Half a spacing up from the centre, then down by half the tones. With 16 tones, a spacing
        // of 500 and a centre of 24000 this is 20250, as olivia_lowest_tone gives for a symbol of
        // 512 samples.
        const int32_t lowest = spacing / 2 + channel.tx_freq - spacing * (m.params.tones / 2);
        trx->announce_tones(std::max<int32_t>(0, lowest), spacing);
    }
}

// ---- Receive ----------------------------------------------------------------------------------

int olivia_rx_process(ModemChannel& channel, const int16_t* samples, int count) {
    OliviaModem& m = olivia_of(channel);
    OliviaReceiver& rx = *m.rx;
    // The settings are passed on with each block of samples, so a change made by the user needs no
    // restart. Squelch switched off is passed as level 0.
    olivia_rx_set(rx, channel.squelch_on ? channel.squelch_level : 0, channel.rx_freq, channel.reverse,
                  channel.afc);
    olivia_rx_feed(rx, samples, count, m.rx_shift);
    int32_t freq = 0;
    if (olivia_rx_afc_moved(rx, freq)) afc_retune(channel, freq);
    uint8_t ch = 0;
    // Control characters below backspace are never shown (OLIVIA's noise and idle blocks give them).
    while (byte_queue_get(rx.output, ch))
        if (ch > 7) modem_put_rx_char(channel, ch);
    return 0;
}

void olivia_rx_init(ModemChannel& channel) {
    OliviaModem& m = olivia_of(channel);
    olivia_rx_reset(*m.rx);
    m.rx_shift = kRttymLetters;
    m.tx_shift = kRttymLetters;
}

void olivia_destroy(ModemChannel& channel) {
    // The other entry points dereference channel.modem, so they are cleared together with the
    // record.
    channel.modem_ops = ModemOps{};
    channel.modem.reset();
}

}  // namespace

OliviaModem::OliviaModem() = default;
OliviaModem::~OliviaModem() = default;

int32_t olivia_normalise_submode(int32_t submode) {
    for (const SubmodeShape& s : kSubmodes)
        if (s.submode == submode) return submode;
    return kOlivia16x500;
}

// Fills out only on success; a mode outside the three leaves it unchanged.
bool olivia_params(ModeId mode, int32_t submode, OliviaParams& out) {
    OliviaParams p;
    switch (mode) {
        case kModeOlivia:
            p.char_bits = 7;
            p.scramble = kOliviaScramble;
            p.scramble_step = 13;
            break;
        case kModeContestia:
            p.char_bits = 6;
            p.scramble = kShortScramble;
            p.scramble_step = 5;
            break;
        case kModeRttym:
            p.char_bits = 5;
            p.scramble = kShortScramble;
            p.scramble_step = 5;
            break;
        default:
            return false;
    }
    p.mode = mode;
    // After this the submode is certain to be in kSubmodes, so the loop below sets tones and
    // bandwidth.
    p.submode = olivia_normalise_submode(submode);
    for (const SubmodeShape& s : kSubmodes) {
        if (s.submode != p.submode) continue;
        p.tones = s.tones;
        p.bandwidth = s.bandwidth;
    }
    p.bits = log2_of(p.tones);
    // One character fills a block of 64, 32 or 16 symbols for 7, 6 or 5 bits; the missing bit is
    // carried by the sign in olivia_encode_block.
    p.symbols = 1 << (p.char_bits - 1);
    // For 16 tones in 500 Hz this is 1 << (4 - 2 + 7) = 512 samples. A new symbol starts every
    // 256, or 31.25 times a second.
    p.symbol_len = 1 << (p.bits - log2_of(p.bandwidth / 125) + 7);
    out = p;
    return true;
}

int32_t olivia_lowest_tone(const OliviaParams& p, int32_t freq) {
    // In 1/16 Hz: 16 tones and 512 samples put the lowest tone 15 * 128000 / 512 = 3750 below the
    // centre, so 24000 gives 20250.
    return std::max<int32_t>(0, freq - (p.tones - 1) * 128000 / p.symbol_len);
}

int32_t olivia_tone(const OliviaParams& p, int32_t v, bool reverse) {
    // Gray code: value 5 becomes tone 5 ^ 2 = 7, or 8 when 16 tones are reversed.
    const int32_t tone = v ^ (v >> 1);
    return reverse ? p.tones - 1 - tone : tone;
}

std::vector<double> olivia_shape(int32_t symbol_len) {
    // Odd-order terms are stored with the opposite sign and negated in the sum.
    static constexpr double kCoefs[5] = {1.0, 1.1913785723, -0.0793018558, -0.2171442026, -0.0014526076};
    std::vector<double> shape(static_cast<std::size_t>(symbol_len));
    for (int32_t n = 0; n < symbol_len; ++n) {
        double v = kCoefs[0];
        for (int32_t k = 1; k < 5; ++k) {
            // The remainder keeps the angle within one turn without changing its cosine. The sum
            // is about -0.055 at n = 0 and 1.893 in the middle of the symbol.
            const double x = 2.0 * std::numbers::pi * ((k * n) % symbol_len) / symbol_len;
            const double term = kCoefs[k] * std::cos(x);
            v += (k & 1) ? -term : term;
        }
        shape[static_cast<std::size_t>(n)] = v;
    }
    return shape;
}

int32_t contestia_encode(int32_t ch) {
    if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
    if (ch == ' ') return 59;
    if (ch == '\r') return 60;
    // Characters 33 to 90 take codes 1 to 58, which leaves 0 for idle and 59 to 61 for space,
    // carriage return and backspace.
    if (ch >= 33 && ch <= 90) return ch - 32;
    if (ch == 8) return 61;
    if (ch == 0) return 0;
    // Code 31 is the question mark, sent for whatever the alphabet lacks.
    return 31;
}

int32_t contestia_decode(int32_t value) {
    switch (value) {
        case 0:
            return -1;
        case 59:
            return ' ';
        case 60:
            return '\r';
        case 61:
            return 8;
        default:
            return value + 32;
    }
}

int32_t rttym_lookup(int32_t ch) {
    if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
    for (int32_t code = 0; code < 32; ++code) {
        int32_t marks = 0;
        if (kRttymLettersColumn[code] == ch) marks |= kRttymLetters;
        if (kRttymFiguresColumn[code] == ch) marks |= kRttymFigures;
        // The code sits in the low five bits and the marks above them, so a caller gets the code
        // with & 31. Both marks are set when both columns match.
        if (marks) return code | marks;
    }
    return -1;
}

int32_t rttym_decode(int32_t& shift, int32_t code) {
    code &= 31;
    if (code == kRttymLtrs) {
        shift = kRttymLetters;
        return -1;
    }
    if (code == kRttymSpace) {
        shift = kRttymLetters;
        return ' ';
    }
    if (code == kRttymFigs) {
        shift = kRttymFigures;
        return -1;
    }
    // The two shift codes have returned -1 above, so their kRttymNothing entries are not reached.
    return shift == kRttymFigures ? kRttymFiguresColumn[code] : kRttymLettersColumn[code];
}

// The result must stay below twice p.symbols, since olivia_encode_block uses it as a position and
// a sign. The three alphabets reach at most 127, 61 and 31 against limits of 128, 64 and 32.
int32_t olivia_block_value(const OliviaParams& p, int32_t ch) {
    switch (p.mode) {
        case kModeOlivia:
            return ch > 127 ? 63 : ch;
        case kModeContestia:
            return contestia_encode(ch);
        default:
            return ch & 31;
    }
}

void olivia_encode_block(const OliviaParams& p, const uint8_t* chars, int8_t* chips, uint8_t* symbols) {
    const int32_t s = p.symbols;
    std::fill(symbols, symbols + s, uint8_t{0});
    int32_t offset = 0;
    for (int32_t i = 0; i < p.bits; ++i) {
        const int32_t a = olivia_block_value(p, chars[i]);
        std::fill(chips, chips + s, int8_t{0});
        // The value picks one of s positions and a sign, for example 65 with s = 64 puts -1 at
        // position 1.
        if (a < s) {
            chips[a] = 1;
        } else {
            chips[a - s] = -1;
        }
        // A Walsh-Hadamard butterfly spreads the single entry over all s chips. In each pair
        // exactly one input is nonzero, so every chip ends as 1 or -1 and int8_t cannot overflow.
        // Value 0 gives all 1, value 1 alternates -1 and 1.
        for (int32_t h = s / 2; h >= 1; h /= 2) {
            for (int32_t g = 0; g < s; g += 2 * h) {
                for (int32_t k = 0; k < h; ++k) {
                    const int32_t x = chips[g + k];
                    const int32_t y = chips[g + h + k];
                    chips[g + k] = static_cast<int8_t>(x - y);
                    chips[g + h + k] = static_cast<int8_t>(x + y);
                }
            }
        }
        // Each character starts scramble_step bits further into the code and wraps at the block
        // length. In OLIVIA the second one starts at bit 13; RTTYM, with s = 16, uses only the low
        // 16 bits.
        int32_t m = offset & (s - 1);
        for (int32_t j = 0; j < s; ++j) {
            if ((p.scramble >> m) & 1u) chips[j] = static_cast<int8_t>(-chips[j]);
            m = (m + 1) & (s - 1);
        }
        // Each symbol takes one bit from every character, and a character's bit moves up one place
        // per symbol. With 4 bits, chip 3 of character 1 lands in bit 0, so no character depends
        // on one bit position throughout.
        for (int32_t j = 0; j < s; ++j)
            if (chips[j] < 0) symbols[j] = static_cast<uint8_t>(symbols[j] | (1u << ((i + j) % p.bits)));
        offset += p.scramble_step;
    }
}

bool olivia_create(ModemChannel& channel) {
    OliviaParams p;
    if (!olivia_params(channel.mode, channel.submode, p)) return false;
    try {
        // Everything is built into a local record first, so a failure frees it and installs nothing.
        auto m = std::make_unique<OliviaModem>();
        m->params = p;
        OliviaTransmitter& t = m->tx;
        byte_queue_init(t.input, kInputCapacity);
        byte_queue_init(t.echo, kEchoCapacity);
        std::vector<double> shape = olivia_shape(p.symbol_len);
        for (double& v : shape) v *= 0.7;
        t.shape = coef_to_q15(shape.data(), p.symbol_len);
        // send_symbol reads symbol_len shape values without a check, so another length is refused
        // here.
        if (t.shape.size() != static_cast<std::size_t>(p.symbol_len)) return false;
        t.overlap.assign(static_cast<std::size_t>(p.symbol_len), 0);
        t.chips.assign(static_cast<std::size_t>(p.symbols), 0);
        t.symbols.assign(static_cast<std::size_t>(p.symbols), 0);
        m->rx = olivia_rx_create(p, m->sync_margin, channel.squelch_on ? channel.squelch_level : 0);
        if (!m->rx) return false;
        channel.modem = std::move(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Reached only after the modem is installed, so a failed call leaves the channel's settings
    // alone. The submode is written back because an unknown one was replaced by 16 tones in 500
    // Hz.
    channel.submode = p.submode;
    channel.bandwidth = p.bandwidth * 16;
    channel.modem_ops =
        ModemOps{olivia_tx_init, olivia_rx_init, olivia_tx_process, olivia_rx_process, olivia_destroy};
    return true;
}

}  // namespace vantorelle
