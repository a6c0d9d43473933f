/*
 * Runs a modem without a station by giving its context callbacks and recorders that live in the
 * channel itself. The modem pulls text through take and hands back characters through put and
 * echo, while samples and signalling calls pile up in vectors. A test builds the modem first, then
 * transmits or receives with it, since both helpers call through the table that building fills in.
 */
#include "fakes/fake_modem_context.h"

#include <algorithm>

#include "modems/modem_factory.h"

namespace vantorelle {
namespace {

FakeModemChannel& fake_of(ModemChannel& channel) {
    // The cast is unchecked; it holds because FakeModemChannel's constructor installs these
    // callbacks on its own context.
    return static_cast<FakeModemChannel&>(channel);
}

void put(ModemChannel& channel, int ch) {
    fake_of(channel).received.push_back(static_cast<char16_t>(ch));
}

void echo(ModemChannel& channel, int ch) {
    fake_of(channel).echoed.push_back(static_cast<char16_t>(ch));
}

int take(ModemChannel& channel) {
    FakeModemChannel& fake = fake_of(channel);
    // With "AB" to send, the calls return 'A', 'B', then -1 with the stop requested, and -1 again
    // on every later call.
    if (fake.sent < fake.to_send.size()) return fake.to_send[fake.sent++];
    fake.stop_request = true;
    return -1;
}

std::string line(const char* name, long a, long b) {
    return std::string(name) + " " + std::to_string(a) + " " + std::to_string(b);
}

}  // namespace

void RecordingSound::write_scaled(int16_t* samples, int count) {
    // A negative count writes nothing, and one above kMaxWriteSamples is cut to that limit.
    written.insert(written.end(), samples, samples + std::clamp(count, 0, kMaxWriteSamples));
}

void RecordingSignalling::announce_frequency(int32_t freq) {
    calls.push_back("frequency " + std::to_string(freq));
}
void RecordingSignalling::announce_tones(int32_t lowest, int32_t spacing) {
    calls.push_back(line("tones", lowest, spacing));
}
void RecordingSignalling::send_symbol(int value, int samples) {
    calls.push_back(line("symbol", value, samples));
}
void RecordingSignalling::bell202_word(int value, int bits) {
    calls.push_back(line("bell202_word", value, bits));
}
void RecordingSignalling::bell202_idle(int samples) {
    calls.push_back("bell202_idle " + std::to_string(samples));
}
void RecordingSignalling::bell202_idle_ticks(int ticks) {
    calls.push_back("bell202_ticks " + std::to_string(ticks));
}
void RecordingSignalling::manchester_word(int value, int bits) {
    calls.push_back(line("manchester_word", value, bits));
}
void RecordingSignalling::manchester_idle(int samples) {
    calls.push_back("manchester_idle " + std::to_string(samples));
}

FakeModemChannel::FakeModemChannel() {
    context.put_rx_char = put;
    context.echo_tx_char = echo;
    context.get_tx_char = take;
    // The context points at this object's own members, so the pointers hold only while the object
    // stays where it is.
    context.sound = &sound;
    context.trx = &signalling;
}

FakeModemChannel::~FakeModemChannel() {
    // The modem goes first, while the sound and signalling it points to still exist; members are
    // destroyed after this body.
    if (modem_ops.destroy) modem_ops.destroy(*this);
}

bool fake_modem_build(FakeModemChannel& channel, ModeId mode, int32_t submode, int32_t freq) {
    channel.mode = mode;
    channel.submode = submode;
    // Mode, submode and frequencies must be set before modem_construct, which is given nothing but
    // the channel.
    channel.rx_freq = channel.tx_freq = freq;
    if (!modem_construct(channel)) return false;
    if (channel.modem_ops.rx_init) channel.modem_ops.rx_init(channel);
    return true;
}

std::vector<int16_t> fake_modem_transmit(FakeModemChannel& channel, std::u16string_view text, int max_calls) {
    channel.to_send = text;
    channel.sent = 0;
    // The previous transmission left the stop requested once its text ran out, so it has to be
    // withdrawn before a new one.
    channel.stop_request = false;
    channel.sound.written.clear();
    if (channel.modem_ops.tx_init) channel.modem_ops.tx_init(channel);
    // A negative result ends the transmission; max_calls bounds a modem that never completes.
    for (int i = 0; i < max_calls && channel.modem_ops.tx_process(channel) >= 0; ++i) {
    }
    return channel.sound.written;
}

std::u16string fake_modem_receive(FakeModemChannel& channel, const std::vector<int16_t>& samples,
                                  int tail_blocks) {
    std::vector<int16_t> block(kBlockSamples);
    // With 2000-sample blocks, 3000 samples and one tail block give 5000, hence three calls: a
    // full block, one half filled with zeros, and one of silence.
    const std::size_t total = samples.size() + static_cast<std::size_t>(tail_blocks) * kBlockSamples;
    for (std::size_t at = 0; at < total; at += kBlockSamples) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = at + i < samples.size() ? samples[at + i] : 0;
        channel.modem_ops.rx_process(channel, block.data(), kBlockSamples);
    }
    // The text is never cleared here, so a second call on the same channel also returns what the
    // first one received.
    return channel.received;
}

}  // namespace vantorelle
