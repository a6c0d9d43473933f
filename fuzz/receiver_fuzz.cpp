// Every receiver under scripted capture: the input is a sequence of operations (mode and submode
// changes over the whole mode table, AFC, squelch, reverse, sync and CW settings, retuning, channel
// table changes, short transmissions, focus and wake-up) and capture blocks (raw samples, keyed tones,
// or the station's own transmission played back), driven through a station on fakes as tests drive one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "channel/channel.h"
#include "fakes/station_fixture.h"
#include "modems/mode_table.h"
#include "fuzz_bytes.h"
#include "model/commands.h"
#include "sound/sound.h"
#include "ui/command_handler.h"
#include "ui/feature_commands.h"
#include "waterfall/waterfall.h"

namespace vantorelle {
namespace {

constexpr int kMaxOperations = 96;
constexpr int kMaxBlocks = 32;          // capture blocks per input, to keep an input fast
constexpr int kMaxPlayedBuffers = 12;   // playback buffers finished per transmission
constexpr int kMaxLoopbackBlocks = 8;   // played-back blocks fed to the receivers
constexpr int kWaterfallWidth = 320;
constexpr int kWaterfallHeight = 80;

// Channel settings reached through the command handler, as the menus and popups reach them.
constexpr std::array kSettingCommands = {
    kCmdAfc, kCmdSquelchToggle, kCmdReverse, kCmdTxLock, kCmdSyncFirst, kCmdSyncFirst + 1, kCmdSyncFirst + 2,
    kCmdCwFilterFirst, kCmdCwFilterFirst + 5, kCmdCwFilterLengthFirst, kCmdCwFilterLengthFirst + 3,
    kCmdCwRxSpeedFirst, kCmdCwRxSpeedFirst + 3, kCmdCwRxSpeedFirst + 6, kCmdZoomFirst, kCmdZoomFirst + 1,
    kCmdZoomFirst + 2, kCmdZoomFirst + 3, kCmdSpeedFirst, kCmdSpeedFirst + 3, kCmdAvc,
};

enum Operation : uint8_t {
    kOpMode,
    kOpSubmode,
    kOpSetting,
    kOpSquelchLevel,
    kOpRetune,
    kOpWaterfallClick,
    kOpRawBlock,
    kOpToneBlock,
    kOpSilence,
    kOpChannelTable,
    kOpTransmit,
    kOpTune,
    kOpReplay,
    kOpHost,
    kOpCount,
};

struct Run {
    StationFixture f;
    FuzzBytes in;
    int blocks = 0;
    std::vector<int16_t> block = std::vector<int16_t>(kBlockSamples, 0);
};

bool feed(Run& r, const int16_t* samples) {
    if (r.blocks >= kMaxBlocks) return false;
    ++r.blocks;
    r.f.feed(samples);
    return true;
}

void raw_block(Run& r) {
    const std::span<const uint8_t> bytes = fuzz_take(r.in, kBlockBytes);
    std::fill(r.block.begin(), r.block.end(), int16_t{0});
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        r.block[i / 2] = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
    feed(r, r.block.data());
}

// A carrier keyed per symbol by the input: a phase step of 0 or 180 degrees and one of eight tones,
// enough to drive every demodulator's sync and decoding paths.
void tone_block(Run& r) {
    const double base_hz = fuzz_range(r.in, 100, 3900);
    const double spacing_hz = fuzz_range(r.in, 0, 255) * 0.5;
    const int symbol = fuzz_range(r.in, 8, 2048);
    const double amplitude = fuzz_range(r.in, 0, 32767);
    const int noise = fuzz_range(r.in, 0, 4095);
    double phase = 0;
    double hz = base_hz;
    uint32_t lcg = 12345;
    for (int i = 0; i < kBlockSamples; ++i) {
        if (i % symbol == 0) {
            const uint8_t key = fuzz_u8(r.in);
            if (key & 0x80) phase += M_PI;
            hz = base_hz + (key & 7) * spacing_hz;
            if (key & 0x40) hz = 0;  // a gap, as on-off keying and Feld Hell have
        }
        phase += 2 * M_PI * hz / kSampleRate;
        lcg = lcg * 1103515245u + 12345u;
        const double v = (hz > 0 ? amplitude * std::sin(phase) : 0) + static_cast<int>((lcg >> 16) % 8192 - 4096) * noise / 4096;
        r.block[static_cast<std::size_t>(i)] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    feed(r, r.block.data());
}

// A short transmission of the current channel, played out, then fed back to every receiver with a
// gain from the input: the receivers see real signals of every mode.
void transmit(Run& r, bool tune) {
    Channel& c = r.f.current();
    const std::u16string text = fuzz_text(r.in, 6);
    const int gain = fuzz_range(r.in, 0, 16);  // sixteenths
    const std::size_t first = r.f.audio.written.size();
    if (tune) {
        ui_on_command(r.f.station, kCmdTune);
    } else {
        channel_append_tx_text(c, text);
        ui_on_command(r.f.station, kCmdSend);
        if (fuzz_u8(r.in) & 1) ui_on_command(r.f.station, kCmdTxStop);
    }
    r.f.audio.deliver_all();
    for (int i = 0; i < kMaxPlayedBuffers && channel_is_transmitting(&r.f.current()); ++i) {
        if (!r.f.audio.finish_output_buffer()) break;
        r.f.audio.deliver_all();
    }
    if (channel_is_transmitting(&r.f.current())) ui_on_command(r.f.station, kCmdTxKill);
    r.f.audio.play_out();
    std::vector<int16_t> played;
    for (std::size_t b = first; b < r.f.audio.written.size(); ++b)
        played.insert(played.end(), r.f.audio.written[b].begin(), r.f.audio.written[b].end());
    for (std::size_t pos = 0, n = 0; pos < played.size() && n < kMaxLoopbackBlocks; pos += kBlockSamples, ++n) {
        std::fill(r.block.begin(), r.block.end(), int16_t{0});
        for (std::size_t i = 0; i < kBlockSamples && pos + i < played.size(); ++i)
            r.block[i] = static_cast<int16_t>(played[pos + i] * gain / 16);
        if (!feed(r, r.block.data())) break;
    }
}

void channel_table(Run& r) {
    Station& s = r.f.station;
    switch (fuzz_u8(r.in) % 5) {
        case 0:
            ui_on_command(s, kCmdNewChannel);
            break;
        case 1:
            ui_on_command(s, kCmdCloseChannel);
            break;
        case 2:
            ui_on_command(s, kCmdActivateFirst + fuzz_range(r.in, 0, kChannelSlots - 1));
            break;
        case 3:
            ui_on_command(s, kCmdCloseFirst + fuzz_range(r.in, 0, kChannelSlots - 1));
            break;
        default:
            ui_on_command(s, kCmdCloseOthers);
            break;
    }
}

// What the host does around the receivers: the keyboard focus (a focused receive pane holds characters
// back), clearing the pane, a wake from sleep, the CW speed slider.
void host_event(Run& r) {
    Channel& c = r.f.current();
    switch (fuzz_u8(r.in) % 5) {
        case 0:
            r.f.panes.focus(&r.f.rx(c));
            break;
        case 1:
            r.f.panes.focus(&r.f.tx(c));
            break;
        case 2:
            channel_clear_rx(c);
            break;
        case 3:
            channel_wake_restart(r.f.station);
            r.f.audio.deliver_all();
            break;
        default:
            c.cw_tx_wpm = fuzz_range(r.in, 8, 60);
            ui_cw_speed_update(c);
            break;
    }
}

void step(Run& r) {
    Station& s = r.f.station;
    Channel& c = r.f.current();
    switch (fuzz_u8(r.in) % kOpCount) {
        case kOpMode:
            // Straight on the channel: the whole table, including modes the menus do not offer.
            channel_set_mode(c, fuzz_range(r.in, 0, kModeCount - 1));
            break;
        case kOpSubmode: {
            const std::span<const Submode> subs = mode_submodes(c.mode);
            const int pick = fuzz_u8(r.in);
            if (!subs.empty()) ui_on_command(s, subs[static_cast<std::size_t>(pick) % subs.size()].command);
            break;
        }
        case kOpSetting:
            ui_on_command(s, kSettingCommands[fuzz_u8(r.in) % kSettingCommands.size()]);
            break;
        case kOpSquelchLevel:
            c.squelch_on = true;
            c.squelch_level = fuzz_range(r.in, 0, 100);  // the slider's range
            break;
        case kOpRetune:
            channel_retune(c, fuzz_range(r.in, 0, 4000 * 16));
            break;
        case kOpWaterfallClick:
            waterfall_button_down(s.waterfall, s.channels, s.current_channel, WaterfallButton::kLeft,
                                  fuzz_range(r.in, 0, kWaterfallWidth - 1), fuzz_range(r.in, 0, kWaterfallHeight - 1));
            waterfall_button_up(s.waterfall, WaterfallButton::kLeft);
            break;
        case kOpRawBlock:
            raw_block(r);
            break;
        case kOpToneBlock:
            tone_block(r);
            break;
        case kOpSilence:
            feed(r, nullptr);
            break;
        case kOpChannelTable:
            channel_table(r);
            break;
        case kOpTransmit:
            transmit(r, false);
            break;
        case kOpTune:
            transmit(r, true);
            break;
        case kOpReplay:
            // Replays the whole history through every receiver: once per input keeps inputs fast.
            if (r.blocks == 0 || r.blocks >= kMaxBlocks) break;
            r.blocks = kMaxBlocks;
            ui_on_command(s, kCmdReplay);
            r.f.audio.deliver_all();
            break;
        case kOpHost:
            host_event(r);
            break;
        default:
            break;
    }
}

}  // namespace
}  // namespace vantorelle

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vantorelle;
    Run r;
    r.in = FuzzBytes{data, size, 0};
    waterfall_resize(r.f.station.waterfall, kWaterfallWidth, kWaterfallHeight, WaterfallResize::kClear);
    ui_history_setup(r.f.station, true, 5);  // the shortest history keeps a Replay cheap
    for (int i = 0; i < kMaxOperations && !fuzz_done(r.in); ++i) step(r);
    waterfall_scale(r.f.station.waterfall, r.f.station.channels, r.f.station.current_channel);
    ui_close(r.f.station);
    return 0;
}
