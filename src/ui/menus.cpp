/*
 * Builds the command bar, its menus and the pop-up menus as plain data from the station's present
 * state. Nothing is updated in place: a change shows once the menu is built again. A non-zero
 * indicator state greys most entries, and the flag g carries this down into the helpers. Many
 * command numbers are a base plus an index, and the same index is compared with the stored setting
 * to place the radio mark, so the order of entries and the command numbers must stay in step.
 */
#include "ui/menus.h"

#include <cstdio>
#include <string>

#include "api/text_codec.h"
#include "channel/channel.h"
#include "model/commands.h"
#include "station/station.h"
#include "tools/macros.h"

namespace vantorelle {
namespace {

// The menu texts are ASCII apart from the QSO call, so formatting goes through char.
std::u16string format_int(const char* format, int value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return latin1_to_utf16(buffer);
}

MenuMark mark_if(bool on, MenuMark mark) {
    return on ? mark : MenuMark::None;
}

// Null when the index is out of range or its slot is empty. The station keeps ownership, so the
// pointer is good only while the channel stays open.
const Channel* current_of(const Station& station) {
    if (station.current_channel < 0 || station.current_channel >= kChannelSlots) return nullptr;
    return station.channels[static_cast<std::size_t>(station.current_channel)].get();
}

bool has_mode(std::initializer_list<int> modes, int mode) {
    for (int m : modes)
        if (m == mode) return true;
    return false;
}

MenuItem waterfall_popup(const Waterfall& wf, bool g) {
    // The number m is both the command offset and the stored magnification: a value of 2 marks
    // "x4", whose command is kCmdZoomFirst + 2. The speed entries below work the same way.
    auto zoom = [&](const char16_t* text, int m) {
        return menu_command(text, kCmdZoomFirst + m, g, mark_if(wf.magnification == m, MenuMark::Radio));
    };
    auto speed = [&](const char16_t* text, int s) {
        return menu_command(text, kCmdSpeedFirst + s, g, mark_if(wf.speed == s, MenuMark::Radio));
    };
    return menu_popup(
        u"Waterfall",
        {
            menu_popup(u"Zoom", {zoom(u"Normal", 0), zoom(u"x2", 1), zoom(u"x4", 2)}, g),
            menu_popup(u"Speed", {speed(u"Half", 0), speed(u"Normal", 1), speed(u"x2", 2), speed(u"x3", 3)},
                       g),
            menu_command(u"Threshold dB", kCmdThresholdSlider, g),
            menu_command(u"Range dB", kCmdRangeSlider, g),
            menu_command(u"AVC", kCmdAvc, g, mark_if(wf.avc != 0, MenuMark::Check)),
        },
        g);
}

MenuItem mode_popup(const Channel& c, bool g) {
    std::vector<MenuItem> items;
    for (ModeId mode = kModeBpsk31; mode <= kModeAx25; ++mode) {
        // kModeAx25 is listed but can never be chosen from here.
        const bool greyed = g || mode == kModeAx25;
        items.push_back(menu_command(std::u16string(mode_popup_text(mode)), mode_select_command(mode), greyed,
                                     mark_if(c.mode == mode, MenuMark::Radio)));
    }
    return menu_popup(u"Mode:\t" + std::u16string(mode_name(c.mode)), std::move(items), g);
}

// Adds nothing for a mode outside this list, or for one whose submode table is empty.
void append_submode_popup(std::vector<MenuItem>& out, const Channel& c, bool g) {
    if (!has_mode({kModeRtty, kModeThrob, kModeThrobx, kModeOlivia, kModeContestia, kModeRttym}, c.mode))
        return;
    // A stored 0 stands for the mode's default, so the default's entry gets the mark and its name
    // goes in the title.
    const int current = c.submode != 0 ? c.submode : mode_default_submode(c.mode);
    std::vector<MenuItem> items;
    for (const Submode& s : mode_submodes(c.mode))
        items.push_back(menu_command(std::u16string(s.text), s.command, g,
                                     mark_if(s.command == current, MenuMark::Radio)));
    if (items.empty()) return;
    out.push_back(
        menu_popup(u"Submode:\t" + std::u16string(submode_text(c.mode, current)), std::move(items), g));
}

// The channel stores positions in these tables, not hertz or words per minute, so each number
// table must match its text table entry for entry. A cw_filter of 3 marks " 70 Hz" and titles the
// popup with 70 Hz.
void append_cw_items(std::vector<MenuItem>& out, const Channel& c, bool g) {
    static constexpr int kFilterHz[] = {10, 20, 30, 70, 150, 300};
    static constexpr const char16_t* kFilterText[] = {u" 10 Hz", u" 20 Hz", u" 30 Hz",
                                                      u" 70 Hz", u"150 Hz", u"300 Hz"};
    static constexpr int kSpeedWpm[] = {1, 2, 5, 10, 20, 40, 60};
    static constexpr const char16_t* kSpeedText[] = {u" 1 WPM", u" 2 WPM", u" 5 WPM", u"10 WPM",
                                                     u"20 WPM", u"40 WPM", u"60 WPM"};

    std::vector<MenuItem> filters;
    for (int i = 0; i < 6; ++i)
        filters.push_back(menu_command(kFilterText[i], kCmdCwFilterFirst + i, g,
                                       mark_if(c.cw_filter == i, MenuMark::Radio)));
    // A position outside the table shows 0 in the title, and no entry is marked.
    const int hz = c.cw_filter >= 0 && c.cw_filter < 6 ? kFilterHz[c.cw_filter] : 0;
    out.push_back(menu_popup(format_int("Filter BW:\t%d Hz", hz), std::move(filters), g));

    std::vector<MenuItem> speeds;
    for (int i = 0; i < 7; ++i)
        speeds.push_back(menu_command(kSpeedText[i], kCmdCwRxSpeedFirst + i, g,
                                      mark_if(c.cw_rx_speed == i, MenuMark::Radio)));
    const int wpm = c.cw_rx_speed >= 0 && c.cw_rx_speed < 7 ? kSpeedWpm[c.cw_rx_speed] : 0;
    out.push_back(menu_popup(format_int("Max RX spd:\t%d WPM", wpm), std::move(speeds), g));

    // Unlike the two above, this setting is the speed itself, and the entry does not follow g.
    out.push_back(menu_command(format_int("TX speed:\t%d WPM", c.cw_tx_wpm), kCmdCwTxSpeedSlider));
}

}  // namespace

// State 1 offers stop, state 2 offers kill, and every other value, unknown ones included, falls
// back to send.
TxButton tx_button_for_state(int ui_tx_state) {
    switch (ui_tx_state) {
        case 1:
            return {0, kCmdTxStop, true};
        case 2:
            return {2, kCmdTxKill, true};
        default:
            return {1, kCmdSend, true};
    }
}

Menu build_tools_menu(const Station& station, bool with_sound_card) {
    // In state 1 both TX stop and TX kill can be used; in state 2 only TX kill can, which agrees
    // with the button from tx_button_for_state. TX Volume is not tied to the state at all.
    const int state = station.indicator.state;
    const bool g = state != 0;
    std::vector<MenuItem> setup = {
        menu_command(u"Station Info", kCmdStationInfo, g),
        menu_command(u"TRX Control", kCmdTrxSetup, g),
        menu_command(u"TX Buffers", kCmdBuffersSlider, g),
        menu_command(u"Sound History", kCmdHistorySlider, g),
    };
    // Appended last, so the other Setup entries keep their places with or without it.
    if (with_sound_card) setup.push_back(menu_command(u"Sound card", kCmdSoundCard, g));
    return Menu{u"Tools",
                {
                    menu_command(u"Send", kCmdSend, g),
                    menu_command(u"TX stop", kCmdTxStop, state != 1),
                    menu_command(u"TX kill", kCmdTxKill, state == 0),
                    menu_command(u"Tune", kCmdTune, g),
                    menu_command(u"Replay", kCmdReplay, g),
                    menu_separator(),
                    menu_popup(u"Setup", std::move(setup), g),
                    waterfall_popup(station.waterfall, g),
                    menu_command(u"TX Volume", kCmdVolumeSlider),
                    menu_separator(),
                    menu_command(u"About", kCmdAbout, g),
                    menu_command(u"Device Info", kCmdDeviceInfo, g),
                    menu_command(u"Exit", kCmdExit, g),
                }};
}

// Without a current channel the menu has no items, as everything below the channel list describes
// that channel.
Menu build_channels_menu(const Station& station) {
    Menu menu{u"Channels", {}};
    const Channel* c = current_of(station);
    if (!c) return menu;
    const bool g = station.indicator.state != 0;
    std::vector<MenuItem>& out = menu.items;

    // Counted while listing, then used to grey the entries that open and close channels.
    int open = 0;
    for (int n = 0; n < kChannelSlots; ++n) {
        if (!station.channels[static_cast<std::size_t>(n)]) continue;
        ++open;
        std::u16string text = u"Channel 0";
        // Replaces the final digit, which works for slots 0 to 9. The number is the slot, not the
        // place in the list: with slots 0 and 3 open the entries read "Channel 0" and "Channel 3".
        text.back() = static_cast<char16_t>(u'0' + n);
        out.push_back(menu_command(std::move(text), kCmdActivateFirst + n, g,
                                   mark_if(n == station.current_channel, MenuMark::Radio)));
    }

    out.push_back(menu_separator());
    // Greyed when every slot is taken; Close Channel is greyed for the last one, so the menu
    // cannot close them all.
    out.push_back(menu_command(u"New Channel", kCmdNewChannel, g || open >= kChannelSlots));
    out.push_back(menu_command(u"Close Channel", kCmdCloseChannel, g || open <= 1));
    // Depends only on the number of open channels, not on the indicator state.
    out.push_back(menu_command(u"Close Others", kCmdCloseOthers, open <= 1));

    out.push_back(menu_separator());
    const std::u16string& call = c->qso.fields[0];
    out.push_back(menu_command(u"QSO:\t" + (call.empty() ? std::u16string(u"None") : call), kCmdQso));
    // Passing false keeps logging switchable whatever the indicator state; AFC and Reverse do the
    // same.
    out.push_back(menu_command(u"Logging", kCmdLogging, false, mark_if(c->log.open, MenuMark::Check)));

    out.push_back(mode_popup(*c, g));
    append_submode_popup(out, *c, g);

    // The lists below hold bare mode numbers, so renumbering the modes would change which entries
    // appear.
    const int mode = c->mode;
    if (has_mode({0, 1, 2, 5, 6, 7}, mode))
        out.push_back(menu_command(u"AFC", kCmdAfc, false, mark_if(c->afc, MenuMark::Check)));
    if (has_mode({0, 1, 2, 5, 9, 10, 11}, mode)) {
        // A level of 40 reads " 40%", padded to three places; with squelch off the level is hidden
        // and the check mark is gone.
        std::u16string text = c->squelch_on ? format_int("SQL:\t%3d%%", c->squelch_level) : u"SQL:\tOff";
        out.push_back(
            menu_command(std::move(text), kCmdSquelchSlider, g, mark_if(c->squelch_on, MenuMark::Check)));
    }
    if (has_mode({0, 1, 2}, mode)) {
        static constexpr const char16_t* kSpeedNames[] = {u"Fast", u"Normal", u"Slow"};
        // Position 0 is fast and 2 is slow, while the entries run from slow to fast, so their
        // command offsets go down. A value outside 0 to 2 leaves the title without a name and no
        // entry marked.
        const int s = c->sync_speed;
        std::u16string text = u"Sync:\t";
        if (s >= 0 && s < 3) text += kSpeedNames[s];
        auto item = [&](const char16_t* t, int cmd) {
            return menu_command(t, cmd, false, mark_if(cmd == kCmdSyncFirst + s, MenuMark::Radio));
        };
        out.push_back(menu_popup(std::move(text),
                                 {item(u"Slow (DX)", kCmdSyncFirst + 2), item(u"Normal", kCmdSyncFirst + 1),
                                  item(u"Fast (Contest)", kCmdSyncFirst)},
                                 g));
    }
    out.push_back(menu_command(u"TX Lock", kCmdTxLock, g, mark_if(c->tx_lock, MenuMark::Check)));
    // A mode in this list gets Reverse and never reaches the CW entries.
    if (has_mode({1, 3, 5, 6, 7, 9, 10, 11, 13}, mode))
        out.push_back(menu_command(u"Reverse", kCmdReverse, false, mark_if(c->reverse, MenuMark::Check)));
    else if (mode == kModeCw)
        append_cw_items(out, *c, g);
    return menu;
}

Menu build_macros_menu(const Station& station) {
    return macros_build_menu(station.macros, station.indicator.state != 0);
}

Menu build_cat_menu(const Station& station) {
    if (trx_is_ats3(station.trx))
        return Menu{u"CAT", {menu_command(u"Frequency ...", kCmdKeypad, station.indicator.state != 0)}};
    // A single greyed entry with command 0 keeps the menu from being empty.
    return Menu{u"CAT", {menu_command(u"TRX not supported", 0, true)}};
}

// The position in bar.menus is fixed: Tools, Channels, Macros, CAT. The button is taken from the
// same indicator state as the greying, so the two agree.
CommandBar build_command_bar(const Station& station, bool with_sound_card) {
    CommandBar bar;
    bar.menus[0] = build_tools_menu(station, with_sound_card);
    bar.menus[1] = build_channels_menu(station);
    bar.menus[2] = build_macros_menu(station);
    bar.menus[3] = build_cat_menu(station);
    bar.button = tx_button_for_state(station.indicator.state);
    return bar;
}

// The index is the slot number, added to both command bases.
Menu build_channel_popup_menu(int index) {
    return Menu{u"",
                {menu_command(u"Activate", kCmdActivateFirst + index),
                 menu_command(u"Close", kCmdCloseFirst + index)}};
}

// Clear Window and Select All need text in the pane, Copy and Cut need a selection, and Paste
// needs text on the clipboard.
Menu build_pane_context_menu(const PaneMenuState& state) {
    const bool empty = state.length == 0;
    Menu menu{u"",
              {
                  menu_command(u"Clear Window", kCmdClearWindow, empty),
                  menu_command(u"Copy", kCmdCopy, !state.has_selection),
                  menu_command(u"Cut", kCmdCut, !state.has_selection),
                  menu_command(u"Paste", kCmdPaste, !state.clipboard_has_text),
                  menu_command(u"Select All", kCmdSelectAll, empty),
              }};
    // The selected text can fill a QSO field, so these entries appear only in the receive pane
    // with something selected. Offset 4 is skipped; it is the field that $band reads in macro
    // expansion.
    if (state.is_receive_pane && state.has_selection) {
        menu.items.push_back(menu_separator());
        menu.items.push_back(menu_command(u"Call", kCmdQsoFieldFirst + 0));
        menu.items.push_back(menu_command(u"Name", kCmdQsoFieldFirst + 1));
        menu.items.push_back(menu_command(u"QTH", kCmdQsoFieldFirst + 2));
        menu.items.push_back(menu_command(u"Loc", kCmdQsoFieldFirst + 3));
        menu.items.push_back(menu_command(u"TX RST", kCmdQsoFieldFirst + 5));
        menu.items.push_back(menu_command(u"RX RST", kCmdQsoFieldFirst + 6));
        menu.items.push_back(menu_command(u"Notes", kCmdQsoFieldFirst + 7));
    }
    return menu;
}

// Reverses the offsets used in the pane menu: kCmdQsoFieldFirst + 5 gives 5, while offset 4 and
// anything outside 0 to 7 give -1.
int qso_field_for_command(int command) {
    const int field = command - kCmdQsoFieldFirst;
    return field >= 0 && field <= 7 && field != 4 ? field : -1;
}

}  // namespace vantorelle
