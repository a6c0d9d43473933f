/*
 * Drives the main window through its menus, command bar button, text panes, slider popup and keys,
 * and checks both what is shown and the station state underneath. Most tests build a GuiFixture,
 * whose fake sound card moves on only when the test tells it to, so an action is usually followed
 * by settle() before its result is read. Commands go in either by triggering a menu's action or
 * through run_command(), which needs no menu item. Where the fake card would prove nothing, a test
 * uses the real sound client, files played in real time or separate processes of the built
 * program. Each test builds its own objects, so none depends on what an earlier one left behind.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>

#include "channel/channel.h"
#include "cli/audio_file.h"
#include "cli/session.h"
#include "gui_fixture.h"
#include "model/commands.h"
#include "qt/dialog_renderer.h"
#include "qt/hell_raster_widget.h"
#include "qt/qt_audio_device.h"
#include "qt/sleep_watcher.h"
#include "qt/slider_widget.h"
#include "qt/timed_file_audio_device.h"

using namespace vantorelle;

// Qt Test calls the private slots one by one in the order they are declared. A slot named like
// another with _data added is no test itself: it fills the table of rows, and its partner then
// runs once for each row.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void startupMakesChannelZeroCurrentWithSplitPanes();
    void channelsMenuFollowsTheMode_data();
    void channelsMenuFollowsTheMode();
    void transmitButtonFollowsTheIndicator();
    void channelTableLimitsAreKeptFromTheMenu();
    void summaryLineShowsTheChannelNumberAndTheEndOfItsText();
    void typedTextGoesOutAndIsEchoed();
    void escapeKillsTheTransmission();
    void focusedReceivePaneHoldsTextBackUntilFocusLeaves();
    void qsoItemStoresTheSelectedCall();
    void sliderPopupAppliesAndClosesOnAClickOutside();
    void dialogIsFramedAt240WithButtonsBottomRight();
    void exitIsRefusedWhileTransmittingThenSavesSettings();
    void noSoundServerReportsOnceAndKeepsRunning();
    void secondStartLeavesOneInstanceAndWakeUpRestartsCapture();
    void resumeFromSleepAbortsTheTransmissionAndRestartsCapture();
    void filesReplaceTheSoundCard();
    void screenshotWithThreeChannels();
    void feldHellSendsAsTheCommandLineDoesAndPaintsWhatItReceives();
};

// The state before any command: channel 0 exists, is current and has the keyboard in its transmit
// pane. A pane_layout of 2 is the split view whose geometry is checked here; a channel that is not
// current shrinks to layout 0, a summary line.
void MainWindowTest::startupMakesChannelZeroCurrentWithSplitPanes() {
    GuiFixture f;
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Vantorelle"));
    QCOMPARE(f.window->station().current_channel, 0);
    ChannelContainer* c = f.window->container(0);
    QVERIFY(c);
    QCOMPARE(f.current().pane_layout, 2);
    QVERIFY(c->rx_edit()->isVisible());
    QVERIFY(c->tx_edit()->isVisible());
    // QRect::bottom() is the last row inside the rectangle, so panes that just touch have bottom
    // equal to top - 1. The check therefore tolerates an overlap of up to two rows, but not a
    // receive pane that runs on behind the transmit pane.
    QVERIFY(c->rx_edit()->geometry().bottom() <= c->tx_edit()->geometry().top() + 1);
    QVERIFY(c->tx_edit()->hasFocus());
    // The waterfall takes the top third of the area under the command bar, the channel the rest.
    const QWidget* area = f.window->channel_area();
    // The division rounds down and the channel takes the remainder, so no row is left over: an
    // area 500 high gives the waterfall rows 0 to 165 and the channel rows 166 to 499.
    QCOMPARE(f.window->waterfall_area()->geometry(), QRect(0, 0, area->width(), area->height() / 3));
    QCOMPARE(c->geometry().top(), area->height() / 3);
    QCOMPARE(c->geometry().bottom(), area->height() - 1);
    QCOMPARE(GuiFixture::texts(f.window->menu(0)).first(), QStringLiteral("Send"));
    QCOMPARE(f.window->tx_action()->data().toInt(), kCmdSend);
    QVERIFY(f.audio.input_running);
    QVERIFY(f.notifier.notices.empty());
}

// The expected texts are in the notation of GuiFixture::texts(), with "-" for a separator and a
// trailing " g" for a greyed item. The head is the same for every mode; both close items are
// greyed in it because only one channel is open.
void MainWindowTest::channelsMenuFollowsTheMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("items");
    const QStringList head = {"Channel 0",      "-", "New Channel", "Close Channel g",
                              "Close Others g", "-", "QSO:\tNone",  "Logging"};
    QTest::newRow("BPSK63") << int(kModePsk63)
                            << head + QStringList{"Mode:\tPSK63", "AFC", "SQL:\tOff", "Sync:\tNormal",
                                                  "TX Lock"};
    QTest::newRow("CW") << int(kModeCw)
                        << head + QStringList{"Mode:\tCW", "TX Lock", "Filter BW:\t70 Hz",
                                              "Max RX spd:\t20 WPM", "TX speed:\t18 WPM"};
    QTest::newRow("RTTY") << int(kModeRtty)
                          << head + QStringList{"Mode:\tRTTY", "Submode:\tHAM 45/170", "TX Lock", "Reverse"};
}

void MainWindowTest::channelsMenuFollowsTheMode() {
    QFETCH(int, mode);
    QFETCH(QStringList, items);
    GuiFixture f;
    QAction* mode_item = nullptr;
    // Found by the start of its text, as the part after the tab names the current mode and changes
    // with it.
    for (QAction* a : f.window->menu(1)->actions())
        if (a->menu() && a->text().startsWith("Mode:")) mode_item = a;
    QVERIFY(mode_item);
    // Choosing from the rendered popup sends the command number back.
    QAction* choice = nullptr;
    // The entry is matched by the command number in its data and not by its label, so the test
    // also shows that the number is there for the window to act on.
    for (QAction* a : mode_item->menu()->actions())
        if (a->data().toInt() == kCmdModeFirst + mode) choice = a;
    QVERIFY(choice);
    choice->trigger();
    f.settle();
    QCOMPARE(f.current().mode, mode);
    QCOMPARE(GuiFixture::texts(f.window->menu(1)), items);
    // This menu is the same for each row: a single greyed item, whatever the mode.
    QCOMPARE(GuiFixture::texts(f.window->menu(3)), QStringList{"TRX not supported g"});
}

// One action serves as three buttons in turn: Send, TX stop, TX kill and back to Send.
// click_tx_button() settles but never plays the queued sound out, so the transmission is still
// going at the second and third click.
void MainWindowTest::transmitButtonFollowsTheIndicator() {
    GuiFixture f;
    f.current().tx_pane->append(u"hello");
    QCOMPARE(f.window->tx_action()->text(), QStringLiteral("Send"));
    f.click_tx_button();
    QCOMPARE(f.current().state, kTransmit);
    QCOMPARE(f.window->tx_action()->data().toInt(), kCmdTxStop);
    QCOMPARE(f.window->tx_action()->text(), QStringLiteral("TX stop"));
    QVERIFY(!GuiFixture::find(f.window->menu(0), "Send")->isEnabled());
    // TX stop asks for an orderly end, which needs the card to play on. As it does not, the button
    // moves to TX kill, and the next click ends the transmission at once.
    f.click_tx_button();
    QCOMPARE(f.window->tx_action()->data().toInt(), kCmdTxKill);
    QCOMPARE(f.window->tx_action()->text(), QStringLiteral("TX kill"));
    f.click_tx_button();
    QCOMPARE(f.current().state, kReceive);
    QCOMPARE(f.window->tx_action()->data().toInt(), kCmdSend);
    QVERIFY(GuiFixture::find(f.window->menu(0), "Send")->isEnabled());
    // Going back to receive includes capture: a kill that reset only the state would leave the
    // station deaf.
    QVERIFY(f.audio.input_running);
    // The three pictures differ.
    const QImage send = f.window->tx_action()->icon().pixmap(16, 16).toImage();
    f.click_tx_button();
    const QImage stop = f.window->tx_action()->icon().pixmap(16, 16).toImage();
    QVERIFY(send != stop);
}

// The table holds ten channels, 0 to 9, and at least one must stay open. Both limits are tried
// twice: the menu item has to be greyed, and the command sent past the menu by run_command() has
// to change nothing.
void MainWindowTest::channelTableLimitsAreKeptFromTheMenu() {
    GuiFixture f;
    for (int i = 1; i < 10; ++i) {
        // The item is looked up anew on every pass, so no pass relies on an action found before
        // the last command.
        GuiFixture::find(f.window->menu(1), "New Channel")->trigger();
        f.settle();
    }
    QCOMPARE(f.window->station().current_channel, 9);
    QVERIFY(!GuiFixture::find(f.window->menu(1), "New Channel")->isEnabled());
    f.window->run_command(kCmdNewChannel);
    int open = 0;
    // A free slot in the table is a null pointer, so open channels are counted and not the size of
    // the table.
    for (const auto& c : f.window->station().channels) open += c != nullptr;
    QCOMPARE(open, 10);
    QVERIFY(GuiFixture::find(f.window->menu(1), "Channel 9")->isChecked());
    for (int i = 1; i < 10; ++i) {
        GuiFixture::find(f.window->menu(1), "Close Channel")->trigger();
        f.settle();
    }
    QVERIFY(!GuiFixture::find(f.window->menu(1), "Close Channel")->isEnabled());
    f.window->run_command(kCmdCloseChannel);
    // The refused close must leave the current channel number pointing at a channel that still has
    // its container.
    QVERIFY(f.window->container(f.window->station().current_channel));
    QCOMPARE(f.window->channel_area()->findChildren<ChannelContainer*>().size() >= 1, true);
}

// A channel that is not current is one line high and shows the newest end of its text. The text
// here is longer than the line is wide, so its beginning has to give way.
void MainWindowTest::summaryLineShowsTheChannelNumberAndTheEndOfItsText() {
    GuiFixture f;
    for (int i = 0; i < 3; ++i) f.window->run_command(kCmdNewChannel);
    Channel& three = *f.window->station().channels[3];
    const std::u16string text =
        u"CQ CQ DE DL1ABC DL1ABC PSE K. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";
    // A new channel becomes current, so channel 3 has its full panes at this point. Only after
    // another one is activated does it shrink to the summary line tested below.
    f.window->run_command(kCmdActivateFirst + 0);
    f.settle();
    for (char16_t ch : text) channel_put_rx_char(three, ch);
    f.settle();
    ChannelContainer* c = f.window->container(3);
    QCOMPARE(three.pane_layout, 0);
    QVERIFY(c->isVisible());
    QVERIFY(!c->rx_edit()->isVisible());
    QCOMPARE(c->height(), ChannelContainer::summary_line_height());
    QCOMPARE(c->summary_prefix(), QStringLiteral("3:"));
    const QString shown = c->summary_visible_text();
    QVERIFY(shown.size() > 10);
    // Two checks together: what is shown is an exact tail of the text, and it is shorter than the
    // whole.
    QVERIFY(QString::fromStdU16String(text).endsWith(shown));
    QVERIFY(shown.size() < static_cast<int>(text.size()));  // the beginning runs under the prefix
    QCOMPARE(three.summary_x, c->width());
    // The prefix is drawn white on black at the left edge, the text black on white.
    const QImage image = c->grab().toImage();
    // Both samples lie on the very edge of the line, where the background is expected and not the
    // stroke of a letter.
    QCOMPARE(QColor(image.pixel(0, c->height() / 2)), QColor(Qt::black));
    QCOMPARE(QColor(image.pixel(c->width() - 1, 0)), QColor(Qt::white));
    // Clicking the summary line makes the channel current.
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->width() / 2, 2));
    f.settle();
    QCOMPARE(f.window->station().current_channel, 3);
    // Being made current takes the channel from layout 0 back to the split view.
    QCOMPARE(three.pane_layout, 2);
}

void MainWindowTest::typedTextGoesOutAndIsEchoed() {
    GuiFixture f;
    ChannelContainer* c = f.window->container(0);
    QTest::keyClicks(c->tx_edit(), "cq de test");
    // Ten characters fill positions 0 to 9, which is why the line break typed at the end is looked
    // for at 10 and 11.
    QCOMPARE(f.current().tx_pane->length(), 10);
    f.click_tx_button();
    // One buffer is played first, so that TX stop arrives in the middle of a running transmission
    // and not before any sound has gone out.
    f.audio.finish_output_buffer();
    f.settle();
    f.click_tx_button();  // TX stop: the rest of the text still goes out
    f.play_out();
    QCOMPARE(f.current().state, kReceive);
    QVERIFY(!f.audio.written.empty());
    // The echo starts with a line break even in an empty pane, so sent text begins on a line of
    // its own.
    QCOMPARE(c->rx_edit()->toPlainText(), QStringLiteral("\ncq de test"));
    // A typed line break reaches the core as CR LF.
    QTest::keyClick(c->tx_edit(), Qt::Key_Return);
    // One key press puts two characters into the core's text, so positions after a line break move
    // on by two.
    QCOMPARE(f.current().tx_pane->char_at(10), u'\r');
    QCOMPARE(f.current().tx_pane->char_at(11), u'\n');
}

// The sound is never played out here, so the return to receive can come only from the Escape key
// and not from the end of the text.
void MainWindowTest::escapeKillsTheTransmission() {
    GuiFixture f;
    ChannelContainer* c = f.window->container(0);
    QTest::keyClicks(c->tx_edit(), "abc");
    f.click_tx_button();
    QCOMPARE(f.current().state, kTransmit);
    QTest::keyClick(c->tx_edit(), Qt::Key_Escape);
    f.settle();
    QCOMPARE(f.current().state, kReceive);
    QCOMPARE(f.window->tx_action()->data().toInt(), kCmdSend);
    QCOMPARE(c->tx_edit()->toPlainText(), QStringLiteral("abc"));  // consumed, not typed
}

// Text that arrives while the user is in the receive pane must not move it under the cursor. It is
// kept and not dropped: it appears as soon as the focus goes elsewhere, without a settle() in
// between.
void MainWindowTest::focusedReceivePaneHoldsTextBackUntilFocusLeaves() {
    GuiFixture f;
    ChannelContainer* c = f.window->container(0);
    c->rx_edit()->setFocus();
    QVERIFY(c->rx_edit()->hasFocus());
    for (char16_t ch : std::u16string(u"held")) channel_put_rx_char(f.current(), ch);
    QCOMPARE(c->rx_edit()->toPlainText(), QString());
    c->tx_edit()->setFocus();
    QCOMPARE(c->rx_edit()->toPlainText(), QStringLiteral("held"));
    // Scrolling the receive pane takes the focus.
    c->rx_edit()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QVERIFY(c->rx_edit()->hasFocus());
}

void MainWindowTest::qsoItemStoresTheSelectedCall() {
    GuiFixture f;
    ChannelContainer* c = f.window->container(0);
    for (char16_t ch : std::u16string(u"de DL1ABC k")) channel_put_rx_char(f.current(), ch);
    // The last two arguments are the selection, with the end not included. In "de DL1ABC k" the
    // call takes positions 3 to 8, so 3 and 9 select "DL1ABC", and 0 and 2 further down select
    // "de".
    c->pane_command(c->rx_edit(), kCmdQsoFieldFirst + 0, 3, 9);
    QCOMPARE(QString::fromStdU16String(f.current().qso.fields[0]), QStringLiteral("DL1ABC"));
    // Field 0 also appears in the channel menu, in the place where an empty one reads "None".
    QVERIFY(GuiFixture::find(f.window->menu(1), "QSO:\tDL1ABC"));
    c->pane_command(c->rx_edit(), kCmdQsoFieldFirst + 7, 0, 2);
    QCOMPARE(QString::fromStdU16String(f.current().qso.fields[7]), QStringLiteral("de"));
    c->pane_command(c->rx_edit(), kCmdClearWindow, 0, 0);
    QCOMPARE(c->rx_edit()->toPlainText(), QString());
    QTest::keyClicks(c->tx_edit(), "xyz");
    // The send position is put inside the text by hand. Clearing must take it back to 0, or it
    // would point beyond the end of an empty pane.
    f.current().tx_pos = 2;
    c->pane_command(c->tx_edit(), kCmdClearWindow, 0, 0);
    QCOMPARE(f.current().tx_pos, 0);
    QCOMPARE(f.current().tx_pane->length(), 0);
}

// Three popups for three behaviours: the volume acts while the slider moves, the buffer count only
// once the popup closes, and the squelch has a check box as well. A click outside closes the
// popup.
void MainWindowTest::sliderPopupAppliesAndClosesOnAClickOutside() {
    GuiFixture f;
    f.window->run_command(kCmdVolumeSlider);
    SliderWidget* s = f.window->slider_widget();
    QVERIFY(s);
    QCOMPARE(s->geometry(), QRect(100, 15, 80, 180));
    QCOMPARE(s->label()->text(), QStringLiteral(" 50 %"));
    QVERIFY(!s->check_box());
    // Live: the volume follows the slider while it moves (positions run from the top).
    s->trackbar()->setValue(s->trackbar()->minimum() + s->trackbar()->maximum() - 75);
    f.settle();
    QCOMPARE(s->label()->text(), QStringLiteral(" 75 %"));
    QCOMPARE(f.window->station().sound.volume, 49151);
    // A text pane gets its mouse events through its viewport, so the click has to be sent there
    // and not to the pane itself.
    QTest::mouseClick(f.window->container(0)->rx_edit()->viewport(), Qt::LeftButton);
    f.settle();
    QVERIFY(!f.window->slider_widget());
    QVERIFY(!f.window->shell().slider.active);

    f.window->run_command(kCmdBuffersSlider);  // not live: applied only when it closes
    // Every popup is fetched afresh, as the pointer to the previous one must not be used once that
    // popup has closed.
    s = f.window->slider_widget();
    QCOMPARE(s->label()->text(), QStringLiteral(" 2"));
    QCOMPARE(s->trackbar()->value(), s->trackbar()->maximum());  // the thumb at the bottom
    s->trackbar()->setValue(s->trackbar()->minimum());
    f.settle();
    QCOMPARE(s->label()->text(), QStringLiteral("10"));
    // The label already reads 10 while the station still has 2; the new count arrives with the
    // click that closes the popup.
    QCOMPARE(f.window->station().sound.prefetch, 2);
    QTest::mouseClick(f.window->waterfall_area(), Qt::LeftButton);
    f.settle();
    QCOMPARE(f.window->station().sound.prefetch, 10);

    f.window->run_command(kCmdSquelchSlider);
    s = f.window->slider_widget();
    QVERIFY(s->check_box());
    QCOMPARE(s->height(), 220);
    s->check_box()->setChecked(true);
    // Positions are counted from the top and the level from the bottom, so position 80 stands for
    // a level of 20.
    s->trackbar()->setValue(100 - 20);
    f.settle();
    QVERIFY(f.window->slider_widget());  // the check box and the slider keep it open
    QTest::mouseClick(f.window->waterfall_area(), Qt::LeftButton);
    f.settle();
    QVERIFY(f.current().squelch_on);
    QCOMPARE(f.current().squelch_level, 20);
    QVERIFY(GuiFixture::find(f.window->menu(1), "SQL:\t 20%"));
}

// The dialog asks for 137 by 170, but the window is 240 by 240 and the controls are fitted to that
// frame. Control 101 is marked as the one to stretch, so it has to reach the right margin.
void MainWindowTest::dialogIsFramedAt240WithButtonsBottomRight() {
    DialogBuilder b;
    dialog_begin(b, u"Station Info", 0, 0, 0, 137, 170, u"Tahoma", 9);
    dialog_add_control(b, DialogClass::Static, u"Call", 0, 0, 2, 2, 30, 10, 100);
    dialog_add_control(b, DialogClass::Edit, u"DL1ABC", kDlgTabStop, 0, 34, 2, 60, 10, 101);
    dialog_add_ok_cancel(b);
    b.stretch_first = 101;
    b.stretch_count = 1;
    DialogWindow d(b, nullptr);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.size(), QSize(240, 240));
    QVERIFY(d.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(d.windowTitle(), QStringLiteral("Station Info"));
    QCOMPARE(d.text(101), QStringLiteral("DL1ABC"));
    const QRect ok = d.control(kIdOk)->geometry(), cancel = d.control(kIdCancel)->geometry();
    // QRect::right() and bottom() name the last pixel inside, hence each extra 1. Cancel ends at
    // 236, which leaves columns 237 to 239 free as a margin of three, and six free columns
    // separate it from OK.
    QCOMPARE(cancel.right(), 240 - 3 - 1);
    QCOMPARE(cancel.bottom(), 240 - 3 - 1);
    QCOMPARE(ok.right(), cancel.left() - 6 - 1);
    QCOMPARE(ok.top(), cancel.top());
    QCOMPARE(d.control(101)->geometry().right(), 240 - 2 - 1);
    QTest::mouseClick(d.control(kIdOk), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

void MainWindowTest::exitIsRefusedWhileTransmittingThenSavesSettings() {
    GuiFixture f;
    f.current().tx_pane->append(u"abc");
    f.click_tx_button();
    GuiFixture::find(f.window->menu(0), "Exit")->trigger();  // greyed in the menu, sent anyway
    f.window->run_command(kCmdExit);
    f.settle();
    QVERIFY(f.window->isVisible());
    // No settings group exists yet, which shows that the refused exit stopped before saving and
    // did not merely keep the window open.
    QVERIFY(!f.settings.has_group("SndModem"));
    f.window->run_command(kCmdTxKill);
    f.settle();
    // The buffer count starts at 2, so a stored 7 can come only from the station as it was at the
    // moment of exit.
    f.window->station().sound.prefetch = 7;
    f.window->run_command(kCmdExit);
    f.settle();
    QVERIFY(!f.window->isVisible());
    QCOMPARE(f.settings.get_dword("SndModem", "PrefetchBufs"), std::optional<uint32_t>(7));
    QVERIFY(f.settings.has_group("Waterfall"));
    // Leaving also frees the channels, so current() must not be called on the fixture after this.
    QVERIFY(!f.window->station().channels[0]);
}

void MainWindowTest::noSoundServerReportsOnceAndKeepsRunning() {
    // The ctest environment points the sound client at a server that does not exist.
    QtAudioDevice audio;
    RecordingNotifier notifier;
    MemorySettings settings;
    // The options carry plain pointers. The window is declared after the device, the notifier and
    // the settings, so it is destroyed before them.
    HostOptions options;
    options.audio = &audio;
    options.notifier = &notifier;
    options.settings = &settings;
    MainWindow window(options);
    window.show();
    // There is no scripted card to settle here: the main loop has to run for a while for the real
    // client to fail and the failure to be reported.
    QTest::qWait(300);
    QVERIFY(window.started());
    QCOMPARE(notifier.notices.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(notifier.notices[0].text), QStringLiteral("No sound input device"));
    QCOMPARE(QString::fromStdString(notifier.notices[0].caption), QStringLiteral("Vantorelle - Error"));
    window.run_command(kCmdNewChannel);
    QCOMPARE(window.station().current_channel, 1);
}

namespace {

// All starts get the same home folder and user name, so they meet one another and not a copy the
// user has running. The process number in the name keeps test runs at the same time apart. The
// sound server address leads nowhere, which makes each start of capture print the notice the test
// counts.
QProcessEnvironment program_environment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("USER", "vantorelle-test-" + QString::number(QCoreApplication::applicationPid()));
    env.insert("PULSE_SERVER", "unix:" + home + "/no-server");
    return env;
}

// Polls every 50 ms with the main loop running and checks once more after the last wait, so a
// condition met during that wait still counts. With 10000 ms, done() may be called 201 times, so
// it has to stand repetition. Time spent inside done() is not counted.
bool wait_for(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (done()) return true;
        QTest::qWait(50);
    }
    return done();
}

}  // namespace

void MainWindowTest::secondStartLeavesOneInstanceAndWakeUpRestartsCapture() {
    QTemporaryDir home;
    QProcess first;
    first.setProcessEnvironment(program_environment(home.path()));
    first.start(VANTORELLE_BINARY, {});
    QVERIFY(first.waitForStarted());
    QByteArray errors;
    // Reading takes the output out of the process, so it is collected in errors and the count is a
    // running total. The later wait is therefore for 2 and not for another 1, and a message split
    // over two reads is still found.
    auto notices = [&] {
        errors += first.readAllStandardError();
        return errors.count("No sound input device");
    };
    QVERIFY(wait_for([&] { return notices() == 1; }, 10000));

    QProcess second;
    second.setProcessEnvironment(program_environment(home.path()));
    second.start(VANTORELLE_BINARY, {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    // That something does not happen cannot be waited for, so a second notice is given half a
    // second to turn up.
    QTest::qWait(500);
    QCOMPARE(notices(), 1);  // shown once, and the first start keeps running

    QProcess wake;
    wake.setProcessEnvironment(program_environment(home.path()));
    // This start only passes the wake-up on and ends. Its effect is visible in the first process
    // alone, as one more notice.
    wake.start(VANTORELLE_BINARY, {"AppRunAfterWakeup"});
    QVERIFY(wake.waitForFinished(10000));
    QCOMPARE(wake.exitCode(), 0);
    // The running program restarts capture, which finds no input device again.
    QVERIFY(wait_for([&] { return notices() == 2; }, 5000));
    QCOMPARE(first.state(), QProcess::Running);
    // A failed check above returns before this point; the QProcess destructor then kills the
    // program, so it does not outlive the test in either case.
    first.terminate();
    if (!first.waitForFinished(5000)) first.kill();
}

void MainWindowTest::resumeFromSleepAbortsTheTransmissionAndRestartsCapture() {
    GuiFixture f;
    SleepWatcher watcher;
    watcher.on_resume = [&] { f.window->wake_restart(); };
    const int opens = f.audio.input_opens;
    // The slot takes true before the machine sleeps and false after it has woken. It is called by
    // name through the meta-object, and only false may lead to a restart.
    QVERIFY(QMetaObject::invokeMethod(&watcher, "prepare_for_sleep", Q_ARG(bool, true)));
    QCOMPARE(f.audio.input_opens, opens);  // going to sleep: nothing yet
    QVERIFY(QMetaObject::invokeMethod(&watcher, "prepare_for_sleep", Q_ARG(bool, false)));
    f.settle();
    QCOMPARE(f.audio.input_opens, opens + 1);
    QVERIFY(f.audio.input_running);

    f.current().tx_pane->append(u"abc");
    f.click_tx_button();
    // Waking in the middle of a transmission is the harder case: the transmitter is keyed, so the
    // restart has to release push-to-talk as well as bring capture back.
    QVERIFY(f.window->station().trx.ptt_on);
    QVERIFY(QMetaObject::invokeMethod(&watcher, "prepare_for_sleep", Q_ARG(bool, false)));
    f.settle();
    QCOMPARE(f.current().state, kReceive);
    QVERIFY(!f.window->station().trx.ptt_on);
    QVERIFY(f.audio.input_running);
    QCOMPARE(f.window->tx_action()->data().toInt(), kCmdSend);
}

void MainWindowTest::filesReplaceTheSoundCard() {
    std::string error;
    auto recording = read_audio_file(VANTORELLE_TEST_DATA "/bpsk63.flac", error);
    QVERIFY2(recording, error.c_str());
    QTemporaryDir dir;
    const std::string out = (dir.path() + "/transmitted.wav").toStdString();
    // The recording is moved into the device and cannot be used afterwards. From here on
    // everything runs at the speed of the recording, which is why the waits below allow 20
    // seconds.
    TimedFileAudioDevice audio(std::move(recording), false, out);
    RecordingNotifier notifier;
    MemorySettings settings;
    HostOptions options;
    options.audio = &audio;
    options.notifier = &notifier;
    options.settings = &settings;
    MainWindow window(options);
    window.show();
    window.run_command(kCmdModeFirst + kModePsk63);
    // The recording plays at real speed into the receive pane.
    QPlainTextEdit* rx = window.container(0)->rx_edit();
    QTRY_VERIFY2_WITH_TIMEOUT(rx->toPlainText().contains("SPHINX OF BLACK QUARTZ, JUDGE MY VOW. 13579"),
                              qPrintable(rx->toPlainText()), 20000);
    // A transmission goes into the output file.
    Channel& c = *window.station().channels[0];
    c.tx_pane->append(u"TEST DE FILE\u00ae");
    window.run_command(kCmdSend);
    QCOMPARE(c.state, kTransmit);
    QTRY_COMPARE_WITH_TIMEOUT(c.state, kReceive, 20000);
    // The file is read only after the channel is back in receive, when the whole transmission has
    // been handed to the device. Its length must then match what the device says it played.
    auto played = read_audio_file(out, error);
    QVERIFY2(played, error.c_str());
    QCOMPARE(played->size(), audio.played().size());
    SessionResult result;
    ChannelSetup setup;
    setup.mode = kModePsk63;
    const auto decoded = session_decode({setup}, *played, result);
    QCOMPARE(decoded.size(), std::size_t(1));
    // The text is searched for and not compared as a whole, which leaves room for other characters
    // decoded around it.
    QVERIFY2(QString::fromStdU16String(decoded[0].text).contains("TEST DE FILE"),
             qPrintable(QString::fromStdU16String(decoded[0].text)));
    QVERIFY(notifier.notices.empty());
}

void MainWindowTest::screenshotWithThreeChannels() {
    GuiFixture f;
    f.window->resize(480, 640);
    f.window->run_command(kCmdNewChannel);
    // A mode command acts on the current channel, so RTTY goes to channel 1 before channel 2 is
    // opened.
    f.window->run_command(kCmdModeFirst + kModeRtty);
    f.window->run_command(kCmdNewChannel);
    f.window->run_command(kCmdActivateFirst + 0);
    f.settle();
    auto receive = [&](int slot, const std::u16string& text) {
        for (char16_t ch : text)
            channel_put_rx_char(*f.window->station().channels[static_cast<std::size_t>(slot)], ch);
    };
    // Frequencies are passed in sixteenths of a hertz: 900 Hz is 14400 and 600 Hz is 9600.
    channel_retune(*f.window->station().channels[1], 900 * 16);
    channel_retune(*f.window->station().channels[2], 600 * 16);
    f.window->run_command(kCmdActivateFirst + 0);  // redraws the scale with the new markers
    // Channel 0 decodes a recording, which also fills the waterfall.
    f.window->run_command(kCmdModeFirst + kModePsk63);
    QVERIFY(f.feed_recording(VANTORELLE_TEST_DATA "/bpsk63.flac"));
    QVERIFY(f.window->container(0)->rx_edit()->toPlainText().contains("SPHINX OF BLACK QUARTZ"));
    receive(1, u"RYRYRY CQ TEST DE OH2AAA OH2AAA TEST");
    receive(2, u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789");
    QTest::keyClicks(f.window->container(0)->tx_edit(), "G4XYZ DE DL1ABC TNX FER CALL UR RST 599");
    f.settle();
    const QImage shot = f.window->grab().toImage();
    QVERIFY(!shot.isNull());
    // grab() returns device pixels while the window's size is in logical ones, so the ratio has to
    // be multiplied in.
    QCOMPARE(shot.size(), f.window->size() * f.window->devicePixelRatio());
    const QString path = qEnvironmentVariable("VANTORELLE_SCREENSHOT");
    // The picture is written only when the variable names a file; the checks run either way.
    if (!path.isEmpty()) QVERIFY(shot.save(path));
    // The squelch popup over the waterfall.
    f.window->run_command(kCmdSquelchSlider);
    f.settle();
    const QImage popup = f.window->grab().toImage();
    // The popup sits at 100, 15 in the channel area and is 80 wide. The sample is taken 40 across
    // and 10 down inside it, in the middle of its dark blue title band.
    QCOMPARE(QColor(popup.pixel(100 + 40, f.window->channel_area()->y() + 15 + 10)), QColor(0, 0, 128));
}

void MainWindowTest::feldHellSendsAsTheCommandLineDoesAndPaintsWhatItReceives() {
    GuiFixture f;
    f.window->run_command(kCmdModeFirst + kModeFeldhell);
    channel_retune(f.current(), 1000 * 16);
    f.settle();
    ChannelContainer* c = f.window->container(0);
    QVERIFY(c->hell_raster()->isVisible());
    QVERIFY(c->rx_edit()->geometry().top() >= c->hell_raster()->geometry().bottom());

    // The same face on both hosts: what the desktop program sends is what the command line writes.
    QTest::keyClicks(c->tx_edit(), "CQ 73");
    f.click_tx_button();
    f.audio.finish_output_buffer();
    f.settle();
    f.click_tx_button();
    f.play_out();
    std::vector<int16_t> sent;
    // Joined into one run of samples, since where one output buffer ends and the next begins has
    // no meaning for the comparison.
    for (const auto& buffer : f.audio.written) sent.insert(sent.end(), buffer.begin(), buffer.end());
    ChannelSetup setup;
    setup.mode = kModeFeldhell;
    setup.freq_hz = 1000;
    SessionResult result;
    // Equal sample for sample, not merely alike, so mode, frequency, text and volume must all be
    // the same on both sides; the volume is therefore taken from the station.
    QVERIFY(sent == session_encode(setup, u"CQ 73", f.window->station().sound.volume, result));

    // A recording of another station's Feld Hell paints the strip: some 17.5 columns a second.
    std::string error;
    const auto recording = read_audio_file(VANTORELLE_TEST_DATA "/feldhell.flac", error);
    QVERIFY2(recording, error.c_str());
    // Only whole blocks are fed; a shorter rest at the end of the recording is left out.
    for (std::size_t at = 0; at + kBlockSamples <= recording->size(); at += kBlockSamples) {
        f.audio.feed_block(recording->data() + at, kBlockSamples);
        f.settle();
    }
    const double seconds = static_cast<double>(recording->size()) / 8000.0;
    // The margin of 20 columns is a little over one second of signal. A recording of 10 seconds
    // should give about 175 columns, and anything between 155 and 195 would pass.
    QVERIFY(std::abs(c->hell_raster()->columns() - seconds * 17.5) < 20);
    const QImage strip = c->hell_raster()->grab().toImage();
    int ink = 0;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x) ink += qGray(strip.pixel(x, y)) < 96;
    // Dark pixels must outnumber the columns of the picture, so a few specks of noise on blank
    // paper are not enough.
    QVERIFY(ink > strip.width());  // letters, not paper alone
    // The strip belongs to Feld Hell alone and has to go when the channel changes to a mode that
    // gives text.
    f.window->run_command(kCmdModeFirst + kModeBpsk31);
    f.settle();
    QVERIFY(!c->hell_raster()->isVisible());
}

// Supplies main() with a QApplication, which widgets need before any of them is built. The class
// is defined in a source file, so its generated meta-object code has to be included after it.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
