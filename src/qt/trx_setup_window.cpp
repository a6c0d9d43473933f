/*
 * Runs the transceiver setup dialog, with a second dialog behind its "Rig..." button for the
 * Hamlib settings. The outer window keeps a working form, filled from the station when it opens;
 * read_form() copies the controls into it, and the rig dialog replaces its rig part when accepted.
 * The station is handed that form for storing only on OK, through trx_setup_apply(). Both windows
 * override accept(), so a form or rig that fails its check keeps its window open with the entries
 * intact. Which controls are enabled is decided again from the form after each click on a type.
 */
#include "qt/trx_setup_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/serial_line.h"
#include "qt/dialog_renderer.h"
#include "qt/qt_text.h"
#include "rig/hamlib_rig.h"
#include "station/station.h"
#include "trx/trx.h"
#include "ui/trx_setup.h"

namespace vantorelle {
namespace {

// The 0 entry is listed as "Model default" and comes back as speed 0 in settings().
constexpr int kSpeeds[] = {0, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// Indexed by the push-to-talk value itself, so the order must follow the constants from kRigPttCat
// to kRigPttCm108.
constexpr const char* kPttNames[] = {"CAT command", "DTR line of the port", "RTS line of the port",
                                     "CM108 GPIO (USB sound chip)"};

// The rig's model, port, speed and push-to-talk, with a model list the operator can search.
class HamlibSetupDialog : public QDialog {
  public:
    // The rig passed in only fills the controls and is never written. The caller fetches the
    // result with settings() and rf_scale() after the dialog was accepted.
    HamlibSetupDialog(Station& station, const RigSettings& rig, bool rf_scale, QWidget* owner)
        : QDialog(owner), station_(station) {
        setObjectName(QStringLiteral("hamlib_setup"));
        setWindowTitle(QStringLiteral("Hamlib rig control"));
        auto* layout = new QVBoxLayout(this);
        search_ = new QLineEdit(this);
        search_->setObjectName(QStringLiteral("hamlib_search"));
        search_->setPlaceholderText(QStringLiteral("Search models (maker, name or number)"));
        search_->setClearButtonEnabled(true);
        models_ = new QListWidget(this);
        models_->setObjectName(QStringLiteral("hamlib_models"));
        for (const RigModelInfo& m : hamlib_models()) {
            auto* item = new QListWidgetItem(QStringLiteral("%1  %2 %3")
                                                 .arg(m.model)
                                                 .arg(QString::fromStdString(m.maker), QString::fromStdString(m.name)),
                                             models_);
            // The number is kept as item data for settings(), apart from the visible text, which
            // is what filter() searches.
            item->setData(Qt::UserRole, m.model);
            if (m.model == rig.model) models_->setCurrentItem(item);
        }
        connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { filter(text); });
        layout->addWidget(search_);
        layout->addWidget(models_, 1);

        auto* form = new QFormLayout;
        port_ = new QComboBox(this);
        port_->setObjectName(QStringLiteral("hamlib_port"));
        port_->setEditable(true);
        port_->addItem(QString::fromLatin1(kTrxDefaultRigPort));
        // The serial service may be absent; the list then holds just the default port, and the
        // operator can still type another.
        if (SerialLine* serial = station.ports.serial)
            for (const std::string& name : serial->port_names()) port_->addItem(QString::fromStdString(name));
        // The box is editable, so a stored port that is not in the list, such as a host:port,
        // still appears as its text.
        port_->setCurrentText(QString::fromStdString(rig.port));
        port_->setToolTip(QStringLiteral("Serial device, or host:port of a rig daemon (model 2)"));
        form->addRow(QStringLiteral("Port:"), port_);
        speed_ = new QComboBox(this);
        speed_->setObjectName(QStringLiteral("hamlib_speed"));
        for (int s : kSpeeds) speed_->addItem(s == 0 ? QStringLiteral("Model default") : QString::number(s), s);
        // findData gives -1 for a speed not in the table, which the max turns into index 0, "Model
        // default".
        speed_->setCurrentIndex(std::max(0, speed_->findData(rig.speed)));
        form->addRow(QStringLiteral("Speed:"), speed_);
        ptt_ = new QComboBox(this);
        ptt_->setObjectName(QStringLiteral("hamlib_ptt"));
        for (int i = kRigPttCat; i <= kRigPttCm108; ++i) ptt_->addItem(QString::fromLatin1(kPttNames[i]), i);
        // An unknown push-to-talk value falls back to the first entry in the same way.
        ptt_->setCurrentIndex(std::max(0, ptt_->findData(rig.ptt)));
        form->addRow(QStringLiteral("Push-to-talk:"), ptt_);
        cm108_ = new QComboBox(this);
        cm108_->setObjectName(QStringLiteral("hamlib_cm108"));
        cm108_->setEditable(true);
        // QDir::System is needed because Qt lists device nodes only under that filter.
        for (const QString& name : QDir(QStringLiteral("/dev")).entryList({QStringLiteral("hidraw*")}, QDir::System))
            cm108_->addItem(QStringLiteral("/dev/") + name);
        cm108_->setCurrentText(QString::fromStdString(rig.cm108_device));
        form->addRow(QStringLiteral("CM108 device:"), cm108_);
        line_ = new QSpinBox(this);
        line_->setObjectName(QStringLiteral("hamlib_cm108_line"));
        line_->setRange(1, 8);
        // The range is set first, so a stored value outside it is clamped: 0 becomes 1.
        line_->setValue(rig.cm108_line);
        form->addRow(QStringLiteral("CM108 GPIO:"), line_);
        rf_scale_ = new QCheckBox(QStringLiteral("Waterfall scale in RF frequencies (kHz)"), this);
        rf_scale_->setObjectName(QStringLiteral("hamlib_rf_scale"));
        rf_scale_->setChecked(rf_scale);
        form->addRow(QString(), rf_scale_);
        layout->addLayout(form);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
        connect(ptt_, &QComboBox::currentIndexChanged, this, [this] { enable(); });
        // Run once by hand, since the signal was connected after the stored choice had been
        // selected.
        enable();
        resize(420, 520);
    }

    // Reads the controls as they stand, including the CM108 fields while they are disabled. No
    // current model gives model 0.
    RigSettings settings() const {
        RigSettings s;
        const QListWidgetItem* item = models_->currentItem();
        s.model = item ? item->data(Qt::UserRole).toInt() : 0;
        s.port = port_->currentText().trimmed().toStdString();
        s.speed = speed_->currentData().toInt();
        s.ptt = ptt_->currentData().toInt();
        s.cm108_device = cm108_->currentText().trimmed().toStdString();
        s.cm108_line = line_->value();
        return s;
    }

    bool rf_scale() const { return rf_scale_->isChecked(); }

    // The OK button is connected to QDialog::accept, which is virtual, so it arrives here. A rig
    // that does not pass leaves the dialog open.
    void accept() override {
        if (trx_setup_check_rig(station_, settings())) QDialog::accept();
    }

  private:
    // An item stays visible when its text contains every word, in any order and any case. An empty
    // search has no words and therefore shows the whole list.
    void filter(const QString& text) {
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i < models_->count(); ++i) {
            QListWidgetItem* item = models_->item(i);
            bool shown = true;
            for (const QString& w : words) shown = shown && item->text().contains(w, Qt::CaseInsensitive);
            item->setHidden(!shown);
        }
    }
    void enable() {
        const bool cm108 = ptt_->currentData().toInt() == kRigPttCm108;
        cm108_->setEnabled(cm108);
        line_->setEnabled(cm108);
    }

    Station& station_;
    QLineEdit* search_;
    QListWidget* models_;
    QComboBox* port_;
    QComboBox* speed_;
    QComboBox* ptt_;
    QComboBox* cm108_;
    QSpinBox* line_;
    QCheckBox* rf_scale_;
};

// The main setup window. form_ is the single working copy: the constructor fills the controls from
// it, read_form() brings them back, and OK or Test passes it on.
class TrxSetupWindow : public DialogWindow {
  public:
    TrxSetupWindow(Station& station, QWidget* owner)
        : DialogWindow(trx_setup_description(), owner), station_(station), form_(trx_setup_open(station)) {
        // The Hamlib type joins the radio group below the described controls.
        hamlib_radio_ = new QRadioButton(QStringLiteral("Hamlib (CAT)"), this);
        hamlib_radio_->setObjectName(QStringLiteral("trx_hamlib"));
        hamlib_button_ = new QPushButton(QStringLiteral("Rig..."), this);
        hamlib_button_->setObjectName(QStringLiteral("trx_hamlib_setup"));
        connect(hamlib_button_, &QPushButton::clicked, this, [this] {
            HamlibSetupDialog dialog(station_, form_.rig, form_.rf_scale, this);
            if (dialog.exec() == QDialog::Accepted) {
                // The new rig settings stay in form_ until OK in this window; cancelling the inner
                // dialog leaves the earlier ones in place.
                form_.rig = dialog.settings();
                form_.rf_scale = dialog.rf_scale();
            }
            update_rig_tip();
        });
        for (const std::string& name : form_.ports) combo()->addItem(QString::fromStdString(name));
        // A negative index means the form names no listed port, and the selection is left alone.
        if (form_.port_index >= 0) combo()->setCurrentIndex(form_.port_index);
        edit()->setAlignment(Qt::AlignRight);
        set_text(kTrxSetupOffset, to_qstring(form_.offset_text));
        if (QAbstractButton* selected = radio(form_.type)) selected->setChecked(true);
        for (int type = kTrxNone; type <= kTrxHamlib; ++type) {
            // clicked is not emitted by setChecked, so the selection made above triggers nothing
            // and apply_enabling() has to be called once at the end.
            if (QAbstractButton* button = radio(type))
                connect(button, &QAbstractButton::clicked, this, [this] { apply_enabling(); });
        }
        // Test passes on what the controls show at that moment, without waiting for OK.
        if (auto* test = qobject_cast<QPushButton*>(control(kTrxSetupTest)))
            connect(test, &QPushButton::clicked, this, [this] { trx_setup_test(station_, read_form()); });
        update_rig_tip();
        apply_enabling();
    }

    // OK (and Enter) stores the form; an offset that does not pass keeps the dialog open.
    void accept() override {
        if (trx_setup_apply(station_, read_form())) DialogWindow::accept();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        // The base class goes first, because the positions read below are those of its controls.
        DialogWindow::resizeEvent(event);
        const QWidget* above = control(kTrxSetupOffset);
        const QWidget* first = radio(kTrxNone);
        if (!above || !first) return;
        const int y = above->geometry().bottom() + 6;
        const int h = first->height();
        // The Hamlib row copies the place and height of the first radio button. If that is at x 10
        // and 120 wide, the new radio takes 80 pixels from x 10 and the button starts at 90, one
        // pixel higher and two taller to leave room for its border.
        hamlib_radio_->setGeometry(first->x(), y, first->width() * 2 / 3, h);
        hamlib_button_->setGeometry(first->x() + first->width() * 2 / 3, y - 1, width() / 4, h + 2);
    }

  private:
    // Finds the button for a type. Described radio buttons have consecutive ids in type order,
    // while Hamlib has no described control and uses its own pointer. The result is null when no
    // such button exists, so callers test it.
    QAbstractButton* radio(int type) const {
        if (type == kTrxHamlib) return hamlib_radio_;
        return qobject_cast<QAbstractButton*>(control(kTrxSetupRadioFirst + type));
    }
    QComboBox* combo() const { return static_cast<QComboBox*>(control(kTrxSetupPortList)); }
    QLineEdit* edit() const { return static_cast<QLineEdit*>(control(kTrxSetupOffset)); }

    // Copies the controls into form_ and returns a reference to it, which the next call changes.
    // If no radio button is checked, the earlier type stays. The rig and the RF scale are not read
    // here, as the rig dialog has already put them into form_.
    const TrxSetupForm& read_form() {
        for (int type = kTrxNone; type <= kTrxHamlib; ++type)
            if (QAbstractButton* b = radio(type); b && b->isChecked()) form_.type = type;
        form_.port_index = combo()->currentIndex();
        form_.offset_text = from_qstring(edit()->text());
        return form_;
    }

    void apply_enabling() {
        // The form must be current before the questions below, because trx_setup_enabled() answers
        // from it and not from the controls.
        read_form();
        for (int id : {kTrxSetupRadioFirst + kTrxPttTone, kTrxSetupPortList, kTrxSetupOffset})
            if (QWidget* w = control(id)) w->setEnabled(trx_setup_enabled(form_, id));
        hamlib_button_->setEnabled(trx_setup_enabled(form_, kTrxSetupHamlib));
    }

    // Shows the rig held in form_, so an accepted rig dialog is reflected here before the setup
    // itself is stored.
    void update_rig_tip() {
        hamlib_button_->setToolTip(QStringLiteral("Model %1 on %2").arg(form_.rig.model).arg(
            QString::fromStdString(form_.rig.port)));
    }

    Station& station_;
    TrxSetupForm form_;
    QRadioButton* hamlib_radio_ = nullptr;
    QPushButton* hamlib_button_ = nullptr;
};

}  // namespace

// Blocks until the window closes; true means that trx_setup_apply() accepted the form.
bool run_trx_setup_dialog(Station& station, QWidget* owner) {
    TrxSetupWindow dialog(station, owner);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace vantorelle
