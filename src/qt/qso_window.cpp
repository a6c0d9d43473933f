/*
 * Shows the current channel's record in a modal dialog with two accepting ways out: OK writes the
 * edits back, while the hand-over button passes them to contact_log and closes only if that
 * succeeds.
 */
#include "qt/qso_window.h"

#include <QPushButton>

#include "channel/channel.h"
#include "modems/mode_table.h"
#include "platform/shell_events.h"
#include "qt/dialog_renderer.h"
#include "qt/qt_process_launcher.h"
#include "qt/qt_text.h"
#include "station/station.h"
#include "tools/qso.h"
#include "ui/contact_log.h"

namespace vantorelle {

bool run_qso_dialog(Station& station, QWidget* owner) {
    Channel* channel = station_current(station);
    if (!channel) return false;
    QtProcessLauncher own_launcher;  // a window made without the station's launcher
    ProcessLauncher& launcher = station.ports.launcher ? *station.ports.launcher : own_launcher;
    DialogWindow dialog(qso_description(channel->qso), owner);
    dialog.setObjectName(QStringLiteral("qso"));
    auto edits = [&] {
        std::array<std::u16string, kQsoFields> out;
        // Edit controls have consecutive ids in field order, so field 2 is read from kQsoEditFirst
        // + 2.
        for (int i = 0; i < kQsoFields; ++i)
            out[static_cast<std::size_t>(i)] = from_qstring(dialog.text(kQsoEditFirst + i));
        return out;
    };
    bool handed_over = false;
    if (auto* button = qobject_cast<QPushButton*>(dialog.control(kCmdQsoHandOver))) {
        QObject::connect(button, &QPushButton::clicked, &dialog, [&] {
            if (!contact_log(station, *channel, edits(), launcher)) return;  // stays open with the edits
            handed_over = true;
            dialog.done(QDialog::Accepted);
        });
    }
    const bool ok = dialog.exec() == QDialog::Accepted;
    // After a hand-over the edits are not applied, or they would refill the record just cleared.
    if (ok && !handed_over) qso_apply(channel->qso, edits());
    // Runs after Cancel too, so the shell refreshes in either case.
    if (station.ports.shell) station.ports.shell->channels_menu_changed();
    return ok;
}

}  // namespace vantorelle
