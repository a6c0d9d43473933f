/*
 * Turns a dialog description into live Qt widgets and keeps them reachable by control id. The
 * constructor makes one widget per described control, scales its dialog units by the dialog font
 * and enters it in controls_, which the text accessors and the resize handler then go through. The
 * widgets are children of the dialog, so Qt deletes them and the map only borrows them. On a
 * resize the current pixel rectangles go to the core's layout rule and the results are applied to
 * the same widgets.
 */
#include "qt/dialog_renderer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "qt/qt_text.h"

namespace vantorelle {
namespace {

// Picks the widget by class first, then by style bits. The parent owns the result, and a class
// without a case of its own becomes a label, so the caller gets a widget for every control.
QWidget* make_control(const DialogControl& c, QWidget* parent) {
    const QString text = to_qstring(c.text);
    switch (c.cls) {
        case DialogClass::Button:
            if (c.style & kDlgCheckBox) return new QCheckBox(text, parent);
            if (c.style & kDlgRadioButton) return new QRadioButton(text, parent);
            return new QPushButton(text, parent);
        case DialogClass::Edit:
            if (c.style & kDlgMultiline) {
                auto* edit = new QPlainTextEdit(text, parent);
                edit->setReadOnly(c.style & kDlgReadOnly);
                // Tab moves on to the next control unless the edit wants Return; then Tab is typed
                // into the text.
                edit->setTabChangesFocus(!(c.style & kDlgWantReturn));
                edit->setVerticalScrollBarPolicy((c.style & kDlgVScroll) ? Qt::ScrollBarAsNeeded
                                                                         : Qt::ScrollBarAlwaysOff);
                return edit;
            } else {
                auto* edit = new QLineEdit(text, parent);
                edit->setReadOnly(c.style & kDlgReadOnly);
                return edit;
            }
        case DialogClass::ComboBox: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(!(c.style & kDlgDropDownList));
            // Without this test an empty caption would put a blank entry in the list.
            if (!text.isEmpty()) combo->addItem(text);
            return combo;
        }
        case DialogClass::Static:
        default: {
            auto* label = new QLabel(text, parent);
            // If both alignment bits are set, right wins, being applied last. Both keep the text
            // at the top, where a QLabel would centre it vertically.
            if (c.style & kDlgCentre) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            if (c.style & kDlgRight) label->setAlignment(Qt::AlignRight | Qt::AlignTop);
            return label;
        }
    }
}

}  // namespace

// The description is copied into builder_, so a temporary may be passed; later resizes read the
// copy.
DialogWindow::DialogWindow(const DialogBuilder& builder, QWidget* owner) : QDialog(owner), builder_(builder) {
    setWindowTitle(to_qstring(builder.caption));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QFont font(to_qstring(builder.face));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(builder.point_size);
    setFont(font);
    // The scale must come from the font just set: another font here would size the controls for
    // text they do not show.
    const QFontMetrics fm(font);
    const int base_x = fm.averageCharWidth();
    const int base_y = fm.height();
    for (const DialogControl& c : builder.controls) {
        QWidget* w = make_control(c, this);
        Rect r = dialog_units_to_pixels(c.x, c.y, c.cx, c.cy, base_x, base_y);
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // A combo box's height in a template is that of its dropped list, not of the closed box.
            const int item = std::max(combo->fontMetrics().height(), 1);
            // A template height of 80 pixels with 16-pixel items gives 80 / 16 - 1 = 4 visible
            // entries; a height too small for two items still gives 1. This must be read before
            // r.height is replaced by the closed box's height.
            combo->setMaxVisibleItems(std::max(r.height / item - 1, 1));
            r.height = combo->sizeHint().height();
        }
        w->setGeometry(r.x, r.y, r.width, r.height);
        // Edits take the focus by Tab and click even without the tab stop bit. Other controls
        // without it keep the policy of their Qt class, so a missing bit does not take a button
        // out of the tab order.
        w->setFocusPolicy((c.style & kDlgTabStop) || c.cls == DialogClass::Edit ? Qt::StrongFocus
                                                                                : w->focusPolicy());
        w->setObjectName(QStringLiteral("control_%1").arg(c.id));
        // Ids must be unique: a second control with the same id would replace the first in the
        // map, leaving that one on screen but out of reach.
        controls_.insert(c.id, w);
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            // Only OK and Cancel end the dialog from here; other buttons do nothing until a
            // derived class or the caller connects them.
            if (c.id == kIdOk) {
                button->setDefault(true);
                connect(button, &QPushButton::clicked, this, &QDialog::accept);
            } else if (c.id == kIdCancel) {
                connect(button, &QPushButton::clicked, this, &QDialog::reject);
            }
        }
    }
    resize(kDialogPixels, kDialogPixels);
}

// An unknown id gives a null widget, which fails each cast and yields an empty string. The
// QAbstractButton cast covers push buttons, check boxes and radio buttons alike.
QString DialogWindow::text(int id) const {
    QWidget* w = control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
}

// Writes edits and labels only; for other widgets and unknown ids the call has no effect.
void DialogWindow::set_text(int id, const QString& text) {
    QWidget* w = control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) e->setPlainText(text);
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
}

void DialogWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    std::vector<PlacedControl> placed;
    for (auto it = controls_.cbegin(); it != controls_.cend(); ++it) {
        const QRect g = it.value()->geometry();
        placed.push_back({it.key(), {g.x(), g.y(), g.width(), g.height()}});
    }
    // The rule works on the placed list in ascending id order, the order of the map, and the new
    // rectangles are read back from that list.
    dialog_on_size(builder_, width(), height(), placed);
    for (const PlacedControl& p : placed)
        if (QWidget* w = control(p.id)) w->setGeometry(p.rect.x, p.rect.y, p.rect.width, p.rect.height);
}

}  // namespace vantorelle
