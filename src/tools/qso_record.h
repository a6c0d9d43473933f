// The contact being logged on a channel: eight text fields.
#pragma once

#include <array>
#include <string>

namespace vantorelle {

struct QsoRecord {
    std::array<std::u16string, 8> fields;
};

}  // namespace vantorelle
