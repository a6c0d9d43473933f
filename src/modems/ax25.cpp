/*
 * Installs a modem object and its table of operations on a channel in kModeAx25, and takes both
 * away again.
 */
#include "modems/ax25.h"

#include <memory>
#include <new>

namespace vantorelle {

namespace {

Ax25Modem& ax25_of(ModemChannel& channel) {
    // The cast is unchecked: it holds only while the channel owns an Ax25Modem, which ax25_create
    // stores before it installs these operations.
    return static_cast<Ax25Modem&>(*channel.modem);
}

void ax25_init(ModemChannel& channel) {
    ax25_of(channel).reset_word = 0;
}

int ax25_tx_process(ModemChannel&) {
    return -1;
}

int ax25_rx_process(ModemChannel&, const int16_t*, int) {
    return 0;
}

void ax25_destroy(ModemChannel& channel) {
    channel.modem_ops = ModemOps{};
    channel.modem.reset();
}

}  // namespace

bool ax25_create(ModemChannel& channel) {
    if (channel.mode != kModeAx25) return false;
    try {
        channel.modem = std::make_unique<Ax25Modem>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Reached only once the object exists, so a failed allocation leaves the channel's modem and
    // operations as they were. ax25_init fills the first two slots.
    channel.modem_ops = ModemOps{ax25_init, ax25_init, ax25_tx_process, ax25_rx_process, ax25_destroy};
    return true;
}

}  // namespace vantorelle
