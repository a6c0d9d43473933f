/*
 * Runs two modal dialogs that each end in a call to the core: one edits a macro's name and text,
 * the other picks a text file and sends it on the current channel. Both leave the station alone
 * until the dialog is accepted, so cancelling changes nothing.
 */
#include "qt/macro_window.h"

#include <QFileDialog>
#include <QResizeEvent>
#include <algorithm>

#include "qt/dialog_renderer.h"
#include "qt/qt_text.h"
#include "station/station.h"
#include "tools/macros.h"
#include "ui/macro_expand.h"

namespace vantorelle {
namespace {

// The editor lays itself out by the text edit's left offset m instead of the generic stretching.
class MacroEditWindow : public DialogWindow {
  public:
    using DialogWindow::DialogWindow;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        DialogWindow::resizeEvent(event);
        QWidget* name = control(kMacroNameEdit);
        QWidget* text = control(kMacroTextEdit);
        QWidget* ok = control(kIdOk);
        QWidget* cancel = control(kIdCancel);
        if (!name || !text || !ok || !cancel) return;
        const int m = text->x();
        const int w = width();
        const int h = height();
        name->setGeometry(name->x(), name->y(), std::max(0, w - m - name->x()), name->height());
        // With m = 7 and the text at y = 40 in a 240 x 240 window, it becomes 226 x 158 and ends
        // at y = 198. The 35 pixels and the margin below it are left for the buttons.
        text->setGeometry(text->x(), text->y(), std::max(0, w - 2 * m), std::max(0, h - text->y() - m - 35));
        cancel->move(w - m - cancel->width(), h - m - cancel->height());
        // Cancel must be placed first, since OK is measured from it with a gap of 2m.
        ok->move(cancel->x() - 2 * m - ok->width(), cancel->y());
    }
};

}  // namespace

bool run_macro_edit_dialog(Station& station, int index, QWidget* owner) {
    // Checked before the index is used to build the description; a bad index reads as a cancelled
    // edit.
    if (index < 0 || index >= kMacroCount) return false;
    MacroEditWindow dialog(macro_edit_description(station.macros, index), owner);
    dialog.setObjectName(QStringLiteral("macro_editor"));
    if (dialog.exec() != QDialog::Accepted) return false;
    macro_edit_apply(station.macros, index, from_qstring(dialog.text(kMacroNameEdit)),
                     from_qstring(dialog.text(kMacroTextEdit)));
    return true;
}

bool choose_and_send_file(Station& station, QWidget* owner) {
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    // Looked up after the dialog closes, so the file goes to the channel that is current then, not
    // the one at opening.
    Channel* channel = station_current(station);
    if (!channel) return false;
    return send_text_file(station, *channel, dialog.selectedFiles().first().toStdString(), ReadAccess::Chosen);
}

}  // namespace vantorelle
