// A station on fakes: channel 0 current with its panes, capture started, every event delivered.
#pragma once

#include <string>

#include "fakes/fake_audio_device.h"
#include "fakes/fake_ports.h"
#include "station/station.h"

namespace vantorelle {

struct StationFixture {
    StationFixture();
    ~StationFixture();

    Channel& current() { return *station.channels[static_cast<std::size_t>(station.current_channel)]; }
    Channel& channel(int n) { return *station.channels[static_cast<std::size_t>(n)]; }
    StringPane& rx(Channel& c) { return *panes.rx_pane(c); }
    StringPane& tx(Channel& c) { return *panes.tx_pane(c); }
    std::u16string rx_text(Channel& c) { return rx(c).text(); }
    // Feeds one capture block of silence (or the given samples) and delivers the events.
    void feed(const int16_t* samples = nullptr);

    FakeAudioDevice audio;
    RecordingNotifier notifier;
    MemorySettings settings;
    ManualTimer timer;
    MemoryPaneHost panes;
    Station station;
};

}  // namespace vantorelle
