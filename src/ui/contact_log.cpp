/*
 * Turns the QSO dialog's edits into a logged contact. contact_log completes the channel's record,
 * hands it to the outside logger if one is set up, and then appends it to the ADIF log. A failed
 * hand-over returns before anything is appended, so trying again does not leave a second ADIF
 * entry. The record is cleared last, because both outputs are built from it.
 */
#include "ui/contact_log.h"

#include "channel/channel.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/notifier.h"
#include "platform/settings_store.h"
#include "modems/mode_table.h"
#include "station/station.h"
#include "tools/dial.h"

namespace vantorelle {
namespace {

// The settings group alone is not enough: its InstallDir must also hold a non-empty text.
bool logger_set_up(const SettingsStore* store) {
    if (!store || !store->has_group(kQsoLoggerGroup)) return false;
    const auto folder = store->get_text(kQsoLoggerGroup, "InstallDir");
    return folder && !folder->empty();
}

}  // namespace

int64_t contact_rf_hz(const Station& station, const Channel& channel) {
    return dial_rf_hz(station.trx.dial, channel.rx_freq);
}

// The field positions are fixed, from 0 for the call to 7 for the comment. The frequency comes
// from the record, so contact_log must set it beforehand.
AdifContact contact_from_qso(const Station& station, const Channel& channel, const DateTime& utc) {
    const QsoRecord& q = channel.qso;
    AdifContact c;
    c.call = q.fields[0];
    c.name = q.fields[1];
    c.qth = q.fields[2];
    c.gridsquare = q.fields[3];
    c.band = q.fields[4];
    c.rst_sent = q.fields[5];
    c.rst_rcvd = q.fields[6];
    c.comment = q.fields[7];
    c.station_callsign = stninfo_field(station.stninfo, 0);
    c.my_gridsquare = stninfo_field(station.stninfo, 3);
    c.mode = channel.mode;
    c.submode = channel.submode;
    c.freq_hz = q.freq_hz;
    c.year = utc.year;
    c.month = utc.month;
    c.day = utc.day;
    c.hour = utc.hour;
    c.minute = utc.minute;
    c.second = utc.second;
    return c;
}

bool contact_log(Station& station, Channel& channel, const std::array<std::u16string, kQsoFields>& edits,
                 ProcessLauncher& launcher) {
    QsoRecord& qso = channel.qso;
    qso_apply(qso, edits);
    // Comes after the edits are applied and before the band is chosen, since the band is derived
    // from it; a frequency of 0 leaves an empty band empty.
    qso.freq_hz = contact_rf_hz(station, channel);
    // The band the operator left empty is the rig's.
    if (qso.fields[4].empty() && qso.freq_hz > 0) {
        const std::string band = dial_band(qso.freq_hz);
        qso.fields[4].assign(band.begin(), band.end());
    }
    const StationPorts& ports = station.ports;
    if (logger_set_up(ports.settings)) {
        if (!ports.files ||
            !qso_hand_over(qso, mode_name(channel.mode), *ports.settings, *ports.files, launcher, ports.notifier))
            return false;
    }
    bool written = false;
    if (ports.files && ports.clock) {
        // Read once, so the contact and the append call get the same time.
        const DateTime utc = ports.clock->utc_now();
        const std::string path = adif_log_path(*ports.files);
        FileError error;
        if (path.empty()) {
            error.reason = "there is no documents folder";
        } else {
            written = adif_append(*ports.files, path, contact_from_qso(station, channel, utc), utc, &error);
        }
        if (!written && ports.notifier)
            ports.notifier->message("Vantorelle Error",
                                    "The contact could not be added to the ADIF log " + path + ": " + error.reason,
                                    NoticeIcon::Error);
    }
    // With a logger set up, the contact has already been handed over by now; keeping the dialog
    // open would invite handing it over twice.
    if (!written && !logger_set_up(ports.settings)) return false;
    qso_clear(qso);
    return true;
}

}  // namespace vantorelle
