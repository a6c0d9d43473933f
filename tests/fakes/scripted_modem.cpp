/*
 * Puts a minimal modem into a channel's operation table, with its settings and counters in statics
 * shared by all channels. Sending moves one character per call and writes a constant level;
 * receiving just counts samples.
 */
#include "fakes/scripted_modem.h"

#include "modems/modem_context.h"

namespace vantorelle {
namespace {

int scripted_tx(ModemChannel& channel) {
    ++ScriptedModem::tx_calls;
    const int c = modem_get_tx_char(channel);
    if (c >= 0) {
        modem_echo_tx_char(channel, c);
    } else if (channel.stop_request) {
        // Without a character or a stop request a piece is still written, so the sound goes on
        // while text is awaited.
        return -1;
    }
    int16_t* buffer = channel.context.sound->tx_buffer.data();
    for (int i = 0; i < ScriptedModem::piece_samples; ++i) buffer[i] = ScriptedModem::level;
    channel.context.sound->write_scaled(buffer, ScriptedModem::piece_samples);
    return 0;
}

int scripted_rx(ModemChannel&, const int16_t*, int count) {
    ScriptedModem::rx_samples += count;
    return 0;
}

void scripted_destroy(ModemChannel& channel) {
    // Clearing the table also removes destroy itself, so a caller that tests the pointer will not
    // run it twice.
    channel.modem_ops = ModemOps{};
    channel.modem.reset();
}

}  // namespace

void install_scripted_modem(ModemChannel& channel) {
    // The former modem must be released through its own destroy before the table is overwritten.
    if (channel.modem_ops.destroy) channel.modem_ops.destroy(channel);
    channel.modem_ops = ModemOps{};
    channel.modem_ops.tx_process = scripted_tx;
    channel.modem_ops.rx_process = scripted_rx;
    channel.modem_ops.destroy = scripted_destroy;
    ScriptedModem::tx_calls = 0;
    ScriptedModem::rx_samples = 0;
    ScriptedModem::piece_samples = 500;
}

}  // namespace vantorelle
