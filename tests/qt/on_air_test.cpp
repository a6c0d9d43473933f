// The desktop program on a real sound server: a private PulseAudio in user mode with two null sinks,
// one the program transmits into (its monitor is recorded and decoded by the command-line tool), the
// other a recording is played into (its monitor, remapped as a source, is the program's input).
// Unloading the remapped source's module makes the input vanish as an unplugged card does.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <memory>

#include "channel/channel.h"
#include "cli/memory_host.h"
#include "model/commands.h"
#include "qt/channel_panes.h"
#include "qt/main_window.h"
#include "qt/qt_audio_device.h"

using namespace vantorelle;

namespace {

// The sound server for this run, started before the application connects to any.
class PulseServer {
  public:
    // Each early return leaves ready_ false, which init() turns into a skip for every test instead
    // of a failure, so a machine without PulseAudio can still run this program.
    PulseServer() {
        const QString binary = QStandardPaths::findExecutable("pulseaudio");
        if (binary.isEmpty() || !dir_.isValid()) return;
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket_ = dir_.path() + "/native";
        QFile script(dir_.path() + "/test.pa");
        if (!script.open(QIODevice::WriteOnly)) return;
        // The remapped source comes last because its master, the monitor of radio_rx, has to exist
        // when the module loads. Both sinks are mono at 8000 Hz, the same format parec is asked
        // for in the transmit test.
        script.write(QString("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                             "load-module module-null-sink sink_name=radio_tx rate=8000 channels=1\n"
                             "load-module module-null-sink sink_name=radio_rx rate=8000 channels=1\n"
                             "load-module module-remap-source master=radio_rx.monitor source_name=radio_in\n")
                         .arg(socket_)
                         .toUtf8());
        // Closing flushes the script to disk before the server process is told to read it.
        script.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Runtime and home directories both point into the temporary directory, which keeps the
        // server away from the user's own PulseAudio configuration and any instance already
        // running.
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        env.insert("HOME", dir_.path());
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        // With -n the default startup script is not read, so the modules come from the script
        // above. An idle time of -1 keeps the server alive between tests when no client is
        // connected, and --daemonize=no keeps it a direct child that the destructor can terminate.
        server_.start(binary, {"-n", "-F", script.fileName(), "--exit-idle-time=-1", "--daemonize=no",
                               "--log-target=file:" + dir_.path() + "/server.log"});
        if (!server_.waitForStarted(5000)) return;
        // A started process is not yet a listening one: the socket file is polled up to 100 times
        // at 50 ms, about 5 seconds, and its existence decides ready_.
        for (int i = 0; i < 100 && !QFile::exists(socket_); ++i) QThread::msleep(50);
        ready_ = QFile::exists(socket_);
        // Set in this process's own environment, so the application's audio and the child
        // processes pactl, parec and paplay all reach this server and not the desktop's.
        qputenv("PULSE_SERVER", ("unix:" + socket_).toUtf8());
    }
    ~PulseServer() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
    }
    bool ready() const { return ready_; }
    QString path(const QString& name) const { return dir_.path() + "/" + name; }

  private:
    // Declared before server_ and therefore destroyed after it: the directory holding the socket,
    // script and log outlives the process using them.
    QTemporaryDir dir_;
    QString socket_;
    QProcess server_;
    bool ready_ = false;
};

// Points at a local of main(), set before the tests run and valid until qExec() returns.
PulseServer* g_server = nullptr;

// Runs pactl on the test server: whether it succeeded, and what it printed.
bool pactl(const QStringList& arguments, QString* output = nullptr) {
    QProcess p;
    p.start("pactl", arguments);
    // A program that cannot be started, a timeout of 10 seconds, a crash and a nonzero exit code
    // all give false, and then output is left untouched.
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (output) *output = QString::fromUtf8(p.readAllStandardOutput());
    return true;
}

// The index of the first loaded module whose line mentions `what`.
QString module_index(const QString& what) {
    // Each line of the short list is tab-separated: index, module name, arguments. Matching the
    // whole line lets a caller search by name or by argument, so "7", "module-null-sink",
    // "sink_name=radio_tx rate=8000" gives "7" for "sink_name=radio_tx". The result is empty both
    // when pactl fails and when nothing matches.
    QString modules;
    if (!pactl({"list", "short", "modules"}, &modules)) return {};
    for (const QString& line : modules.split('\n'))
        if (line.contains(what)) return line.section('\t', 0, 0);
    return {};
}

QString notices_of(const RecordingNotifier& notifier) {
    QString all;
    for (const auto& n : notifier.notices) all += QString::fromStdString(n.text) + " | ";
    return all;
}

bool menu_has(const QMenu* menu, const QString& text) {
    // Depth-first through the submenus; the text must match exactly, so an entry with an ampersand
    // or dots needs them in the argument.
    for (const QAction* a : menu->actions()) {
        if (a->text() == text) return true;
        if (a->menu() && menu_has(a->menu(), text)) return true;
    }
    return false;
}

// The program on the test server's devices: handed a sound card, or choosing one by the names
// stored in its settings, as the Setup "Sound card" choice leaves them.
struct Desk {
    // The audio member is constructed either way, but the window is given it only when
    // from_settings is false; otherwise the names in the settings are what lead it to the devices.
    explicit Desk(bool from_settings = false) : audio("radio_in", "radio_tx") {
        HostOptions options;
        if (from_settings) {
            settings.set_text("SoundCard", "Input", u"radio_in");
            settings.set_text("SoundCard", "Output", u"radio_tx");
        } else {
            options.audio = &audio;
        }
        options.notifier = &notifier;
        options.settings = &settings;
        window = std::make_unique<MainWindow>(options);
        window->show();
    }
    Channel& current() {
        return *window->station().channels[static_cast<std::size_t>(window->station().current_channel)];
    }
    QtAudioDevice audio;
    RecordingNotifier notifier;
    MemorySettings settings;
    // Declared last so that it is destroyed first: the window was given pointers to the audio,
    // notifier and settings members above.
    std::unique_ptr<MainWindow> window;
};

}  // namespace

class OnAirTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void transmittedBpsk31IsDecodedFromTheSinksMonitor();
    void recordingPlayedIntoTheInputIsDecodedIntoTheReceivePane();
    void inputThatVanishesMidReceiveIsAnnouncedOnceAndDecodingResumesWhenItIsBack();
    void outputThatVanishesMidTransmissionEndsItAndTransmittingWorksWhenItIsBack();
};

// Qt Test calls this before each test function, and a skip here skips that function.
void OnAirTest::init() {
    if (!g_server || !g_server->ready()) QSKIP("no PulseAudio server could be started");
}

void OnAirTest::transmittedBpsk31IsDecodedFromTheSinksMonitor() {
    Desk s;
    QVERIFY(s.window->started());
    QTRY_VERIFY_WITH_TIMEOUT(s.window->station().indicator.active, 15000);  // capture has opened
    QVERIFY(s.notifier.notices.empty());

    const QString wav = g_server->path("transmitted.wav");
    QProcess parec;
    parec.start("parec", {"--device=radio_tx.monitor", "--rate=8000", "--channels=1", "--format=s16le",
                          "--file-format=wav", wav});
    QVERIFY(parec.waitForStarted());
    // Gives the recorder time to connect before the transmission starts, so the beginning of the
    // signal is not lost.
    QTest::qWait(500);

    const QString text = QStringLiteral("CQ CQ DE VANTORELLE TEST K");
    ChannelContainer* c = s.window->container(0);
    QTest::keyClicks(c->tx_edit(), text);
    // The end marker goes straight into the channel's transmit pane instead of being typed. The
    // waits below follow its effect: indicator state 1 while sending, 2 after the marker, then 0
    // once the channel is back in receive.
    s.current().tx_pane->append(std::u16string(1, kEndMarkerKeep));
    QTest::mouseClick(s.window->command_bar()->widgetForAction(s.window->tx_action()), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(s.window->station().indicator.state, 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(s.window->station().indicator.state, 2, 30000);  // the end marker was sent
    QTRY_COMPARE_WITH_TIMEOUT(s.current().state, kReceive, 10000);             // the last buffer has played
    QCOMPARE(s.window->station().indicator.state, 0);
    QVERIFY(s.window->station().sound.input_open);
    QVERIFY(c->rx_edit()->toPlainText().contains(text));  // the echo
    // Lets the tail of the audio reach the recorder before it is stopped.
    QTest::qWait(700);
    parec.terminate();
    QVERIFY(parec.waitForFinished(5000));

    QProcess cli;
    // Decoding the recording in a separate process checks the sound that reached the sink, which
    // the echo in the receive pane cannot show.
    cli.start(VANTORELLE_CLI, {"decode", "--mode", "BPSK31", wav});
    QVERIFY(cli.waitForFinished(30000));
    const QString decoded = QString::fromUtf8(cli.readAllStandardOutput());
    QVERIFY2(decoded.contains(text),
             qPrintable("decoded: " + decoded + QString::fromUtf8(cli.readAllStandardError())));
    QVERIFY(s.notifier.notices.empty());
}

void OnAirTest::recordingPlayedIntoTheInputIsDecodedIntoTheReceivePane() {
    Desk s(true);
    QVERIFY(menu_has(s.window->menu(0), "Sound card"));
    QVERIFY(s.window->started());
    QTRY_VERIFY_WITH_TIMEOUT(s.window->station().indicator.active, 15000);
    // Tuned before playback begins, because the expected text starts with the first words of the
    // sentence.
    channel_retune(s.current(), 1000 * 16);  // the recording's audio frequency
    QProcess play;
    play.start("paplay", {"--device=radio_rx", VANTORELLE_TEST_DATA "/bpsk31.flac"});
    QVERIFY(play.waitForStarted());
    const QString expected = QStringLiteral("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789");
    QPlainTextEdit* rx = s.window->container(0)->rx_edit();
    QTRY_VERIFY2_WITH_TIMEOUT(rx->toPlainText().contains(expected),
                              qPrintable("received: " + rx->toPlainText()), 40000);
    QVERIFY(play.waitForFinished(10000));
    QVERIFY(s.notifier.notices.empty());
}

void OnAirTest::inputThatVanishesMidReceiveIsAnnouncedOnceAndDecodingResumesWhenItIsBack() {
    Desk s(true);
    QVERIFY(s.window->started());
    QTRY_VERIFY_WITH_TIMEOUT(s.window->station().indicator.active, 15000);
    channel_retune(s.current(), 1000 * 16);
    const QString module = module_index("module-remap-source");
    QVERIFY(!module.isEmpty());
    QPlainTextEdit* rx = s.window->container(0)->rx_edit();

    QProcess play;
    play.start("paplay", {"--device=radio_rx", VANTORELLE_TEST_DATA "/bpsk31.flac"});
    QVERIFY(play.waitForStarted());
    // Seeing "QUICK" proves that decoding is under way, so the unload below interrupts a reception
    // and not silence.
    QTRY_VERIFY2_WITH_TIMEOUT(rx->toPlainText().contains("QUICK"),
                              qPrintable("received: " + rx->toPlainText()), 30000);
    QVERIFY(pactl({"unload-module", module}));  // mid-sentence
    QTRY_COMPARE_WITH_TIMEOUT(s.notifier.notices.size(), std::size_t{1}, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->station().sound.input_open, 15000);
    play.kill();
    // The same QProcess is started again below, which requires the first run to have ended.
    play.waitForFinished(5000);
    QTest::qWait(1500);  // gone for a while: polls and restarts must not speak again
    QCOMPARE(s.notifier.notices.size(), std::size_t{1});

    // The same source_name as in the server's script, since the stored setting identifies the
    // input by that name.
    QVERIFY(pactl({"load-module", "module-remap-source", "master=radio_rx.monitor", "source_name=radio_in"}));
    QTRY_VERIFY_WITH_TIMEOUT(s.window->station().sound.input_open, 15000);
    // Text from the interrupted first playback stays in the pane; only what follows this length
    // counts as received after the return.
    const qsizetype before = rx->toPlainText().size();
    play.start("paplay", {"--device=radio_rx", VANTORELLE_TEST_DATA "/bpsk31.flac"});
    QVERIFY(play.waitForStarted());
    const QString expected = QStringLiteral("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789");
    QTRY_VERIFY2_WITH_TIMEOUT(rx->toPlainText().mid(before).contains(expected),
                              qPrintable("received after the return: " + rx->toPlainText().mid(before)),
                              40000);
    QVERIFY(play.waitForFinished(10000));
    // Still one notice: neither the input's return nor the second reception adds another.
    QVERIFY2(s.notifier.notices.size() == 1, qPrintable(notices_of(s.notifier)));
}

void OnAirTest::outputThatVanishesMidTransmissionEndsItAndTransmittingWorksWhenItIsBack() {
    Desk s(true);
    QTRY_VERIFY_WITH_TIMEOUT(s.window->station().indicator.active, 15000);
    // Searched by argument because two null sinks are loaded and the module name alone would not
    // tell them apart.
    const QString module = module_index("sink_name=radio_tx");
    QVERIFY(!module.isEmpty());
    ChannelContainer* c = s.window->container(0);
    QTest::keyClicks(c->tx_edit(),
                     QStringLiteral("A LONG TRANSMISSION THAT THE CARD WILL NOT SEE THE END OF"));
    QTest::mouseClick(s.window->command_bar()->widgetForAction(s.window->tx_action()), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(s.window->station().indicator.state, 1, 15000);
    // Lets the transmission run for a second, so the sink disappears while sound is being played.
    QTest::qWait(1000);
    QVERIFY(pactl({"unload-module", module}));
    QTRY_COMPARE_WITH_TIMEOUT(s.current().state, kReceive, 15000);
    QCOMPARE(s.window->station().indicator.state, 0);
    // Losing the output must also release the transmitter, not just change the channel's state.
    QVERIFY(!s.window->station().trx.ptt_on);
    QVERIFY2(s.notifier.notices.size() == 1, qPrintable(notices_of(s.notifier)));

    QVERIFY(pactl({"load-module", "module-null-sink", "sink_name=radio_tx", "rate=8000", "channels=1"}));
    QTRY_VERIFY_WITH_TIMEOUT(s.window->station().sound.input_open, 15000);
    // Text left over from the cut transmission would otherwise go out ahead of the new one.
    c->tx_edit()->clear();
    // One letter and the end marker make a transmission that finishes by itself, so returning to
    // receive shows that it played to its end.
    s.current().tx_pane->append(u"K" + std::u16string(1, kEndMarkerKeep));
    QTest::mouseClick(s.window->command_bar()->widgetForAction(s.window->tx_action()), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(s.window->station().indicator.state, 1, 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(s.current().state == kReceive,  // played out on the card that came back
                              qPrintable(QString("state %1, queued %2, left to send: %3")
                                             .arg(s.current().state)
                                             .arg(s.window->station().sound.out_queued)
                                             .arg(c->tx_edit()->toPlainText())),
                              30000);
    QVERIFY2(s.notifier.notices.size() == 1, qPrintable(notices_of(s.notifier)));
}

int main(int argc, char** argv) {
    // Constructed before QApplication so that PULSE_SERVER is set before Qt's audio can connect,
    // and destroyed after it, so the server outlives the application.
    PulseServer server;
    g_server = &server;
    QApplication app(argc, argv);
    OnAirTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "on_air_test.moc"
