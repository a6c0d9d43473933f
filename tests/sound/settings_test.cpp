/*
 * Exercises how sound settings pass between SndModem and a settings store: range checks on load,
 * defaults from a store with no values, and a save that a later load gives back unchanged. The
 * last test goes through a whole station, because there the saving hangs on the channel's state:
 * the close is refused during a transmission and writes the settings once that is killed.
 */
#include <gtest/gtest.h>

#include "fakes/station_fixture.h"

namespace vantorelle {
namespace {

struct StoredCase {
    uint32_t volume, prefetch, history_enabled, history_seconds;
    int want_volume, want_prefetch;
    bool want_history;
    int want_seconds;
};

class SoundSettings : public ::testing::TestWithParam<StoredCase> {};

TEST_P(SoundSettings, ValuesOutsideTheirRangesFallBackToDefaults) {
    const StoredCase& p = GetParam();
    MemorySettings store;
    store.set_dword("SndModem", "VolumeTX", p.volume);
    store.set_dword("SndModem", "PrefetchBufs", p.prefetch);
    store.set_dword("SndModem", "HistoryEnabled", p.history_enabled);
    store.set_dword("SndModem", "HistorySeconds", p.history_seconds);
    SndModem snd;
    sound_load_settings(snd, store);
    EXPECT_EQ(snd.volume, p.want_volume);
    EXPECT_EQ(snd.prefetch, p.want_prefetch);
    EXPECT_EQ(snd.history_enabled, p.want_history);
    EXPECT_EQ(snd.history_seconds, p.want_seconds);
}

// The cases stand on both sides of each limit: volume 100 and 65536 are kept while 99 and 65537
// give 32768, prefetch 2 and 10 are kept while 1 and 11 give 2, and 5 and 60 seconds are kept
// while 4 and 61 give 20. The history flag has no range: 7 loads as true.
INSTANTIATE_TEST_SUITE_P(SoundEngine, SoundSettings,
                         ::testing::Values(StoredCase{100, 10, 0, 5, 100, 10, false, 5},
                                           StoredCase{65536, 2, 7, 60, 65536, 2, true, 60},
                                           StoredCase{99, 1, 1, 4, 32768, 2, true, 20},
                                           StoredCase{65537, 11, 1, 61, 32768, 2, true, 20},
                                           StoredCase{0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF, 32768, 2, false, 20}),
                         [](const auto& info) { return "Stored" + std::to_string(info.index); });

TEST(SoundSettings, MissingKeyLeavesDefaultsAndSaveRoundTrips) {
    MemorySettings store;
    SndModem snd;
    // A volume other than the default shows that loading from an empty store writes the default
    // instead of leaving the member alone.
    snd.volume = 1;
    sound_load_settings(snd, store);
    EXPECT_EQ(snd.volume, 32768);
    EXPECT_EQ(snd.prefetch, 2);
    snd.volume = 40000;
    snd.prefetch = 7;
    snd.history_enabled = false;
    snd.history_seconds = 33;
    sound_save_settings(snd, store);
    SndModem loaded;
    sound_load_settings(loaded, store);
    EXPECT_EQ(loaded.volume, 40000);
    EXPECT_EQ(loaded.prefetch, 7);
    EXPECT_FALSE(loaded.history_enabled);
    EXPECT_EQ(loaded.history_seconds, 33);
}

TEST(StationClose, IsRefusedWhileTransmittingAndSavesSettingsAfterwards) {
    StationFixture f;
    f.station.sound.volume = 12345;
    // Tuning counts as transmitting, so the close must fail until channel_tx_kill has ended it.
    channel_tune(f.current());
    EXPECT_FALSE(station_close(f.station));
    channel_tx_kill(f.current());
    EXPECT_TRUE(station_close(f.station));
    EXPECT_EQ(f.settings.get_dword("SndModem", "VolumeTX"), 12345u);
    // The close saves more than the sound group.
    EXPECT_EQ(f.settings.get_dword("Waterfall", "Speed"), 1u);
    EXPECT_EQ(f.station.current_channel, -1);
}

}  // namespace
}  // namespace vantorelle
