#include "tools/receive_log.h"

namespace vantorelle {

void receive_log_write(ReceiveLog& log, std::u16string_view /*text*/, int /*direction*/) {
    if (!log.open) return;
}

void receive_log_close(ReceiveLog& log) { log.open = false; }

}  // namespace vantorelle
