#include "ui/autosend.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "model/commands.h"
#include "platform/files.h"
#include "platform/notifier.h"
#include "platform/settings_store.h"
#include "station/station.h"
#include "tools/app_paths.h"
#include "tools/text_file.h"
#include "ui/command_handler.h"
#include "ui/macro_expand.h"

namespace vantorelle {
namespace {

constexpr const char* kSwitchGroup = "";  // the program's top level, beside the subsystems' groups
constexpr const char* kSwitchName = "AutoSend";
constexpr const char* kFileName = "/AutoSend.txt";
constexpr const char* kClaimedName = "/AutoSend-sending.txt";

bool only_channel_zero(const Station& station) {
    if (station.current_channel != 0 || !station.channels[0]) return false;
    for (int n = 1; n < kChannelSlots; ++n)
        if (station.channels[static_cast<std::size_t>(n)]) return false;
    return true;
}

// Once, until a file is sent again: checking every 250 ms would otherwise repeat it four times a second.
void tell_once(Station& station, const std::string& path, const std::string& reason) {
    AutoSendClaim& claim = station.autosend;
    if (claim.told) return;
    claim.told = true;
    if (station.ports.notifier)
        station.ports.notifier->message("Vantorelle", path + ": " + reason + "; AutoSend does not send it.",
                                        NoticeIcon::Warning);
}

// Moves a dropped file to the claimed name; false when there is none to take now.
bool take_dropped(Station& station) {
    FileError error;
    if (station.ports.files->claim_file(station.autosend_path, station.autosend.path, &error)) {
        station.autosend.held = true;
        station.autosend.offset = 0;
        return true;
    }
    if (error.fault == FileFault::Refused) tell_once(station, station.autosend_path, error.reason);
    return false;
}

struct AutoSendTurn final : CaptureTurn {
    void setup(Station& station) override { autosend_setup(station); }
    bool block_captured(Station& station) override { return autosend_check(station); }
};

}  // namespace

void autosend_setup(Station& station) {
    station.autosend_path.clear();
    station.autosend = AutoSendClaim{};
    const StationPorts& ports = station.ports;
    if (!ports.settings || !ports.files) return;
    const std::optional<uint32_t> on = ports.settings->get_dword(kSwitchGroup, kSwitchName);
    if (!on || *on == 0) return;
    const std::optional<std::string> folder = documents_folder(*ports.files);
    if (!folder) return;
    station.autosend_path = *folder + kFileName;
    station.autosend.path = *folder + kClaimedName;
    ports.files->remove_file(station.autosend_path);
    ports.files->remove_file(station.autosend.path);
}

bool autosend_check(Station& station) {
    if (station.autosend_path.empty() || !station.ports.files) return false;
    if (!only_channel_zero(station)) return false;
    Files& files = *station.ports.files;
    AutoSendClaim& claim = station.autosend;
    if (!claim.held && !take_dropped(station)) return false;

    // One byte more than a piece tells whether the file goes on.
    FileError error;
    const std::optional<std::vector<uint8_t>> bytes =
        files.read_file(claim.path, claim.offset, kTextFileMaxBytes + 1, ReadAccess::HandOver, &error);
    if (!bytes) {
        if (error.fault == FileFault::Missing) claim.held = false;  // removed under us: nothing to send
        if (error.fault == FileFault::Refused || error.fault == FileFault::Failed)
            tell_once(station, claim.path, error.reason);
        return false;  // locked files are tried again with the next block
    }
    const bool at_end = bytes->size() <= kTextFileMaxBytes;
    std::span<const uint8_t> head(*bytes);
    if (!at_end) head = head.first(kTextFileMaxBytes);
    std::size_t mark = 0;
    if (claim.offset == 0) {
        const TextFormat format = text_file_format(head);
        claim.encoding = format.encoding;
        mark = format.mark;
    }
    const TextPiece piece = text_file_decode_piece(head.subspan(mark), claim.encoding, at_end);
    const std::size_t used = mark + piece.used;
    const bool done = piece.ended || (at_end && used == head.size());
    if (!done && used == 0) return false;
    if (done) {
        // A file that stays would be sent again after every transmission.
        if (!files.remove_file(claim.path)) {
            tell_once(station, claim.path, "cannot be removed");
            return false;
        }
        claim.held = false;
        claim.offset = 0;
    } else {
        claim.offset += used;  // the rest waits under the claimed name for the next transmission
    }
    claim.told = false;
    Channel& channel = *station.channels[0];
    macro_expand(station, channel, piece.text, -1);
    channel_append_tx_text(channel, std::u16string(1, kEndMarkerClear));
    ui_on_command(station, kCmdSend);
    return true;
}

CaptureTurn& autosend_turn() {
    static AutoSendTurn turn;
    return turn;
}

}  // namespace vantorelle
