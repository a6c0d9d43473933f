// Rate-1/2 convolutional code: the encoder and a soft-decision Viterbi decoder, both parameterised by the
// constraint length K and two generator polynomials. Encoder: one bit in, a 2-bit symbol out (bit 0 from
// the first polynomial). Decoder: two soft values (0 certain 0, 255 certain 1, 128 unknown) in, `chunk`
// decoded bits out per traceback.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantorelle {

struct ConvEncoder {
    std::vector<int32_t> table;  // 2^K two-bit output symbols
    uint32_t reg = 0;            // input bits, newest in bit 0
    int32_t mask = 0;            // 2^K - 1
};

// K 1..15; null if K is out of range or memory runs out.
std::unique_ptr<ConvEncoder> conv_encoder_create(int k, int poly1, int poly2);
void conv_encoder_reset(ConvEncoder& enc);
int conv_encode(ConvEncoder& enc, int bit);
void conv_encoder_free(std::unique_ptr<ConvEncoder>& enc);

struct ViterbiDecoder {
    static constexpr int kSlots = 64;
    int32_t depth = 63;                                // traceback length, 0..63
    int32_t chunk = 8;                                 // bits delivered per traceback, 1..depth
    int32_t nstates = 0;                               // 2^(K-1)
    std::vector<int32_t> table;                        // 2^K output symbols
    std::array<std::vector<int32_t>, kSlots> metrics;  // path metric of each state, per time slot
    std::array<std::vector<int32_t>, kSlots> preds;    // chosen predecessor of each state, per time slot
    std::array<int32_t, kSlots> seq{};                 // state sequence of the last traceback
    std::array<int32_t, 256> metric0{};                // 128 - s: soft value s against an expected 0
    std::array<int32_t, 256> metric1{};                // s - 128: against an expected 1
    int32_t pos = 0;                                   // next time slot, 0..63

    ViterbiDecoder() = default;
    ViterbiDecoder(const ViterbiDecoder&) = delete;
    ViterbiDecoder& operator=(const ViterbiDecoder&) = delete;
};

// K 1..15; null if K is out of range or memory runs out.
std::unique_ptr<ViterbiDecoder> viterbi_create(int k, int poly1, int poly2);
int viterbi_set_depth(ViterbiDecoder& dec, int depth);  // 0, or -1 (unchanged) unless 0..63
int viterbi_set_chunk(ViterbiDecoder& dec, int chunk);  // 0, or -1 (unchanged) unless 1..depth
// -1 while no bits are ready, else `chunk` bits with the oldest in the most significant place.
// metric_out (may be null) receives the metric gain over the delivered bits.
int viterbi_decode(ViterbiDecoder& dec, const uint8_t soft[2], int32_t* metric_out);
void viterbi_free(std::unique_ptr<ViterbiDecoder>& dec);

}  // namespace vantorelle
