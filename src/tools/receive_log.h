// A channel's receive log. Writing to a closed log does nothing.
#pragma once

#include <string_view>

namespace vantorelle {

struct ReceiveLog {
    bool open = false;
};

// direction: 0 received, 1 transmitted.
void receive_log_write(ReceiveLog& log, std::u16string_view text, int direction);
void receive_log_close(ReceiveLog& log);

}  // namespace vantorelle
