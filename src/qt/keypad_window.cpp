/*
 * Runs a modal number pad whose edit field is the only store of the entry. Each click reads that
 * text, lets the core change it according to the button, and writes it back, so typed and clicked
 * digits mix freely. The Set button passes the entry to the station instead.
 */
#include "qt/keypad_window.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "qt/dialog_renderer.h"
#include "qt/qt_text.h"
#include "station/station.h"
#include "ui/keypad.h"

namespace vantorelle {
namespace {

class KeypadWindow : public DialogWindow {
  public:
    KeypadWindow(Station& station, QWidget* owner)
        : DialogWindow(keypad_description(), owner), station_(station) {
        auto* edit = static_cast<QLineEdit*>(control(kKeypadEdit));
        edit->setAlignment(Qt::AlignRight);
        edit->setMaxLength(kKeypadMaxEntry);
        // Typing is limited to digits; the point comes from its button.
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        // Relies on the digit, point and other entry buttons having ids between these two bounds;
        // ids without a push button are skipped.
        for (int id = kKeypadDigitFirst; id <= kKeypadSet; ++id) {
            auto* button = qobject_cast<QPushButton*>(control(id));
            if (!button) continue;
            // An auto-default button with the focus would take Enter as a click, and the key would
            // not reach keyPressEvent.
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, id] { pressed(id); });
        }
        if (auto* close = qobject_cast<QPushButton*>(control(kIdCancel))) close->setAutoDefault(false);
        lay_out();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QDialog::resizeEvent(event);  // the keypad's own layout, not the shared one
        lay_out();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Enter is the dialog's default command, which ends it like "Close".
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
        DialogWindow::keyPressEvent(event);
    }

  private:
    void pressed(int id) {
        std::u16string entry = from_qstring(text(kKeypadEdit));
        // Set leaves both the entry and the window as they are, so another value can follow.
        if (id == kKeypadSet) {
            keypad_set(station_, entry);
            return;
        }
        keypad_press(entry, id);
        set_text(kKeypadEdit, to_qstring(entry));
    }
    void lay_out() {
        QWidget* edit = control(kKeypadEdit);
        if (!edit) return;
        // The edit's current height goes into the rule, so the layout depends on it as well as on
        // the window size.
        for (const PlacedControl& p : keypad_layout(width(), height(), edit->height()))
            if (QWidget* w = control(p.id)) w->setGeometry(p.rect.x, p.rect.y, p.rect.width, p.rect.height);
    }

    Station& station_;
};

}  // namespace

void run_keypad_dialog(Station& station, QWidget* owner) {
    KeypadWindow dialog(station, owner);
    dialog.exec();
}

}  // namespace vantorelle
