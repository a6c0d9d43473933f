// Settings loading: a store filled from the input (any value for any key the program keeps, keys left
// out, texts of any content) starts a station on fakes, which then receives, tunes, runs its macros,
// hands a QSO over and closes. Whatever was loaded must come back the same after the close's save:
// a value that load accepts and save changes, or the reverse, would drift from one start to the next.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "cli/memory_host.h"
#include "fakes/fake_audio_device.h"
#include "fakes/fake_serial_line.h"
#include "fakes/fixed_clock.h"
#include "fuzz_bytes.h"
#include "model/commands.h"
#include "station/station.h"
#include "tools/macros.h"
#include "tools/memory_files.h"
#include "tools/qso.h"
#include "ui/autosend.h"
#include "ui/command_handler.h"
#include "ui/feature_commands.h"
#include "waterfall/waterfall.h"

namespace vantorelle {
namespace {

constexpr int kMaxPlayedBuffers = 8;
constexpr std::size_t kMaxTextUnits = 64;

struct Key {
    std::string group;
    std::string name;
    bool text;
};

// Records the keys a save writes.
class KeyRecorder : public SettingsStore {
  public:
    bool has_group(const std::string&) const override { return false; }
    std::optional<uint32_t> get_dword(const std::string&, const std::string&) const override { return {}; }
    std::optional<std::u16string> get_text(const std::string&, const std::string&) const override { return {}; }
    void set_dword(const std::string& g, const std::string& n, uint32_t) override { keys.push_back({g, n, false}); }
    void set_text(const std::string& g, const std::string& n, const std::u16string&) override {
        keys.push_back({g, n, true});
    }
    void remove(const std::string&, const std::string&) override {}
    std::vector<Key> keys;
};

struct Ports {
    FakeAudioDevice audio;
    RecordingNotifier notifier;
    ManualTimer timer;
    MemoryPaneHost panes;
    FakeSerialLine serial;
    FixedClock clock{DateTime{2024, 5, 3, 17, 12, 30, 45, 0}};
    MemoryFiles files;
    RecordingLauncher launcher;

    StationPorts station_ports(SettingsStore& settings) {
        serial.present = {"/dev/ttyS0", "/dev/ttyUSB0"};
        StationPorts p;
        p.audio = &audio;
        p.notifier = &notifier;
        p.settings = &settings;
        p.repeat_timer = &timer;
        p.panes = &panes;
        p.serial = &serial;
        p.files = &files;
        p.clock = &clock;
        p.launcher = &launcher;
        return p;
    }
};

// Every key a closing station saves, every macro's, and those only ever read.
const std::vector<Key>& known_keys() {
    static const std::vector<Key> keys = [] {
        KeyRecorder recorder;
        Ports ports;
        Station station;
        station.capture_turn = &autosend_turn();
        station_init(station, ports.station_ports(recorder));
        for (int i = 0; i < kMacroCount; ++i) macro_edit_apply(station.macros, i, u"n", u"t");
        station_close(station);
        std::vector<Key> all = recorder.keys;
        all.push_back({"", "AutoSend", false});
        all.push_back({kQsoLoggerGroup, "InstallDir", true});
        all.push_back({kQsoLoggerGroup, "ProgramName", true});
        return all;
    }();
    return keys;
}

uint32_t any_dword(FuzzBytes& in, uint8_t how) {
    static constexpr std::array<uint32_t, 12> kEdges = {0,  1,    2,     3,          4,          5,
                                                        60, 2000, 65536, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    if (how < 160) return kEdges[how % kEdges.size()];
    if (how < 208) return fuzz_u8(in);
    return fuzz_u32(in);
}

// One byte per key, in the order of known_keys(): below 64 the key is missing, 255 stores the other kind
// (a number where a text belongs, and back), anything else a value of the key's kind.
void fill(MemorySettings& store, FuzzBytes& in) {
    for (const Key& key : known_keys()) {
        const uint8_t how = fuzz_u8(in);
        if (how < 64) continue;
        const bool text = how == 255 ? !key.text : key.text;
        if (text)
            store.set_text(key.group, key.name, fuzz_text(in, kMaxTextUnits));
        else
            store.set_dword(key.group, key.name, any_dword(in, how));
    }
}

struct Loaded {
    int volume, prefetch, history_seconds;
    bool history_enabled;
    int magnification, speed, threshold, range, avc;
    int32_t trx_type, preamble, postamble, freq_offset;
    std::string com;
    std::array<std::u16string, kStnInfoFields> stninfo;
    std::array<std::optional<std::u16string>, kMacroCount> macro_names, macro_texts;
    bool operator==(const Loaded&) const = default;
};

Loaded loaded(const Station& s) {
    const Waterfall& w = s.waterfall;
    Loaded l{s.sound.volume, s.sound.prefetch,  s.sound.history_seconds, s.sound.history_enabled,
             w.magnification, w.speed,          w.threshold,             w.range,
             w.avc,           s.trx.type,       s.trx.ats3_preamble,     s.trx.ats3_postamble,
             s.trx.ats3_freq_offset, s.trx.com, s.stninfo.fields,        {}, {}};
    for (std::size_t i = 0; i < kMacroCount; ++i) {
        l.macro_names[i] = s.macros.table[i].name;
        l.macro_texts[i] = s.macros.table[i].text;
    }
    return l;
}

void tone(std::vector<int16_t>& block, double hz) {
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / kSampleRate));
}

}  // namespace
}  // namespace vantorelle

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vantorelle;
    FuzzBytes in{data, size, 0};
    const uint8_t actions = fuzz_u8(in);
    MemorySettings store;
    fill(store, in);

    Loaded first;
    {
        Ports ports;
        Station station;
        station.capture_turn = &autosend_turn();
        if (!station_init(station, ports.station_ports(store))) std::abort();
        station_start(station);
        ports.audio.deliver_all();
        waterfall_resize(station.waterfall, 200, 60, WaterfallResize::kClear);
        first = loaded(station);
        std::vector<int16_t> block(kBlockSamples);
        tone(block, 1000);
        for (int i = 0; i < 3; ++i) {
            ports.audio.feed_block(block.data(), kBlockSamples);
            ports.audio.deliver_all();
        }
        if (actions & 1) {  // a transmission with the stored volume, buffers and transceiver control
            Channel& c = *station_current(station);
            channel_append_tx_text(c, u"test");
            ui_on_command(station, (actions & 2) ? kCmdTune : kCmdSend);
            ports.audio.deliver_all();
            for (int i = 0; i < kMaxPlayedBuffers && ports.audio.finish_output_buffer(); ++i)
                ports.audio.deliver_all();
            ui_on_command(station, kCmdTxKill);
            ports.audio.play_out();
        }
        if (actions & 4) ui_run_macro(station, (actions >> 4) % kMacroCount);
        if (actions & 8) {
            ui_on_command(station, kCmdTxKill);
            ports.audio.play_out();
            ui_on_command(station, kCmdReplay);
            ports.audio.deliver_all();
        }
        qso_hand_over(station_current(station)->qso, u"BPSK31", store, ports.files, ports.launcher);
        ui_on_command(station, kCmdTxKill);
        ports.audio.play_out();
        if (!station_close(station)) std::abort();
    }
    Ports ports;
    Station again;
    again.capture_turn = &autosend_turn();
    station_init(again, ports.station_ports(store));
    if (!(loaded(again) == first)) std::abort();
    return 0;
}
