#include "fakes/scripted_modem.h"

#include "sound/sound.h"

namespace vantorelle {
namespace {

int scripted_tx(Channel& channel) {
    ++ScriptedModem::tx_calls;
    const int c = channel_get_tx_char(channel);
    if (c >= 0) {
        channel_echo_tx_char(channel, c);
    } else if (channel.stop_request) {
        return -1;
    }
    int16_t* buffer = channel.sound->tx_buffer.data();
    for (int i = 0; i < ScriptedModem::piece_samples; ++i) buffer[i] = ScriptedModem::level;
    sound_write_scaled(*channel.sound, buffer, ScriptedModem::piece_samples);
    return 0;
}

int scripted_rx(Channel&, const int16_t*, int count) {
    ScriptedModem::rx_samples += count;
    return 0;
}

void scripted_destroy(Channel& channel) {
    channel.modem_ops = ModemOps{};
    channel.modem.reset();
}

}  // namespace

void install_scripted_modem(Channel& channel) {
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
