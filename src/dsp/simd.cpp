// Which of the kernel builds this processor runs.
#include "dsp/simd.h"

namespace vantorelle::simd {

bool isa_supported(Isa isa) {
#if VANTORELLE_X86_BUILDS
    // The processor's features as the compiler's runtime reads them, the operating system's saving of
    // the wider registers included.
    __builtin_cpu_init();
    switch (isa) {
        case Isa::k128:
            return true;
        case Isa::k256:
            return __builtin_cpu_supports("avx2");
        case Isa::k512:
            return __builtin_cpu_supports("avx512f");
    }
    return false;
#else
    return isa == Isa::k128;
#endif
}

Isa widest_isa() {
    static const Isa widest = isa_supported(Isa::k512)   ? Isa::k512
                              : isa_supported(Isa::k256) ? Isa::k256
                                                         : Isa::k128;
    return widest;
}

}  // namespace vantorelle::simd
