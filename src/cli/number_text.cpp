/*
 * Reads numbers with std::from_chars, which ignores the locale, and accepts a result only if
 * parsing succeeded and stopped at the end of the text.
 */
#include "cli/number_text.h"

#include <charconv>
#include <cmath>

namespace vantorelle {

std::optional<double> parse_real(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // from_chars reads "inf" and "nan" without error, so isfinite must refuse them.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int64_t> parse_integer(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace vantorelle
