// A station on file audio: what the command-line tool, the benchmarks and the tests use to run text
// through the real channel, sound engine and modem path without a sound card.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/file_audio_device.h"
#include "cli/memory_host.h"
#include "platform/hell_raster.h"
#include "modems/mode_table.h"
#include "station/station.h"

namespace vantorelle {

struct ChannelSetup {
    ModeId mode = kModeBpsk31;
    int submode = 0;        // 0: the mode's default
    double freq_hz = 1500;  // audio frequency
    bool reverse = false;
    bool afc = false;
    std::optional<int> squelch;  // percent; absent: squelch off
    std::optional<int> cw_wpm;   // CW transmit speed, where the CW receiver also starts; absent: the default
    std::optional<int> cw_max_wpm;  // CW receive speed limit: 1, 2, 5, 10, 20, 40 or 60 WPM; absent: the default
};

struct DecodedText {
    int channel = 0;
    ModeId mode = kModeBpsk31;
    int submode = 0;
    double freq_hz = 0;   // the receive frequency at the end
    std::u16string text;  // line breaks as "\n"
    std::vector<uint8_t> hell_columns;  // Feld Hell: kGlyphRows values per received column, bottom first
};

// The Feld Hell columns every channel paints, kept per channel.
class HellColumns : public HellRaster {
  public:
    void hell_column(int channel, const uint8_t* column) override;
    std::vector<uint8_t>& of(int channel);

  private:
    std::array<std::vector<uint8_t>, kChannelSlots> columns_;
};

// The operator's messages as one-line texts.
class CollectingNotifier : public Notifier {
public:
    explicit CollectingNotifier(std::vector<std::string>& errors) : errors_(errors) {}
    void message(const std::string& caption, const std::string& text, NoticeIcon icon) override;

private:
    std::vector<std::string>& errors_;
};

// A station whose sound card is a recording (with a second of silence around it) and a collector of
// what is played; capture has started when it is made.
struct FileStation {
    FileStation(std::vector<int16_t> input, std::vector<std::string>& errors);
    // The recording comes from `source` as capture asks for it; the source outlives the station.
    FileStation(SampleSource& source, std::vector<std::string>& errors);
    Channel& channel(int n);
    // Lets the device play and capture until it has nothing left to do.
    void run();

    FileAudioDevice audio;
    CollectingNotifier notifier;
    MemorySettings settings;
    ManualTimer timer;
    MemoryPaneHost panes;
    DirectoryFiles files = DirectoryFiles::from_environment();
    SystemClock clock;
    HellColumns hell;
    Station station;
};

void configure_channel(Channel& channel, const ChannelSetup& setup);
// A receive pane's text with line breaks as "\n".
std::u16string pane_text(const TextPane* pane);

struct SessionResult {
    std::vector<std::string> errors;  // the operator's messages, one line each
    bool cut = false;                 // the transmission was stopped at its longest length
};

// Sends `text` on channel 0 as the Send command does and returns what was played. A transmission that
// grows past `max_samples` is stopped there and marked `cut`, so an overlong text costs no more than that.
std::vector<int16_t> session_encode(const ChannelSetup& setup, std::u16string_view text, std::optional<int> volume,
                                    SessionResult& result, std::size_t max_samples = SIZE_MAX);
// Runs the tuning carrier for `seconds` and returns what was played.
std::vector<int16_t> session_tune(double freq_hz, double seconds, SessionResult& result);
// Feeds the recording through capture to one channel per setup, in slot order.
std::vector<DecodedText> session_decode(const std::vector<ChannelSetup>& setups, std::vector<int16_t> samples,
                                        SessionResult& result);
std::vector<DecodedText> session_decode(const std::vector<ChannelSetup>& setups, SampleSource& source,
                                        SessionResult& result);

}  // namespace vantorelle
