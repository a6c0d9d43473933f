#include "modems/modem_factory.h"

#include "channel/channel.h"
#include "modems/psk.h"

namespace vantorelle {

bool modem_construct(Channel& channel) {
    switch (channel.mode) {
        case kModeBpsk31:
        case kModeQpsk31:
        case kModePsk63:
            return psk_create(channel);
        default:
            return false;
    }
}

}  // namespace vantorelle
