/*
 * Writes the open channels and the window's place to the settings store as numbered values, and
 * rebuilds them at the next start. Saving walks the slots and writes one set of keys for each open
 * channel. Restoring first collects the slots marked open, opens channels until there are as many,
 * then hands the stored sets out in slot order. Reads that can be out of range go through one
 * range-checked helper, so a missing or odd value leaves the channel as it was. The window is read
 * separately and needs no station.
 */
#include "ui/session.h"

#include <string>
#include <vector>

#include "channel/channel.h"
#include "modems/mode_table.h"
#include "platform/settings_store.h"
#include "station/station.h"

namespace vantorelle {
namespace {

constexpr const char* kGroup = "Desktop";
constexpr int32_t kMaxFrequency = 4000 * 16;  // 1/16 Hz

// Slot 2 and "Mode" give "Channel2Mode".
std::string key(int slot, const char* name) {
    return "Channel" + std::to_string(slot) + name;
}

// Values are stored as unsigned words and turned back to signed here, so a window x of -20
// survives the round trip. Missing and out of range look the same to the caller, which then keeps
// what it has.
std::optional<int32_t> stored(const SettingsStore& store, const std::string& name, int32_t low, int32_t high) {
    const auto v = store.get_dword(kGroup, name);
    if (!v) return std::nullopt;
    const auto value = static_cast<int32_t>(*v);
    if (value < low || value > high) return std::nullopt;
    return value;
}

void save_channel(const Channel& c, SettingsStore& store) {
    const int slot = c.index;
    store.set_dword(kGroup, key(slot, "Open"), 1);
    store.set_dword(kGroup, key(slot, "Mode"), static_cast<uint32_t>(c.mode));
    store.set_dword(kGroup, key(slot, "Submode"), static_cast<uint32_t>(c.submode));
    store.set_dword(kGroup, key(slot, "RxFreq"), static_cast<uint32_t>(c.rx_freq));
    store.set_dword(kGroup, key(slot, "TxFreq"), static_cast<uint32_t>(c.tx_freq));
    store.set_dword(kGroup, key(slot, "Squelch"), c.squelch_on ? 1 : 0);
    store.set_dword(kGroup, key(slot, "SquelchLevel"), static_cast<uint32_t>(c.squelch_level));
    store.set_dword(kGroup, key(slot, "Afc"), c.afc ? 1 : 0);
    store.set_dword(kGroup, key(slot, "TxLock"), c.tx_lock ? 1 : 0);
}

// `slot` is where the channel was stored: a gap in the table closes up when channels are reopened.
void restore_channel(Channel& c, int slot, const SettingsStore& store) {
    // The mode goes first because the submode is checked against the list of the mode now set. A
    // stored mode without a modem skips both.
    if (const auto mode = stored(store, key(slot, "Mode"), 0, kModeCount - 1); mode && mode_has_modem(*mode)) {
        channel_set_mode(c, *mode);
        if (const auto sub = stored(store, key(slot, "Submode"), 1, 1 << 20))
            for (const Submode& s : mode_submodes(c.mode))
                if (s.command == *sub) channel_set_submode(c, *sub);
    }
    if (const auto rx = stored(store, key(slot, "RxFreq"), 0, kMaxFrequency)) channel_retune(c, *rx);
    // The transmit frequency is read back only for a locked channel, and is assigned after the
    // retune and the lock so that neither call can overwrite it.
    if (const auto lock = stored(store, key(slot, "TxLock"), 0, 1); lock && *lock == 1) {
        channel_set_tx_lock(c, true);
        if (const auto tx = stored(store, key(slot, "TxFreq"), 0, kMaxFrequency)) c.tx_freq = *tx;
    }
    if (const auto on = stored(store, key(slot, "Squelch"), 0, 1)) c.squelch_on = *on == 1;
    if (const auto level = stored(store, key(slot, "SquelchLevel"), 0, 100)) c.squelch_level = *level;
    if (const auto afc = stored(store, key(slot, "Afc"), 0, 1)) c.afc = *afc == 1;
}

int open_channels(const Station& station) {
    int n = 0;
    for (const auto& channel : station.channels) n += channel ? 1 : 0;
    return n;
}

}  // namespace

// A store without the value counts as on.
bool session_enabled(const SettingsStore& store) {
    const auto v = store.get_dword(kGroup, "RestoreSession");
    return !v || *v != 0;
}

void session_save(const Station& station, const SessionWindow& window, SettingsStore& store) {
    // Writes the present choice back, so the default becomes a visible value after the first save
    // and a stored 0 stays 0.
    store.set_dword(kGroup, "RestoreSession", session_enabled(store) ? 1 : 0);
    // A closed slot only has its "Open" value cleared. Its older values stay in the store, but
    // restoring ignores them because it looks at "Open" first.
    for (int slot = 0; slot < kChannelSlots; ++slot) {
        const Channel* c = station.channels[static_cast<std::size_t>(slot)].get();
        if (c)
            save_channel(*c, store);
        else
            store.set_dword(kGroup, key(slot, "Open"), 0);
    }
    store.set_dword(kGroup, "Current", static_cast<uint32_t>(station.current_channel));
    store.set_dword(kGroup, "WindowX", static_cast<uint32_t>(window.x));
    store.set_dword(kGroup, "WindowY", static_cast<uint32_t>(window.y));
    store.set_dword(kGroup, "WindowWidth", static_cast<uint32_t>(window.width));
    store.set_dword(kGroup, "WindowHeight", static_cast<uint32_t>(window.height));
}

void session_restore_channels(Station& station, const SettingsStore& store) {
    if (!session_enabled(store) || !station.channels[0]) return;
    std::vector<int> stored_slots;
    for (int slot = 0; slot < kChannelSlots; ++slot)
        if (const auto open = stored(store, key(slot, "Open"), 0, 1); open && *open == 1) stored_slots.push_back(slot);
    if (stored_slots.empty()) return;
    // Channels already open count towards the number wanted. The count is compared around each
    // call, since without growth this loop would not end.
    while (open_channels(station) < static_cast<int>(stored_slots.size())) {
        const int before = open_channels(station);
        channel_open_new(station);
        if (open_channels(station) == before) break;  // no room or no panes: keep what opened
    }
    const auto current = stored(store, "Current", 0, kChannelSlots - 1);
    // The k-th open channel takes the k-th stored slot. With slots 0 and 3 stored and channels 0
    // and 1 open, slot 3 goes to channel 1, and a stored "Current" of 3 becomes 1. If no stored
    // slot matches, channel 0 is made current.
    int k = 0, make_current = 0;
    for (auto& channel : station.channels) {
        if (!channel || k >= static_cast<int>(stored_slots.size())) continue;
        const int slot = stored_slots[static_cast<std::size_t>(k++)];
        restore_channel(*channel, slot, store);
        if (current && *current == slot) make_current = channel->index;
    }
    channel_activate(station, make_current);
}

std::optional<SessionWindow> session_stored_window(const SettingsStore& store) {
    if (!session_enabled(store)) return std::nullopt;
    const auto x = stored(store, "WindowX", -100000, 100000);
    const auto y = stored(store, "WindowY", -100000, 100000);
    const auto w = stored(store, "WindowWidth", 100, 100000);
    const auto h = stored(store, "WindowHeight", 100, 100000);
    // The place is used whole or not at all; a width under 100 pixels, for example, drops the
    // position too.
    if (!x || !y || !w || !h) return std::nullopt;
    return SessionWindow{*x, *y, *w, *h};
}

}  // namespace vantorelle
