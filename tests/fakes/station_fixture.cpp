/*
 * Wires a station to in-memory ports, starts it, and delivers the events this raised, so a test
 * begins with a settled station. Ports are filled in before station_init receives them.
 */
#include "fakes/station_fixture.h"

#include <vector>

#include "sound/sound.h"
#include "ui/autosend.h"

namespace vantorelle {

StationFixture::StationFixture() {
    StationPorts ports;
    ports.audio = &audio;
    ports.notifier = &notifier;
    ports.settings = &settings;
    ports.repeat_timer = &timer;
    ports.panes = &panes;
    station.capture_turn = &autosend_turn();
    station_init(station, ports);
    station_start(station);
    audio.deliver_all();
}

// Members are destroyed in reverse order, so the station goes while its ports still exist.
StationFixture::~StationFixture() = default;

void StationFixture::feed(const int16_t* samples) {
    static const std::vector<int16_t> silence(kBlockSamples, 0);
    audio.feed_block(samples ? samples : silence.data(), kBlockSamples);
    audio.deliver_all();
}

}  // namespace vantorelle
