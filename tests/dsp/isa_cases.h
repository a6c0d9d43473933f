// The instruction-set builds a vector kernel test runs on: every one this processor can run.
#pragma once

#include <string>
#include <vector>

#include "dsp/simd.h"

namespace vantorelle::test {

inline std::vector<simd::Isa> supported_isas() {
    std::vector<simd::Isa> isas;
    for (simd::Isa isa : simd::kIsas)
        if (simd::isa_supported(isa)) isas.push_back(isa);
    return isas;
}

inline std::string isa_name(simd::Isa isa) {
    return isa == simd::Isa::k512 ? "512-bit" : isa == simd::Isa::k256 ? "256-bit" : "128-bit";
}

}  // namespace vantorelle::test
