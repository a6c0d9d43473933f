// Convolutional encoder and soft-decision Viterbi decoder.
#include "dsp/convolutional.h"

#include <new>

#include "dsp/intmath.h"

namespace vantorelle {

namespace {

// Bounds the tables and keeps every shift by k in range: at K = 15 the output table has 32768
// entries and the decoder 16384 states.
constexpr int kMaxK = 15;
constexpr int32_t kSlotMask = ViterbiDecoder::kSlots - 1;

// Entry i: parity(poly1 & i) in bit 0, parity(poly2 & i) in bit 1.
std::vector<int32_t> output_table(int k, int poly1, int poly2) {
    std::vector<int32_t> table(size_t{1} << k);
    for (uint32_t i = 0; i < table.size(); ++i) {
        // With K = 3, polynomials 7 and 5 and i = 6 (binary 110), the first parity covers two set
        // bits and gives 0, the second covers one and gives 1, so the entry is 2.
        const int b0 = popcount32(static_cast<uint32_t>(poly1) & i) & 1;
        const int b1 = popcount32(static_cast<uint32_t>(poly2) & i) & 1;
        table[i] = b0 | (b1 << 1);
    }
    return table;
}

// Keeps the metrics in range; a shift common to every slot changes no decision and no metric gain.
void renormalise(ViterbiDecoder& dec, int32_t probe) {
    // One state's metric can stand for all of them. Any state reaches any other in K-1 steps, and
    // a step changes a metric by at most 256, so at K = 15 the states of a slot lie within 14 *
    // 512 = 7168 of each other.
    int32_t delta = 0;
    if (probe > 0x3FFFFFFF) {
        delta = -0x3FFFFFFF;
    } else if (probe < -0x40000000) {
        delta = 0x40000000;
    }
    if (delta == 0) return;
    for (auto& slot : dec.metrics) {
        for (int32_t& m : slot) m += delta;
    }
}

int traceback(ViterbiDecoder& dec, int32_t* metric_out) {
    auto& seq = dec.seq;
    // The caller has already advanced pos, so the slot before it is the one just filled.
    int32_t p = (dec.pos - 1) & kSlotMask;
    const std::vector<int32_t>& newest = dec.metrics[p];
    int32_t best = 0;
    for (int32_t s = 1; s < dec.nstates; ++s) {
        if (newest[s] > newest[best]) best = s;  // strictly larger: the lowest state wins a tie
    }
    seq[p] = best;
    for (int32_t n = 0; n < dec.depth; ++n) {
        const int32_t q = (p - 1) & kSlotMask;
        seq[q] = dec.preds[p][seq[p]];
        p = q;
    }
    // p is now depth slots behind the newest, and the bits are read forward from here, oldest
    // first. Slots not yet written hold zero predecessors, so the first results after creation
    // carry start-up bits rather than decoded input.
    const int32_t start = dec.metrics[p][seq[p]];
    int out = 0;
    for (int32_t n = 0; n < dec.chunk; ++n) {
        out = (out << 1) | (seq[p] & 1);
        p = (p + 1) & kSlotMask;
    }
    if (metric_out != nullptr) *metric_out = dec.metrics[p][seq[p]] - start;
    return out;
}

}  // namespace

std::unique_ptr<ConvEncoder> conv_encoder_create(int k, int poly1, int poly2) {
    if (k < 1 || k > kMaxK) return nullptr;
    try {
        auto enc = std::make_unique<ConvEncoder>();
        enc->table = output_table(k, poly1, poly2);
        enc->reg = 0;
        enc->mask = (1 << k) - 1;
        return enc;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void conv_encoder_reset(ConvEncoder& enc) {
    enc.reg = 0;
}

int conv_encode(ConvEncoder& enc, int bit) {
    // The register is never trimmed when stored. Old bits fall off the top of the unsigned word,
    // and the mask picks the newest K at lookup.
    enc.reg = (enc.reg << 1) | (bit != 0 ? 1u : 0u);
    return enc.table[enc.reg & static_cast<uint32_t>(enc.mask)];
}

void conv_encoder_free(std::unique_ptr<ConvEncoder>& enc) {
    enc.reset();
}

std::unique_ptr<ViterbiDecoder> viterbi_create(int k, int poly1, int poly2) {
    if (k < 1 || k > kMaxK) return nullptr;
    try {
        auto dec = std::make_unique<ViterbiDecoder>();
        dec->nstates = 1 << (k - 1);
        dec->table = output_table(k, poly1, poly2);
        // Equal starting metrics favour no state, so the decoder does not assume that the encoder
        // began at zero.
        for (auto& slot : dec->metrics) slot.assign(static_cast<size_t>(dec->nstates), 0);
        for (auto& slot : dec->preds) slot.assign(static_cast<size_t>(dec->nstates), 0);
        for (int s = 0; s < 256; ++s) {
            dec->metric0[s] = 128 - s;
            dec->metric1[s] = s - 128;
        }
        return dec;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int viterbi_set_depth(ViterbiDecoder& dec, int depth) {
    // 63 steps back from the newest slot already reach the oldest of the 64; one more would return
    // to the newest.
    if (depth < 0 || depth > ViterbiDecoder::kSlots - 1) return -1;
    dec.depth = depth;
    return 0;
}

int viterbi_set_chunk(ViterbiDecoder& dec, int chunk) {
    // The limit is the depth in force at this call, so a larger chunk needs the depth raised
    // first.
    if (chunk < 1 || chunk > dec.depth) return -1;
    dec.chunk = chunk;
    return 0;
}

int viterbi_decode(ViterbiDecoder& dec, const uint8_t soft[2], int32_t* metric_out) {
    const int32_t p = dec.pos;
    const int32_t q = (p - 1) & kSlotMask;
    const int32_t m0[2] = {dec.metric0[soft[0]], dec.metric0[soft[1]]};
    const int32_t m1[2] = {dec.metric1[soft[0]], dec.metric1[soft[1]]};
    // Indexed by the symbols of output_table. Soft values {255, 0} give 1, 255, -255 and -1, so
    // symbol 1 (first bit set, second clear) scores best.
    const int32_t bm[4] = {m0[0] + m0[1], m1[0] + m0[1], m0[0] + m1[1], m1[0] + m1[1]};

    const int32_t* prev = dec.metrics[q].data();
    int32_t* cur = dec.metrics[p].data();
    int32_t* pred = dec.preds[p].data();
    const int32_t* table = dec.table.data();
    const int32_t ns = dec.nstates;
    for (int32_t i = 0; i < ns; ++i) {
        // A state is the last K-1 input bits, newest in bit 0, so its two predecessors differ only
        // in the oldest bit. With four states, state 1 follows 0 or 2, and i or i + ns is the full
        // K-bit register that indexes the table.
        const int32_t s1 = i >> 1;
        const int32_t s2 = (i + ns) >> 1;
        const int32_t c1 = bm[table[i]] + prev[s1];
        const int32_t c2 = bm[table[i + ns]] + prev[s2];
        if (c1 > c2) {
            cur[i] = c1;
            pred[i] = s1;
        } else {  // ties go to the higher predecessor
            cur[i] = c2;
            pred[i] = s2;
        }
    }
    dec.pos = (p + 1) & kSlotMask;

    const int result = (dec.pos % dec.chunk == 0) ? traceback(dec, metric_out) : -1;
    // Checked on every step: with a chunk that divides every position (chunk 1) a check skipped on
    // traceback steps would never run and the metrics would overflow.
    renormalise(dec, cur[0]);
    return result;
}

void viterbi_free(std::unique_ptr<ViterbiDecoder>& dec) {
    dec.reset();
}

}  // namespace vantorelle
