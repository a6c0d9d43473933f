#include "ui/feature_commands.h"

#include "channel/channel.h"
#include "model/commands.h"
#include "modems/cw.h"
#include "platform/shell_events.h"
#include "sound/history.h"
#include "sound/sound.h"
#include "station/station.h"
#include "tools/macros.h"
#include "tools/receive_log.h"
#include "ui/command_handler.h"
#include "ui/macro_expand.h"

namespace vantorelle {
namespace {

bool forward_to_host(UiShell& shell, int command) {
    if (shell.host) shell.host->feature_command(command);
    return true;
}

bool in_range(int command, int first, int last) {
    return command >= first && command <= last;
}

}  // namespace

bool ui_feature_command(Station& station, int command) {
    UiShell& shell = station.ui;
    const bool transmits = channel_is_transmitting(station_current(station));
    if (in_range(command, kCmdMacroEditFirst, kCmdMacroEditFirst + 11)) {
        forward_to_host(shell, command);  // the host runs the macro editor on station.macros
        if (shell.host) shell.host->menus_changed();
        return true;
    }
    if (command == kCmdMacroDefaults) {
        macros_load_defaults(station.macros);
        if (shell.host) shell.host->menus_changed();
        return true;
    }
    if (in_range(command, kCmdMacroRunFirst, kCmdMacroRunFirst + 11)) {
        ui_run_macro(station, command - kCmdMacroRunFirst);
        return true;
    }
    switch (command) {
        case kCmdStationInfo:  // the host runs the station information dialog
            return forward_to_host(shell, command);
        case kCmdLogging:  // the current channel's receive log on or off
            if (Channel* c = station_current(station))
                receive_log_switch(c->log, !c->log.open, c->index,
                                   {station.ports.files, station.ports.clock, station.ports.notifier,
                                    station.ports.shell, &station.trx.dial});
            if (station.ports.shell) station.ports.shell->channels_menu_changed();
            return true;
        case kCmdDeviceInfo:   // device report
        case kCmdDeviceExport:
        case kCmdSendFile:     // a text file into the transmit pane
        case kCmdQsoHandOver:  // hand-over to the outside logger
        case kCmdSoundCard:    // the desktop program's sound card choice
            return forward_to_host(shell, command);
        case kCmdQso:  // QSO panel; it may change the call the Channels menu shows
            forward_to_host(shell, command);
            return true;
        case kCmdKeypad:    // transceiver keypad
        case kCmdTrxSetup:  // transceiver setup
            if (transmits) return true;
            forward_to_host(shell, command);
            if (shell.host) shell.host->menus_changed();
            return true;
        case kCmdReplay:  // replays the sound history through the current channel
            if (!transmits) history_replay(station.sound);
            return true;
        default:
            return false;
    }
}

void ui_run_macro(Station& station, int macro) {
    if (macro < 0 || macro > 11) return;
    if (Channel* c = station_current(station)) macro_run(station, *c, macro);
}

void ui_cw_reconfigure(Channel& channel) {
    cw_filter_rebuild(channel);  // does nothing unless the channel is in CW
}

void ui_cw_speed_update(Channel& channel) {
    cw_speed_update(channel);
}

void ui_history_setup(Station& station, bool enabled, int seconds) {
    history_configure(station.sound, enabled, seconds);
}

}  // namespace vantorelle
