// The desktop program in a real window system (Xvfb and a window manager) driven with real clicks and
// keys: the faults an operator meets only with a real pointer, real activation and real stacking.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>

#include "channel/channel.h"
#include "cli/memory_host.h"
#include "fakes/fake_audio_device.h"
#include "qt/channel_panes.h"
#include "qt/dialog_renderer.h"
#include "qt/main_window.h"
#include "qt/slider_widget.h"
#include "qt/status_bar.h"
#include <QInputDialog>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include "trx/trx.h"
#include "ui/trx_setup.h"
#include "model/commands.h"
#include "x11_session.h"

using namespace vantorelle;

namespace {

// Buttons are numbered as X11 counts them, where the right button is 3, and not by
// Qt::MouseButton, where it is 2.
constexpr int kLeft = 1;
constexpr int kRight = 3;

// The window with real message boxes (no notifier given), a scripted sound card and in-memory settings.
struct DesktopFixture {
    // A test that passes `stored` must keep it alive longer than the fixture, because only its
    // address goes into the options. Without it the window starts from the fixture's own empty
    // settings.
    explicit DesktopFixture(int width = 480, int height = 640, MemorySettings* stored = nullptr) {
        HostOptions options;
        options.audio = &audio;
        options.settings = stored ? stored : &settings;
        window = std::make_unique<MainWindow>(options);
        if (width > 0) {  // 0: keep the size and place the window restored for itself
            window->resize(width, height);
            window->move(0, 0);
        }
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get(), 5000);
        // Through the window manager: a new window is not always given the focus on its own.
        (void)X11Session::activate(window->winId());
        (void)QTest::qWaitForWindowActive(window.get(), 5000);
        settle();
    }
    // Alternates window events with audio delivery, since handling one can give the other new
    // work. The closing 100 ms wait keeps the event loop running, so short timers and replies from
    // the window manager get their turn too.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            audio.deliver_all();
        }
        QTest::qWait(100);
    }
    // Looks the channel up anew on each call, so after a command that changes the current channel
    // it gives the new one. The slot is dereferenced unchecked and must hold a channel.
    Channel& current() {
        return *window->station().channels[static_cast<std::size_t>(window->station().current_channel)];
    }

    // The window is declared last and so destroyed first: it was given pointers to `audio` and
    // `settings`, which must outlive it.
    FakeAudioDevice audio;
    MemorySettings settings;
    std::unique_ptr<MainWindow> window;
};

// Runs `step` once, from the loop of whatever menu or dialog is open, as soon as `ready` holds.
// The timer belongs to `owner` (the test's window), so a test that ends early leaves nothing behind.
void when(QObject* owner, std::function<bool()> ready, std::function<void()> step) {
    // Polls every 20 ms. A timer is needed because a modal dialog or menu runs its own event loop,
    // in which timers still fire while the code that opened it is waiting.
    auto* timer = new QTimer(owner);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, step] {
        if (!ready()) return;
        // Stopped before `step` runs, because a step may wait in an event loop itself, and the
        // next tick would then start it a second time.
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start();
}

// Gives screen coordinates, which a real pointer needs, so the widget must already be shown and in
// its final place.
QPoint centre_of(const QWidget* w) {
    return w->mapToGlobal(w->rect().center());
}

QStringList item_texts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) out << a->text();
    return out;
}

}  // namespace

// Qt Test runs the private slots one after another as separate tests. Each builds its own fixture,
// so no window, sound card or settings pass from one to the next.
class DesktopX11Test : public QObject {
    Q_OBJECT

  private slots:
    void rightClickOnThePaneOpensOnlyThePaneMenu();
    void closedPortListIsOneLineHigh();
    void messageBoxOverADialogIsDismissedByItsKey();
    void waterfallFillsAWideWindowAndEndsAt4000Hz();
    void activatingTheWindowGivesTheTransmitPaneTheKeyboard();
    void sliderPopupShowsItsWholeTitle();
    void statusLineShowsTheCurrentChannelAndTakesATypedFrequency();
    void modeIsChosenWithOneClickOnTheStatusLine();
    void inputMeterWarnsOfClipping();
    void transmitButtonHasATextAndSentTextIsMarked();
    void windowAndChannelsComeBackAtTheNextStart();
    void screenshots();
};

void DesktopX11Test::rightClickOnThePaneOpensOnlyThePaneMenu() {
    DesktopFixture f;
    PaneEdit* rx = f.window->container(0)->rx_edit();
    QStringList first_menu;
    int menus = 0;
    // Every popup that opens is recorded and closed; the pane's own menu must be the first and only one.
    std::function<void()> watch = [&] {
        when(f.window.get(), [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menus++ == 0) first_menu = item_texts(menu);
            // Closing the menu makes the condition false again, so the watcher armed next reacts
            // only to a further popup.
            menu->close();
            watch();
        });
    };
    watch();
    QVERIFY(X11Session::click(centre_of(rx->viewport()), kRight));
    // Half a second is about 25 polls, time enough for an unwanted second menu to appear and be
    // counted. Checking straight after the click could miss it.
    QTest::qWait(500);
    QVERIFY2(first_menu.contains(QStringLiteral("Clear Window")), qPrintable(first_menu.join(u'|')));
    QCOMPARE(menus, 1);
}

void DesktopX11Test::closedPortListIsOneLineHigh() {
    DesktopFixture f;
    bool checked = false;
    // The watcher is armed before the command is posted, so it is already ticking when the dialog
    // starts its modal loop.
    when(f.window.get(), [] { return dynamic_cast<DialogWindow*>(QApplication::activeModalWidget()) != nullptr; }, [&] {
        auto* dialog = dynamic_cast<DialogWindow*>(QApplication::activeModalWidget());
        QWidget* combo = dialog->control(kTrxSetupPortList);
        QWidget* below = dialog->control(kTrxSetupRadioFirst + kTrxAts3Bell202);
        QWidget* label = dialog->control(kTrxSetupOffsetLabel);
        // The list must overlap neither the radio button nor the offset label, and may be at most
        // two text lines high, which leaves room for its frame. If any part fails, `checked` stays
        // false and the test fails when the 5 second wait runs out.
        checked = combo && below && label && !combo->geometry().intersects(below->geometry()) &&
                  !combo->geometry().intersects(label->geometry()) &&
                  combo->height() <= 2 * combo->fontMetrics().height();
        dialog->reject();
    });
    f.window->post_command(kCmdTrxSetup);
    QVERIFY(QTest::qWaitFor([&] { return checked; }, 5000));
}

// Enters an offset that is no number, presses OK with the real pointer, and expects a message box
// that the Return key closes. The results are kept in flags and checked after the dialog has
// ended, so a failure cannot leave the modal loop running.
void DesktopX11Test::messageBoxOverADialogIsDismissedByItsKey() {
    DesktopFixture f;
    bool box_shown = false;
    bool box_dismissed = false;
    bool finished = false;
    when(f.window.get(), [] { return dynamic_cast<DialogWindow*>(QApplication::activeModalWidget()) != nullptr; }, [&] {
        auto* dialog = dynamic_cast<DialogWindow*>(QApplication::activeModalWidget());
        (void)QTest::qWaitForWindowActive(dialog, 3000);
        QTest::qWait(200);  // the manager places the dialog after mapping it
        static_cast<QAbstractButton*>(dialog->control(kTrxSetupRadioFirst + kTrxAts3Bell202))->click();
        static_cast<QLineEdit*>(dialog->control(kTrxSetupOffset))->setText(QStringLiteral("not a number"));
        const bool clicked = X11Session::click(centre_of(dialog->control(kIdOk)), kLeft);
        QMessageBox* box = nullptr;
        // The box is looked for among the dialog's children, so one with another parent would not
        // count as shown.
        box_shown = clicked && QTest::qWaitFor(
                                   [&] { return (box = dialog->findChild<QMessageBox*>()) && box->isVisible(); },
                                   3000);
        if (box_shown) {
            (void)QTest::qWaitForWindowActive(box, 3000);
            box_dismissed = X11Session::key(QStringLiteral("Return")) &&
                            QTest::qWaitFor([dialog] { return !dialog->findChild<QMessageBox*>(); }, 3000);
        }
        // Reached whether or not the box appeared, so the dialog ends in either case.
        dialog->reject();
        finished = true;
    });
    f.window->post_command(kCmdTrxSetup);
    // The waits inside the step add up to at most 12.2 seconds (3 + 0.2 + 3 + 3 + 3), so 20
    // seconds lets the slowest run finish and report through its flags.
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 20000));
    QVERIFY(box_shown);
    QVERIFY(box_dismissed);
}

void DesktopX11Test::waterfallFillsAWideWindowAndEndsAt4000Hz() {
    DesktopFixture f(1280, 800);
    const Waterfall& wf = f.window->station().waterfall;
    QWidget* widget = f.window->waterfall_area();
    QVERIFY(widget->width() > wf.fft_size / 2);  // wider than the spectrum at this zoom
    QVERIFY(wf.width <= wf.fft_size / 2);
    // Only labels that begin with a digit are read as frequencies, because std::stoi throws on
    // text without a number.
    for (const ScaleShape& s : waterfall_scale(wf, f.window->station().channels, 0))
        if (s.kind == ScaleShape::kText && !s.text.empty() && std::isdigit(static_cast<unsigned char>(s.text[0])))
            QVERIFY2(std::stoi(s.text) <= 4000, s.text.c_str());
    // A tone at 3900 Hz shows near the right edge of the window, not three quarters across.
    std::vector<int16_t> tone(8000);
    // One second of tone at 8000 samples per second. Each block of 2000 samples holds exactly 975
    // cycles of 3900 Hz, so the loop below can go round the buffer twice without a jump in phase
    // that would smear the line.
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 3900.0 * static_cast<double>(i) / 8000.0));
    for (int block = 0; block < 8; ++block) {
        f.audio.feed_block(tone.data() + (block % 4) * 2000, 2000);
        f.settle();
    }
    const QImage shot = widget->grab().toImage();
    int brightest = 0, at = 0;
    // Reads a row two pixels above the bar at the bottom edge, so the bar's own colours are not
    // taken for signal.
    const int y = shot.height() - kWaterfallBarHeight - 2;
    for (int x = 0; x < shot.width(); ++x) {
        const QRgb p = shot.pixel(x, y);
        const int v = qRed(p) + qGreen(p) + qBlue(p);
        // The strict comparison keeps the leftmost of equally bright pixels.
        if (v > brightest) brightest = v, at = x;
    }
    QVERIFY(brightest > 0);
    // With 4000 Hz at the right edge, an image 1280 pixels wide should have the tone at 1280 *
    // 3900 / 4000 = 1248, and 1242 to 1254 is accepted.
    QVERIFY2(std::abs(at - shot.width() * 3900 / 4000) <= 6, qPrintable(QString::number(at)));
}

void DesktopX11Test::activatingTheWindowGivesTheTransmitPaneTheKeyboard() {
    DesktopFixture f;
    ChannelContainer* c = f.window->container(0);
    // The focus starts in the receive pane because Qt by itself gives a reactivated window its
    // last focus widget back. Only deliberate handling of the activation can then move it to the
    // transmit pane.
    c->rx_edit()->setFocus(Qt::MouseFocusReason);
    QVERIFY(c->rx_edit()->hasFocus());
    QWidget other;
    other.resize(200, 100);
    // Placed at x = 600, clear of the 480 pixel wide main window. It must really become active
    // first, or activating the main window again would change nothing.
    other.move(600, 0);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other, 5000));
    QVERIFY(X11Session::activate(f.window->winId()));
    QVERIFY(QTest::qWaitForWindowActive(f.window.get(), 5000));
    QVERIFY(QTest::qWaitFor([c] { return c->tx_edit()->hasFocus(); }, 3000));
}

void DesktopX11Test::sliderPopupShowsItsWholeTitle() {
    DesktopFixture f;
    f.window->run_command(kCmdHistorySlider);
    f.settle();
    SliderWidget* slider = f.window->slider_widget();
    QVERIFY(slider);
    // The title is measured in 12 pixel Tahoma, or in a sans-serif substitute where that font is
    // not installed. The popup must be at least 5 pixels wider than the text.
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    QVERIFY(slider->width() >= QFontMetrics(font).horizontalAdvance(QStringLiteral("History length")) + 5);
    // right() is the last column covered, so in a 480 pixel wide window it may be 479 at most.
    QVERIFY(slider->geometry().right() < f.window->width());
}

void DesktopX11Test::statusLineShowsTheCurrentChannelAndTakesATypedFrequency() {
    DesktopFixture f;
    f.window->run_command(kCmdModeFirst + kModeRtty);
    f.window->run_command(kCmdAfc);
    f.window->run_command(kCmdSquelchToggle);
    StationStatusBar* status = f.window->status_line();
    status->refresh();
    f.settle();  // the fields take their new widths before anything is clicked
    QCOMPARE(status->mode_button()->text(), QStringLiteral("RTTY HAM 45/170"));
    QCOMPARE(status->rx_button()->text(), QStringLiteral("RX 1500.0 Hz"));
    QCOMPARE(status->findChild<QLabel*>(QStringLiteral("status_tx"))->text(), QStringLiteral("TX 1500.0 Hz"));
    QCOMPARE(status->findChild<QLabel*>(QStringLiteral("status_flags"))->text(), QStringLiteral("AFC SQL 50%"));
    QCOMPARE(status->findChild<QLabel*>(QStringLiteral("status_state"))->text(), QStringLiteral("RX"));
    QCOMPARE(f.window->width(), 480);  // the longer fields do not widen the window
    bool typed = false;
    when(f.window.get(), [] { return qobject_cast<QInputDialog*>(QApplication::activeModalWidget()) != nullptr; }, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        (void)X11Session::activate(dialog->winId());
        (void)QTest::qWaitForWindowActive(dialog, 3000);
        // Selecting everything lets BackSpace clear the value already in the field, so the typed
        // digits replace it and are not added to it.
        dialog->findChild<QLineEdit*>()->selectAll();
        typed = X11Session::key(QStringLiteral("BackSpace")) && X11Session::type(QStringLiteral("1234.5")) &&
                X11Session::key(QStringLiteral("Return"));
        // The dialog may be deleted while the wait runs. The QPointer then turns null, where a
        // plain pointer would dangle.
        QPointer<QInputDialog> open(dialog);
        if (!QTest::qWaitFor([&open] { return !open || !open->isVisible(); }, 3000) && open) {
            typed = false;
            open->reject();  // the keys went elsewhere: end the dialog so that the test ends
        }
    });
    QVERIFY(X11Session::click(centre_of(status->rx_button()), kLeft));
    QVERIFY(QTest::qWaitFor([&] { return typed && !QApplication::activeModalWidget(); }, 10000));
    // Frequencies are held in sixteenths of a hertz: 1234.5 Hz is 16 * 1234 + 8 = 19752.
    QCOMPARE(f.current().rx_freq, 16 * 1234 + 8);
    QCOMPARE(status->rx_button()->text(), QStringLiteral("RX 1234.5 Hz"));
}

void DesktopX11Test::modeIsChosenWithOneClickOnTheStatusLine() {
    DesktopFixture f;
    bool seen = false;
    when(f.window.get(), [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (QAction* a : menu->actions()) {
            if (a->text() != QStringLiteral("CW")) continue;
            seen = true;
            (void)X11Session::click(menu->mapToGlobal(menu->actionGeometry(a).center()), kLeft);
            // Returns with the menu still open, since the click itself must close it. If there is
            // no CW entry, the menu is closed below and `seen` stays false, which fails the test.
            return;
        }
        menu->close();
    });
    QVERIFY(X11Session::click(centre_of(f.window->status_line()->mode_button()), kLeft));
    QVERIFY(QTest::qWaitFor([&] { return seen && !QApplication::activePopupWidget(); }, 10000));
    f.settle();
    QCOMPARE(f.current().mode, kModeCw);
    f.window->status_line()->refresh();
    QCOMPARE(f.window->status_line()->mode_button()->text(), QStringLiteral("CW"));
}

void DesktopX11Test::inputMeterWarnsOfClipping() {
    DesktopFixture f;
    StationStatusBar* status = f.window->status_line();
    std::vector<int16_t> quiet(2000, 0), loud(2000);
    // Samples alternate between the two ends of the 16-bit range, so each one is at full scale.
    for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i & 1) ? 32767 : -32768;
    f.audio.feed_block(quiet.data(), 2000);
    f.settle();
    status->refresh();
    // Pure silence has no finite level in decibels, so the meter is expected to show a fixed
    // floor.
    QCOMPARE(status->input_label()->text(), QStringLiteral("-90 dBFS"));
    f.audio.feed_block(loud.data(), 2000);
    f.settle();
    status->refresh();
    QVERIFY(status->input_label()->text().startsWith(QStringLiteral("CLIPPING")));
}

void DesktopX11Test::transmitButtonHasATextAndSentTextIsMarked() {
    DesktopFixture f;
    auto* button = qobject_cast<QToolButton*>(f.window->command_bar()->widgetForAction(f.window->tx_action()));
    QVERIFY(button);
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(button->text(), QStringLiteral("Send"));
    ChannelContainer* c = f.window->container(0);
    // Real keys go to whichever widget has the focus, so the transmit pane must have it before
    // they are pressed.
    c->tx_edit()->setFocus();
    QVERIFY(X11Session::key(QStringLiteral("a")));
    QVERIFY(X11Session::key(QStringLiteral("b")));
    // Key presses arrive through the X server some time later. Waiting for the text makes sure
    // there is something to send when the button is clicked.
    QVERIFY(QTest::qWaitFor([c] { return c->tx_edit()->toPlainText() == QStringLiteral("ab"); }, 3000));
    QVERIFY(X11Session::click(centre_of(button), kLeft));
    // One buffer at a time: the transmission idles on without an end marker, so it never plays out.
    QVERIFY(QTest::qWaitFor([&] {
        f.audio.deliver_all();
        f.audio.finish_output_buffer();
        return f.current().tx_pos > 0;
    }, 5000));
    // The marking is waited for separately, as it may follow the advance of `tx_pos` only after
    // further events.
    QVERIFY(QTest::qWaitFor([c] { return c->marked_sent() > 0 && !c->tx_edit()->extraSelections().isEmpty(); },
                            3000));
    QCOMPARE(button->text(), QStringLiteral("TX stop"));
    f.window->run_command(kCmdTxKill);
}

void DesktopX11Test::windowAndChannelsComeBackAtTheNextStart() {
    // Declared outside the inner block, so the settings outlive the first window and the second
    // can read them.
    MemorySettings stored;
    QRect frame;
    {
        DesktopFixture f(520, 600, &stored);
        f.window->move(40, 30);
        f.settle();
        f.window->run_command(kCmdModeFirst + kModeMfsk16);
        f.window->run_command(kCmdNewChannel);
        f.window->run_command(kCmdModeFirst + kModeRtty);
        channel_retune(f.current(), frequency_units(812.5));
        f.window->run_command(kCmdSquelchToggle);
        f.window->run_command(kCmdNewChannel);
        f.window->run_command(kCmdAfc);
        // Makes channel 1 current although channel 2 was created last, so the later check cannot
        // pass merely because the first or the newest channel was chosen.
        f.window->run_command(kCmdActivateFirst + 1);
        frame = f.window->geometry();
        f.window->close();
        f.settle();
    }
    DesktopFixture g(0, 0, &stored);
    const Station& s = g.window->station();
    // The empty fourth slot shows that exactly the three channels came back and no extra one was
    // made at start.
    QVERIFY(s.channels[0] && s.channels[1] && s.channels[2] && !s.channels[3]);
    QCOMPARE(s.channels[0]->mode, kModeMfsk16);
    QCOMPARE(s.channels[1]->mode, kModeRtty);
    QCOMPARE(s.channels[1]->rx_freq, frequency_units(812.5));
    QVERIFY(s.channels[1]->squelch_on);
    QVERIFY(s.channels[2]->afc);
    QCOMPARE(s.current_channel, 1);
    // Only the size is compared, so the test does not depend on where the window manager puts the
    // window.
    QCOMPARE(g.window->geometry().size(), frame.size());
}

// Pictures for the documents folder: VANTORELLE_SCREENSHOTS names the folder to write them to.
void DesktopX11Test::screenshots() {
    const QByteArray folder = qgetenv("VANTORELLE_SCREENSHOTS");
    if (folder.isEmpty()) QSKIP("VANTORELLE_SCREENSHOTS is not set");
    for (const QSize size : {QSize(1280, 800), QSize(480, 640)}) {
        DesktopFixture f(size.width(), size.height());
        f.window->run_command(kCmdNewChannel);
        std::vector<int16_t> block(2000);
        uint32_t seed = 1;
        // 120 blocks of 2000 samples make 30 seconds of signal for the waterfall.
        for (int n = 0; n < 120; ++n) {
            for (std::size_t i = 0; i < block.size(); ++i) {
                // A fixed seed and unsigned arithmetic, which wraps by definition, give the same
                // noise in every run.
                seed = seed * 1664525u + 1013904223u;
                const double t = static_cast<double>(n * 2000 + static_cast<int>(i)) / 8000.0;
                const double noise = static_cast<int16_t>(seed >> 16) / 16.0;
                // The noise reaches about 2048, so the sum stays below 2048 + 3000 + 2000 = 7048
                // and fits in 16 bits. One tone holds 1500 Hz while the other wanders.
                block[i] = static_cast<int16_t>(noise + 3000 * std::sin(2 * M_PI * 1500 * t) +
                                                2000 * std::sin(2 * M_PI * (900 + 40 * std::sin(t)) * t));
            }
            f.audio.feed_block(block.data(), 2000);
            // Used in place of settle(), whose 100 ms wait would add 12 seconds over 120 blocks.
            QApplication::processEvents();
            f.audio.deliver_all();
        }
        f.settle();
        const QString name = QStringLiteral("%1/desktop-%2x%3.png")
                                 .arg(QString::fromLocal8Bit(folder))
                                 .arg(size.width())
                                 .arg(size.height());
        QVERIFY(f.window->grab().save(name));
    }
}

// The X session must be running before QApplication is built, because the xcb platform connects to
// the display at that moment.
int main(int argc, char** argv) {
    X11Session session;
    if (!session.start(1600, 1000)) {
        // Without the X tools there is nothing to drive; the offscreen tests still run.
        std::printf("skipped: %s\n", qPrintable(session.error()));
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int rc = 0;
    {
        // The inner block destroys the application, and with it the display connection, before the
        // session is stopped. `rc` is declared outside so that the result survives the block.
        QApplication app(argc, argv);
        DesktopX11Test test;
        rc = QTest::qExec(&test, argc, argv);
    }
    session.stop();
    return rc;
}

#include "desktop_x11_test.moc"
