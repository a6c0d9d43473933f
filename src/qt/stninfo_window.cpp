/*
 * Builds the dialog from the station's record and, after OK, reads the edits by consecutive
 * control ids from kStnInfoEditFirst and applies them in one call; any other way of closing
 * returns before stninfo_apply.
 */
#include "qt/stninfo_window.h"

#include "qt/dialog_renderer.h"
#include "qt/qt_text.h"
#include "station/station.h"
#include "tools/stninfo.h"

namespace vantorelle {

bool run_stninfo_dialog(Station& station, QWidget* owner) {
    DialogWindow dialog(stninfo_description(station.stninfo), owner);
    dialog.setObjectName(QStringLiteral("stninfo"));
    if (dialog.exec() != QDialog::Accepted) return false;
    std::array<std::u16string, kStnInfoFields> edits;
    for (int i = 0; i < kStnInfoFields; ++i)
        edits[static_cast<std::size_t>(i)] = from_qstring(dialog.text(kStnInfoEditFirst + i));
    stninfo_apply(station.stninfo, edits);
    return true;
}

}  // namespace vantorelle
