// The desktop program's transceiver setup with the Hamlib type: the radio button beside the other
// ones, the searchable model list, the rig started with what was chosen, and the status line's RF
// frequency and outage mark, on a scripted rig.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "fakes/fake_rig.h"
#include "qt/status_bar.h"
#include "qt/trx_setup_window.h"
#include "trx/trx.h"
#include "gui_fixture.h"

namespace vantorelle {

// Qt Test runs each private slot as a case. The class is declared in a source file, so the moc
// output has to be included at the end.
class TrxSetupWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void hamlibIsChosenWithASearchedModelAndStartsTheRig();
    void statusLineShowsTheRfFrequencyAndAnOutage();
};

namespace {

// The window is declared last and so destroyed first, while the devices and settings it was given
// still exist.
struct RigWindow {
    RigWindow() {
        HostOptions options;
        options.audio = &audio;
        options.notifier = &notifier;
        options.settings = &settings;
        options.rig = &rig;
        window = std::make_unique<MainWindow>(options);
        window->resize(640, 480);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    FakeAudioDevice audio;
    RecordingNotifier notifier;
    MemorySettings settings;
    FakeRig rig;
    std::unique_ptr<MainWindow> window;
};

// Runs `step` on the next modal dialog once it is up.
void when_modal(const QString& name, std::function<void(QWidget*)> step) {
    // Has to be armed before the call that opens the dialog, since that call blocks in the
    // dialog's own event loop, where this timer fires. It re-arms itself until the wanted dialog
    // is on top.
    QTimer::singleShot(0, [name, step] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != name) {
            when_modal(name, step);
            return;
        }
        step(modal);
    });
}

// The search hides rows and does not remove them, so count() alone would not change.
int shown_items(const QListWidget* list) {
    int n = 0;
    for (int i = 0; i < list->count(); ++i) n += list->item(i)->isHidden() ? 0 : 1;
    return n;
}

}  // namespace

void TrxSetupWindowTest::hamlibIsChosenWithASearchedModelAndStartsTheRig() {
    RigWindow w;
    int all = 0, found = 0;
    QString chosen;
    // The empty name matches the transceiver dialog, which has no object name. Capturing locals by
    // reference works because run_trx_setup_dialog() below returns only after the dialog has
    // closed.
    when_modal(QString(), [&](QWidget* trx) {
        auto* radio = trx->findChild<QRadioButton*>(QStringLiteral("trx_hamlib"));
        auto* setup = trx->findChild<QPushButton*>(QStringLiteral("trx_hamlib_setup"));
        QVERIFY(radio && setup);
        QVERIFY(!setup->isEnabled());
        radio->click();
        QVERIFY(setup->isEnabled());
        if (const QByteArray dir = qgetenv("VANTORELLE_SCREENSHOTS"); !dir.isEmpty())
            trx->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/trx-setup-hamlib.png"));
        // Armed before setup->click(), which does not return until the second dialog is closed.
        when_modal(QStringLiteral("hamlib_setup"), [&, trx](QWidget* dialog) {
            auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("hamlib_search"));
            auto* models = dialog->findChild<QListWidget*>(QStringLiteral("hamlib_models"));
            auto* port = dialog->findChild<QComboBox*>(QStringLiteral("hamlib_port"));
            all = shown_items(models);
            QTest::keyClicks(search, QStringLiteral("hamlib dummy"));
            found = shown_items(models);
            // The model is picked by the number in its user data, since its row depends on the
            // list; hidden rows are passed over.
            for (int i = 0; i < models->count(); ++i)
                if (!models->item(i)->isHidden() && models->item(i)->data(Qt::UserRole).toInt() == 1)
                    models->setCurrentRow(i);
            chosen = models->currentItem() ? models->currentItem()->text() : QString();
            port->setCurrentText(QStringLiteral("localhost:4600"));
            if (const QByteArray dir = qgetenv("VANTORELLE_SCREENSHOTS"); !dir.isEmpty())
                dialog->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/hamlib-setup.png"));
            static_cast<QDialog*>(dialog)->accept();
            // The outer dialog is accepted through a queued call, so the inner one can finish
            // closing first.
            QTimer::singleShot(0, trx, [trx] { static_cast<QDialog*>(trx)->accept(); });
        });
        setup->click();
    });
    QVERIFY(run_trx_setup_dialog(w.window->station(), w.window.get()));
    QVERIFY2(all > 100, "the library's models are listed");
    // A range instead of an exact count, as the models come from the library and their number can
    // change.
    QVERIFY(found >= 1 && found < 5);
    QVERIFY2(chosen.contains(QStringLiteral("Dummy")), qPrintable(chosen));
    const TrxCtrl& trx = w.window->station().trx;
    QCOMPARE(trx.type, int(kTrxHamlib));
    QCOMPARE(trx.rig.model, 1);
    QCOMPARE(QString::fromStdString(trx.rig.port), QStringLiteral("localhost:4600"));
    QVERIFY(!w.rig.calls.empty());
    QCOMPARE(QString::fromStdString(w.rig.calls.back()), QStringLiteral("start 1 localhost:4600"));
}

void TrxSetupWindowTest::statusLineShowsTheRfFrequencyAndAnOutage() {
    RigWindow w;
    Station& station = w.window->station();
    station.trx.type = kTrxHamlib;
    trx_apply_rig(station.trx);
    QLabel* label = w.window->status_line()->rig_label();
    // The label changes from the event loop, so each state is waited for, up to two seconds.
    QVERIFY(QTest::qWaitFor([&] { return label->text() == QStringLiteral("Rig: connecting"); }, 2000));
    // On the upper sideband the audio frequency is added: 14070000 + 1500 Hz reads 14071.500 kHz.
    w.rig.answer(14070000, RigSideband::Upper);
    // Channel 0 listens at 1500 Hz.
    QVERIFY(QTest::qWaitFor([&] { return label->text() == QStringLiteral("RF 14071.500 kHz USB"); }, 2000));
    if (const QByteArray dir = qgetenv("VANTORELLE_SCREENSHOTS"); !dir.isEmpty()) {
        // The scale is switched on for the picture only and then restored.
        station.trx.rf_scale = true;
        w.window->waterfall_area()->update();
        QTest::qWait(100);
        w.window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/desktop-rig.png"));
        station.trx.rf_scale = false;
    }
    w.rig.vanish("Connection refused");
    QVERIFY(QTest::qWaitFor([&] { return label->text() == QStringLiteral("Rig: not answering"); }, 2000));
    // The outage goes on for a while longer, to show that it is announced once and not repeated.
    QTest::qWait(600);
    QCOMPARE(int(w.notifier.notices.size()), 1);
    // On the lower sideband the audio frequency is subtracted: 7040000 - 1500 Hz reads 7038.500
    // kHz.
    w.rig.answer(7040000, RigSideband::Lower);
    QVERIFY(QTest::qWaitFor([&] { return label->text() == QStringLiteral("RF 7038.500 kHz LSB"); }, 2000));
}

}  // namespace vantorelle

QTEST_MAIN(vantorelle::TrxSetupWindowTest)
#include "trx_setup_window_test.moc"
