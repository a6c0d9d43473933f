// Numbers typed on the command line, read strictly: the whole text is the number (no blanks, no
// trailing letters, nothing empty), and a real number is finite.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorelle {

// Decimal, with fraction and exponent allowed ("1500", "-2.5", "1e3"); no NaN, no infinity.
std::optional<double> parse_real(std::string_view text);
// Decimal digits with an optional leading '-'.
std::optional<int64_t> parse_integer(std::string_view text);

}  // namespace vantorelle
