// Soft bits of one MFSK symbol from its tone energies. Each tone gets the log-likelihood that it was the
// one sent (a tone of the estimated amplitude, detected without its phase, in the estimated noise); a
// bit's soft value is the likelihood of the tones whose Gray code has it set against those with it clear.
// Input: tones energies (re² + im², any scale); output: bits bytes, 0 certain 0, 255 certain 1, 128 none.
#pragma once

#include <cstdint>

namespace vantorelle {

struct MfskDemapper {
    int32_t bits = 0;    // per symbol: 4 or 5
    int32_t tones = 0;   // 2^bits
    uint32_t noise = 0;  // leaky mean energy of a tone not sent
    uint32_t peak = 0;   // leaky mean energy of the strongest tone
};

MfskDemapper mfsk_demapper(int32_t bits);
// `energy` holds the tones in order of frequency (already reversed for the other sideband); `soft` gets
// bits values, the most significant bit of the symbol first. Returns the strongest tone.
int32_t mfsk_demap(MfskDemapper& d, const uint32_t* energy, uint8_t* soft);

// Natural logarithm of the modified Bessel function I0, argument and result in 1/16 units, for x ≥ 0.
int32_t mfsk_log_i0(int64_t x);

}  // namespace vantorelle
