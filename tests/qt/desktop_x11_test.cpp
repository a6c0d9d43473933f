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
#include "trx/trx.h"
#include "trx/trx_setup.h"
#include "ui/commands.h"
#include "x11_session.h"

using namespace vantorelle;

namespace {

constexpr int kLeft = 1;
constexpr int kRight = 3;

// The window with real message boxes (no notifier given), a scripted sound card and in-memory settings.
struct DesktopFixture {
    explicit DesktopFixture(int width = 480, int height = 640) {
        HostOptions options;
        options.audio = &audio;
        options.settings = &settings;
        window = std::make_unique<MainWindow>(options);
        window->resize(width, height);
        window->move(0, 0);
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get(), 5000);
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            audio.deliver_all();
        }
        QTest::qWait(100);
    }
    Channel& current() {
        return *window->station().channels[static_cast<std::size_t>(window->station().current_channel)];
    }

    FakeAudioDevice audio;
    MemorySettings settings;
    std::unique_ptr<MainWindow> window;
};

// Runs `step` once, from the loop of whatever menu or dialog is open, as soon as `ready` holds.
void when(std::function<bool()> ready, std::function<void()> step) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, step] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start();
}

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

class DesktopX11Test : public QObject {
    Q_OBJECT

  private slots:
    void rightClickOnThePaneOpensOnlyThePaneMenu();
    void closedPortListIsOneLineHigh();
    void messageBoxOverADialogIsDismissedByItsKey();
    void waterfallFillsAWideWindowAndEndsAt4000Hz();
    void activatingTheWindowGivesTheTransmitPaneTheKeyboard();
    void sliderPopupShowsItsWholeTitle();
};

void DesktopX11Test::rightClickOnThePaneOpensOnlyThePaneMenu() {
    DesktopFixture f;
    PaneEdit* rx = f.window->container(0)->rx_edit();
    QStringList first_menu;
    int menus = 0;
    // Every popup that opens is recorded and closed; the pane's own menu must be the first and only one.
    std::function<void()> watch = [&] {
        when([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menus++ == 0) first_menu = item_texts(menu);
            menu->close();
            watch();
        });
    };
    watch();
    QVERIFY(X11Session::click(centre_of(rx->viewport()), kRight));
    QTest::qWait(500);
    QVERIFY2(first_menu.contains(QStringLiteral("Clear Window")), qPrintable(first_menu.join(u'|')));
    QCOMPARE(menus, 1);
}

void DesktopX11Test::closedPortListIsOneLineHigh() {
    DesktopFixture f;
    bool checked = false;
    when([] { return dynamic_cast<DialogWindow*>(QApplication::activeModalWidget()) != nullptr; }, [&] {
        auto* dialog = dynamic_cast<DialogWindow*>(QApplication::activeModalWidget());
        QWidget* combo = dialog->control(kTrxSetupPortList);
        QWidget* below = dialog->control(kTrxSetupRadioFirst + kTrxAts3Bell202);
        QWidget* label = dialog->control(kTrxSetupOffsetLabel);
        checked = combo && below && label && !combo->geometry().intersects(below->geometry()) &&
                  !combo->geometry().intersects(label->geometry()) &&
                  combo->height() <= 2 * combo->fontMetrics().height();
        dialog->reject();
    });
    f.window->post_command(kCmdTrxSetup);
    QVERIFY(QTest::qWaitFor([&] { return checked; }, 5000));
}

void DesktopX11Test::messageBoxOverADialogIsDismissedByItsKey() {
    DesktopFixture f;
    bool box_shown = false;
    bool box_dismissed = false;
    bool finished = false;
    when([] { return dynamic_cast<DialogWindow*>(QApplication::activeModalWidget()) != nullptr; }, [&] {
        auto* dialog = dynamic_cast<DialogWindow*>(QApplication::activeModalWidget());
        (void)QTest::qWaitForWindowActive(dialog, 3000);
        QTest::qWait(200);  // the manager places the dialog after mapping it
        static_cast<QAbstractButton*>(dialog->control(kTrxSetupRadioFirst + kTrxAts3Bell202))->click();
        static_cast<QLineEdit*>(dialog->control(kTrxSetupOffset))->setText(QStringLiteral("not a number"));
        const bool clicked = X11Session::click(centre_of(dialog->control(kIdOk)), kLeft);
        QMessageBox* box = nullptr;
        box_shown = clicked && QTest::qWaitFor(
                                   [&] { return (box = dialog->findChild<QMessageBox*>()) && box->isVisible(); },
                                   3000);
        if (box_shown) {
            (void)QTest::qWaitForWindowActive(box, 3000);
            box_dismissed = X11Session::key(QStringLiteral("Return")) &&
                            QTest::qWaitFor([dialog] { return !dialog->findChild<QMessageBox*>(); }, 3000);
        }
        dialog->reject();
        finished = true;
    });
    f.window->post_command(kCmdTrxSetup);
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
    for (const ScaleShape& s : waterfall_scale(wf, f.window->station().channels, 0))
        if (s.kind == ScaleShape::kText && !s.text.empty() && std::isdigit(static_cast<unsigned char>(s.text[0])))
            QVERIFY2(std::stoi(s.text) <= 4000, s.text.c_str());
    // A tone at 3900 Hz shows near the right edge of the window, not three quarters across.
    std::vector<int16_t> tone(8000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 3900.0 * static_cast<double>(i) / 8000.0));
    for (int block = 0; block < 8; ++block) {
        f.audio.feed_block(tone.data() + (block % 4) * 2000, 2000);
        f.settle();
    }
    const QImage shot = widget->grab().toImage();
    int brightest = 0, at = 0;
    const int y = shot.height() - kWaterfallBarHeight - 2;
    for (int x = 0; x < shot.width(); ++x) {
        const QRgb p = shot.pixel(x, y);
        const int v = qRed(p) + qGreen(p) + qBlue(p);
        if (v > brightest) brightest = v, at = x;
    }
    QVERIFY(brightest > 0);
    QVERIFY2(std::abs(at - shot.width() * 3900 / 4000) <= 6, qPrintable(QString::number(at)));
}

void DesktopX11Test::activatingTheWindowGivesTheTransmitPaneTheKeyboard() {
    DesktopFixture f;
    ChannelContainer* c = f.window->container(0);
    c->rx_edit()->setFocus(Qt::MouseFocusReason);
    QVERIFY(c->rx_edit()->hasFocus());
    QWidget other;
    other.resize(200, 100);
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
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    QVERIFY(slider->width() >= QFontMetrics(font).horizontalAdvance(QStringLiteral("History length")) + 5);
    QVERIFY(slider->geometry().right() < f.window->width());
}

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
        QApplication app(argc, argv);
        DesktopX11Test test;
        rc = QTest::qExec(&test, argc, argv);
    }
    session.stop();
    return rc;
}

#include "desktop_x11_test.moc"
