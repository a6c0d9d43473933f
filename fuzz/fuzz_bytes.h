// The fuzz input read front to back as the operations and values a target needs. Past the end every
// read gives zero, so any input is a complete script and a shorter input is a prefix of a longer one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vantorelle {

struct FuzzBytes {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
};

inline bool fuzz_done(const FuzzBytes& in) { return in.pos >= in.size; }

inline uint8_t fuzz_u8(FuzzBytes& in) { return in.pos < in.size ? in.data[in.pos++] : 0; }

inline uint16_t fuzz_u16(FuzzBytes& in) {
    const uint16_t lo = fuzz_u8(in);
    return static_cast<uint16_t>(lo | (fuzz_u8(in) << 8));
}

inline uint32_t fuzz_u32(FuzzBytes& in) {
    const uint32_t lo = fuzz_u16(in);
    return lo | (static_cast<uint32_t>(fuzz_u16(in)) << 16);
}

// A value in low..high (inclusive) from one or two bytes, as the span needs.
inline int fuzz_range(FuzzBytes& in, int low, int high) {
    const auto span = static_cast<uint32_t>(high - low) + 1;
    const uint32_t raw = span <= 256 ? fuzz_u8(in) : fuzz_u16(in);
    return low + static_cast<int>(raw % span);
}

// Up to n bytes from the input; fewer at its end.
inline std::span<const uint8_t> fuzz_take(FuzzBytes& in, std::size_t n) {
    const std::size_t left = in.size - (in.pos < in.size ? in.pos : in.size);
    if (n > left) n = left;
    std::span<const uint8_t> out(in.data + (in.size - left), n);
    in.pos += n;
    return out;
}

// A text of at most `max_units` UTF-16 units: a length byte, then each unit as one byte (the common
// case, Latin-1) or, after the escape byte 0xFF, as two bytes.
inline std::u16string fuzz_text(FuzzBytes& in, std::size_t max_units) {
    const std::size_t n = fuzz_u8(in) % (max_units + 1);
    std::u16string text;
    for (std::size_t i = 0; i < n && !fuzz_done(in); ++i) {
        const uint8_t b = fuzz_u8(in);
        text.push_back(b == 0xFF ? static_cast<char16_t>(fuzz_u16(in)) : static_cast<char16_t>(b));
    }
    return text;
}

}  // namespace vantorelle
