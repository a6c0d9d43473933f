// Test names for parameterised suites: turns a case's own description into a name ctest can show
// and select (letters, digits and single underscores), so no parameter is ever printed as bytes.
#pragma once

#include <string>
#include <string_view>

namespace vantorelle {

inline std::string param_name(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (word) {
            out.push_back(c);
        } else if (!out.empty() && out.back() != '_') {
            out.push_back('_');
        }
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? std::string("empty") : out;
}

}  // namespace vantorelle
