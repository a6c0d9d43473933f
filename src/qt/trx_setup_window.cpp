#include "qt/trx_setup_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "qt/dialog_renderer.h"
#include "qt/qt_text.h"
#include "station/station.h"
#include "trx/trx.h"
#include "ui/trx_setup.h"

namespace vantorelle {
namespace {

class TrxSetupWindow : public DialogWindow {
  public:
    TrxSetupWindow(Station& station, QWidget* owner)
        : DialogWindow(trx_setup_description(), owner), station_(station), form_(trx_setup_open(station)) {
        for (const std::string& name : form_.ports) combo()->addItem(QString::fromStdString(name));
        if (form_.port_index >= 0) combo()->setCurrentIndex(form_.port_index);
        edit()->setAlignment(Qt::AlignRight);
        set_text(kTrxSetupOffset, to_qstring(form_.offset_text));
        if (QAbstractButton* selected = radio(form_.type)) selected->setChecked(true);
        for (int type = kTrxNone; type <= kTrxAts3Manchester; ++type) {
            if (QAbstractButton* button = radio(type))
                connect(button, &QAbstractButton::clicked, this, [this] { apply_enabling(); });
        }
        if (auto* test = qobject_cast<QPushButton*>(control(kTrxSetupTest)))
            connect(test, &QPushButton::clicked, this, [this] { trx_setup_test(station_, read_form()); });
        apply_enabling();
    }

    // OK (and Enter) stores the form; an offset that does not pass keeps the dialog open.
    void accept() override {
        if (trx_setup_apply(station_, read_form())) DialogWindow::accept();
    }

  private:
    QAbstractButton* radio(int type) const {
        return qobject_cast<QAbstractButton*>(control(kTrxSetupRadioFirst + type));
    }
    QComboBox* combo() const { return static_cast<QComboBox*>(control(kTrxSetupPortList)); }
    QLineEdit* edit() const { return static_cast<QLineEdit*>(control(kTrxSetupOffset)); }

    const TrxSetupForm& read_form() {
        for (int type = kTrxNone; type <= kTrxAts3Manchester; ++type)
            if (QAbstractButton* b = radio(type); b && b->isChecked()) form_.type = type;
        form_.port_index = combo()->currentIndex();
        form_.offset_text = from_qstring(edit()->text());
        return form_;
    }

    void apply_enabling() {
        read_form();
        for (int id : {kTrxSetupRadioFirst + kTrxPttTone, kTrxSetupPortList, kTrxSetupOffset})
            if (QWidget* w = control(id)) w->setEnabled(trx_setup_enabled(form_, id));
    }

    Station& station_;
    TrxSetupForm form_;
};

}  // namespace

bool run_trx_setup_dialog(Station& station, QWidget* owner) {
    TrxSetupWindow dialog(station, owner);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace vantorelle
