// The contact being logged on a channel: eight text fields, and the RF frequency the rig reported
// when it was logged (0 when no rig said).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vantorelle {

struct QsoRecord {
    std::array<std::u16string, 8> fields;
    int64_t freq_hz = 0;
};

}  // namespace vantorelle
