/*
 * Sends a text file placed in the documents folder. Setup reads the switch and settles the path;
 * each check then takes the file, deletes it, expands its macros for channel 0 and issues the Send
 * command. Setup has to come first, since an empty path turns the checks off.
 */
#include "sound/autosend.h"

#include <optional>
#include <string>

#include "channel/channel.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "sound/sound.h"
#include "station/station.h"
#include "tools/macros.h"
#include "tools/text_file.h"
#include "ui/app_paths.h"
#include "ui/command_handler.h"
#include "ui/commands.h"

namespace vantorelle {
namespace {

constexpr const char* kSwitchGroup = "";  // the program's top level, beside the subsystems' groups
constexpr const char* kSwitchName = "AutoSend";
constexpr const char* kFileName = "/AutoSend.txt";

bool only_channel_zero(const Station& station) {
    if (station.current_channel != 0 || !station.channels[0]) return false;
    for (int n = 1; n < kChannelSlots; ++n)
        if (station.channels[static_cast<std::size_t>(n)]) return false;
    return true;
}

}  // namespace

void autosend_setup(SndModem& snd) {
    snd.autosend_path.clear();
    if (!snd.station) return;
    const StationPorts& ports = snd.station->ports;
    if (!ports.settings || !ports.files) return;
    const std::optional<uint32_t> on = ports.settings->get_dword(kSwitchGroup, kSwitchName);
    // A missing setting counts as off.
    if (!on || *on == 0) return;
    const std::optional<std::string> folder = documents_folder(*ports.files);
    if (!folder) return;
    snd.autosend_path = *folder + kFileName;
    // A file left over from before this setup would otherwise go on the air at the first check.
    ports.files->remove_file(snd.autosend_path);
}

bool autosend_check(SndModem& snd) {
    if (snd.autosend_path.empty() || !snd.station || !snd.station->ports.files) return false;
    Station& station = *snd.station;
    // While another channel is open or current the file stays where it is, and a later check can
    // still pick it up.
    if (!only_channel_zero(station)) return false;
    Files& files = *station.ports.files;
    // Read before the removal below, so an unreadable file is left in place.
    const std::optional<std::u16string> text = text_file_read(files, snd.autosend_path, true);
    if (!text) return false;
    // A file that stays would be sent again after every transmission.
    if (!files.remove_file(snd.autosend_path)) return false;
    Channel& channel = *station.channels[0];
    macro_expand(station, channel, *text, -1);
    channel_append_tx_text(channel, std::u16string(1, kEndMarkerClear));
    ui_on_command(station, kCmdSend);
    return true;
}

}  // namespace vantorelle
