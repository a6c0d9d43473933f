// The small portable layer under the vector loops: fixed-width integer vectors (the compiler's vector
// extension, lowered to whatever registers the build has), one build of a kernel per instruction set
// on x86-64, and the run-time choice of the widest the processor has. Integer arithmetic wraps the same
// in every lane and in any order, so every build gives the plain loop's result to the bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VANTORELLE_PLAIN_VECTORS)
#define VANTORELLE_X86_BUILDS 1
#define VANTORELLE_TARGET(isa) __attribute__((target(isa)))
#else
#define VANTORELLE_X86_BUILDS 0
#define VANTORELLE_TARGET(isa)
#endif

// Around the helpers: values wider than the build's registers only pass between inlined helpers, so the
// compiler's note that their calling convention differs between instruction sets does not apply.
#if defined(__GNUC__)
#define VANTORELLE_SIMD_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wpsabi\"")
#define VANTORELLE_SIMD_END _Pragma("GCC diagnostic pop")
#else
#define VANTORELLE_SIMD_BEGIN
#define VANTORELLE_SIMD_END
#endif

namespace vantorelle::simd {

// The instruction sets a kernel is built for: 128-bit (SSE2, every x86-64), 256-bit (AVX2) and
// 512-bit (AVX-512F) registers. Elsewhere there is one build, listed as the first.
enum class Isa { k128, k256, k512 };
inline constexpr Isa kIsas[] = {Isa::k128, Isa::k256, Isa::k512};

// Whether this processor (and its operating system) runs a build; the widest it runs.
bool isa_supported(Isa isa);
Isa widest_isa();

VANTORELLE_SIMD_BEGIN

// Sixteen, eight and four 32-bit lanes.
using U32x16 = uint32_t __attribute__((vector_size(64)));
using U32x8 = uint32_t __attribute__((vector_size(32)));
using U32x4 = uint32_t __attribute__((vector_size(16)));
using I32x8 = int32_t __attribute__((vector_size(32)));

// Unaligned loads: the histories and tables are only int32-aligned.
template <typename V, typename T>
[[gnu::always_inline]] inline V load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The two halves of a vector, as vectors of half the width.
template <typename H, typename V>
[[gnu::always_inline]] inline H half(const V& v, int which) {
    static_assert(sizeof(H) * 2 == sizeof(V));
    H h;
    std::memcpy(&h, reinterpret_cast<const char*>(&v) + which * sizeof h, sizeof h);
    return h;
}
[[gnu::always_inline]] inline U32x8 fold(const U32x16& v) {
    return half<U32x8>(v, 0) + half<U32x8>(v, 1);
}
[[gnu::always_inline]] inline U32x4 fold(const U32x8& v) {
    return half<U32x4>(v, 0) + half<U32x4>(v, 1);
}

VANTORELLE_SIMD_END

}  // namespace vantorelle::simd
