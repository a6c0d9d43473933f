/*
 * Carries out a numbered command by changing the waterfall, the sound settings, the channel list
 * or the current channel. ui_on_command tries the station-wide commands first, then
 * channel_command if there is a current channel, then ui_feature_command; the first to know the
 * number ends the search. A slider setting takes two commands: one fills the shared record in
 * shell.slider and has the host show it, and a later Set command reads the result back from that
 * record. Escape and a popup that is still open when another slider opens go through ui_on_command
 * as well, so they get the same treatment as a menu choice.
 */
#include "ui/command_handler.h"

#include "channel/channel.h"
#include "model/commands.h"
#include "platform/notifier.h"
#include "platform/shell_events.h"
#include "platform/text_pane.h"
#include "sound/sound.h"
#include "station/station.h"
#include "ui/feature_commands.h"
#include "waterfall/waterfall.h"

namespace vantorelle {
namespace {

constexpr const char* kAboutText =
    "Vantorelle\r\n"
    "Multimode HF digital-teletype terminal\r\n"
    "PSK, RTTY, CW, MFSK, THROB, Feld Hell, Olivia and Contestia\r\n"
    "Up to ten channels at once";

// Both ends count, so a group of four commands is tested with first + 3.
bool in_range(int command, int first, int last) {
    return command >= first && command <= last;
}

// The shell port is optional: without it the record still changes and only the notice is dropped.
void channels_menu_changed(Station& station) {
    if (station.ports.shell) station.ports.shell->channels_menu_changed();
}

void waterfall_scale_changed(Station& station) {
    if (station.ports.shell) station.ports.shell->waterfall_scale_changed();
}

// Goes to the host kept in the shell state, not to the station's shell port as the two notices
// above do.
void waterfall_menu_changed(UiShell& shell) {
    if (shell.host) shell.host->waterfall_menu_changed();
}

// A command without a slider definition leaves an open popup as it is. Settings that have no
// on/off part leave `enabled` at false.
void open_slider(Station& station, UiShell& shell, int command, int value, bool enabled = false) {
    const SliderDefinition* definition = slider_definition_for(command);
    if (!definition) return;
    // A popup still open applies its setting now: a posted command would read the new popup's value.
    if (shell.slider.active) {
        // Cleared before the nested call, so that a slider opened from within it would not apply
        // the same popup a second time.
        shell.slider.active = false;
        ui_on_command(station, shell.slider.command);
    }
    // Overwrites the record the nested command has just read, so it must stay after that call; the
    // host is told last, when the record is complete.
    slider_open(shell.slider, *definition, value, enabled, shell.host);
    if (shell.host) shell.host->slider_opened(shell.slider);
}

// Commands that need the current channel.
bool channel_command(Station& station, UiShell& shell, Channel& c, int command) {
    const SliderPopup& slider = shell.slider;
    // The offset from the first command is the mode number, 0 to 13: kCmdModeFirst + 2 sets mode
    // 2.
    if (in_range(command, kCmdModeFirst, kCmdModeFirst + 13)) {
        channel_set_mode(c, command - kCmdModeFirst);
        return true;
    }
    // The second range runs from the first Olivia variant to the fourth RTTY one, so it relies on
    // the command numbers keeping that order.
    if (in_range(command, kCmdSubmodeThrobFirst, kCmdSubmodeThrobFirst + 2) ||
        in_range(command, kCmdSubmodeOliviaFirst, kCmdSubmodeRttyFirst + 3)) {
        // Only the variants of the channel's own mode: another mode's variant would confuse its modem.
        if (!submode_text(c.mode, command).empty()) channel_set_submode(c, command);
        // A variant of another mode changes nothing but still counts as handled, so the feature
        // commands are not tried with it.
        return true;
    }
    if (in_range(command, kCmdCwFilterFirst, kCmdCwFilterFirst + 5)) {
        // Stored before ui_cw_reconfigure, which is given only the channel and no separate filter
        // value. Of the CW receive settings here, this is the one that also has the waterfall
        // scale told.
        c.cw_filter = command - kCmdCwFilterFirst;
        ui_cw_reconfigure(c);
        channels_menu_changed(station);
        waterfall_scale_changed(station);
        return true;
    }
    if (in_range(command, kCmdCwFilterLengthFirst, kCmdCwFilterLengthFirst + 3)) {
        c.cw_filter_length = command - kCmdCwFilterLengthFirst;
        ui_cw_reconfigure(c);
        channels_menu_changed(station);
        return true;
    }
    if (in_range(command, kCmdCwRxSpeedFirst, kCmdCwRxSpeedFirst + 6)) {
        c.cw_rx_speed = command - kCmdCwRxSpeedFirst;
        ui_cw_reconfigure(c);
        channels_menu_changed(station);
        return true;
    }
    if (in_range(command, kCmdSyncFirst, kCmdSyncFirst + 2)) {
        c.sync_speed = command - kCmdSyncFirst;
        channels_menu_changed(station);
        return true;
    }
    switch (command) {
        // Both commands send alike; they differ in ui_on_command, where kCmdMacroSend leaves the
        // macro repeat and the focus alone.
        case kCmdSend:
        case kCmdMacroSend:
            channel_send(c);
            return true;
        case kCmdTxStop:
            channel_tx_stop(c);
            return true;
        case kCmdTxKill:
            channel_tx_kill(c);
            return true;
        case kCmdTune:
            channel_tune(c);
            return true;
        case kCmdReverse:
            c.reverse = !c.reverse;
            channels_menu_changed(station);
            return true;
        case kCmdAfc:
            c.afc = !c.afc;
            channels_menu_changed(station);
            return true;
        case kCmdSquelchToggle:
            c.squelch_on = !c.squelch_on;
            channels_menu_changed(station);
            return true;
        case kCmdSquelchSlider:
            // During a transmission the popup stays closed, yet the command is still reported as
            // handled.
            if (!channel_is_transmitting(&c))
                open_slider(station, shell, command, c.squelch_level, c.squelch_on);
            return true;
        // The command number carries no values, so both the switch and the level come from the
        // popup's record.
        case kCmdSquelchSet:
            c.squelch_on = slider.enabled;
            c.squelch_level = slider.value;
            channels_menu_changed(station);
            return true;
        case kCmdCwTxSpeedSlider:
            open_slider(station, shell, command, c.cw_tx_wpm);
            return true;
        case kCmdCwTxSpeedSet:
            c.cw_tx_wpm = slider.value;
            ui_cw_speed_update(c);
            channels_menu_changed(station);
            return true;
        // Set through a channel function, unlike the flags above, which are flipped directly in
        // the record.
        case kCmdTxLock:
            channel_set_tx_lock(c, !c.tx_lock);
            channels_menu_changed(station);
            return true;
        default:
            // Lets ui_on_command go on to the feature commands.
            return false;
    }
}

}  // namespace

// The repeat is cancelled and the focus moved before the number is looked up, so this happens even
// for a command that ends in -1. Without a current channel, channel commands fall through to
// ui_feature_command.
int ui_on_command(Station& station, int command) {
    UiShell& shell = station.ui;
    Channel* c = station_current(station);
    // A send that comes from a macro must not stop an armed repeat or pull the focus to the
    // transmit pane.
    if (command != kCmdMacroSend) {
        sound_cancel_repeat(station.sound);
        if (c && c->tx_pane) c->tx_pane->set_focus();
    }
    // A reference, not a copy: the Set commands below see the values the popup holds when they
    // run.
    const SliderPopup& slider = shell.slider;
    Waterfall& wf = station.waterfall;

    if (in_range(command, kCmdZoomFirst, kCmdZoomFirst + 3)) {
        waterfall_set_zoom(wf, command - kCmdZoomFirst);
        waterfall_menu_changed(shell);
        return 0;
    }
    if (in_range(command, kCmdSpeedFirst, kCmdSpeedFirst + 3)) {
        waterfall_set_speed(wf, command - kCmdSpeedFirst);
        waterfall_menu_changed(shell);
        return 0;
    }
    if (in_range(command, kCmdActivateFirst, kCmdActivateFirst + 9)) {
        // `c` still points to the channel that was current before the switch; returning from this
        // branch keeps it from being used afterwards.
        channel_activate(station, command - kCmdActivateFirst);
        station_refresh(station);
        return 0;
    }
    if (in_range(command, kCmdCloseFirst, kCmdCloseFirst + 9)) {
        // The current channel is not closed by its number: with channel 2 current, kCmdCloseFirst
        // + 2 only refreshes, while kCmdCloseFirst + 3 closes channel 3. kCmdCloseChannel is the
        // command for the current one.
        if (command - kCmdCloseFirst != station.current_channel)
            channel_close(station, command - kCmdCloseFirst);
        station_refresh(station);
        return 0;
    }
    switch (command) {
        case kCmdExit:
            if (shell.host) shell.host->request_close();
            return 0;
        case kCmdAbout:
            if (station.ports.notifier)
                station.ports.notifier->message("Vantorelle - About", kAboutText, NoticeIcon::Information);
            return 0;
        case kCmdNewChannel:
            channel_open_new(station);
            return 0;
        case kCmdCloseChannel:
            channel_close_current(station);
            return 0;
        case kCmdCloseOthers:
            channel_close_others(station);
            station_refresh(station);
            return 0;
        case kCmdVolumeSlider:
            // The popup works in percent and the sound record in its own volume unit, so the value
            // is converted here and back again in kCmdVolumeSet.
            open_slider(station, shell, command, volume_to_percent(station.sound.volume));
            return 0;
        case kCmdVolumeSet:
            station.sound.volume = percent_to_volume(slider.value);
            return 0;
        case kCmdThresholdSlider:
            open_slider(station, shell, command, wf.threshold);
            return 0;
        case kCmdThresholdSet:
            waterfall_set_threshold(wf, slider.value);
            return 0;
        case kCmdRangeSlider:
            open_slider(station, shell, command, wf.range);
            return 0;
        case kCmdRangeSet:
            waterfall_set_range(wf, slider.value);
            return 0;
        case kCmdBuffersSlider:
            open_slider(station, shell, command, station.sound.prefetch);
            return 0;
        case kCmdBuffersSet:
            station.sound.prefetch = slider.value;
            return 0;
        case kCmdHistorySlider:
            open_slider(station, shell, command, station.sound.history_seconds,
                        station.sound.history_enabled);
            return 0;
        case kCmdHistorySet:
            ui_history_setup(station, slider.enabled, slider.value);
            return 0;
        case kCmdAvc:
            // Any non-zero avc counts as on, so the comparison with 0 gives the opposite state.
            waterfall_set_avc(wf, wf.avc == 0);
            waterfall_menu_changed(shell);
            return 0;
        default:
            break;
    }
    if (c && channel_command(station, shell, *c, command)) return 0;
    if (ui_feature_command(station, command)) {
        // These two feature commands also affect what the channel menus show, so the menus are
        // told once the command was accepted.
        if (command == kCmdQso || command == kCmdLogging) channels_menu_changed(station);
        return 0;
    }
    return -1;
}

// Cancels the repeat itself because keys other than Escape never reach ui_on_command from here.
bool key_hook(Station& station, int key) {
    sound_cancel_repeat(station.sound);
    if (key != kKeyEscape) return false;
    ui_on_command(station, kCmdTxKill);
    return true;
}

// station_on_timer gives the number of the macro that is due, or -1 when there is nothing to run.
void ui_on_timer(Station& station) {
    const int macro = station_on_timer(station);
    if (macro != -1) ui_run_macro(station, macro);
}

bool ui_close(Station& station) {
    // Tested first, so that a refused close leaves an open popup untouched. Only the current
    // channel is looked at.
    if (channel_is_transmitting(station_current(station))) return false;
    station.ui.slider.active = false;  // its setting is not applied to a closing station
    return station_close(station);
}

}  // namespace vantorelle
