// The desktop program: one instance per user, the main window on the sound card (or on files with
// --input-file / --output-file), restarting its sound devices after the system resumes.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/audio_file.h"
#include "qt/main_window.h"
#include "qt/single_instance.h"
#include "qt/sleep_watcher.h"
#include "qt/timed_file_audio_device.h"

using namespace vantorelle;

namespace {

// The positional argument by which a second start asks the running program to restart its sound
// devices.
constexpr const char* kWakeUp = "AppRunAfterWakeup";

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantorelle"));
    QApplication::setOrganizationName(QStringLiteral("Quorel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Multimode HF digital-teletype terminal"));
    parser.addHelpOption();
    const QCommandLineOption input_option(
        QStringLiteral("input-file"),
        QStringLiteral("Receive from a recording played at real speed instead of the sound card."),
        QStringLiteral("FILE"));
    const QCommandLineOption loop_option(QStringLiteral("loop"),
                                         QStringLiteral("Play the recording again and again."));
    const QCommandLineOption output_option(
        QStringLiteral("output-file"),
        QStringLiteral("Transmit into an 8000 Hz WAV file instead of the sound card."),
        QStringLiteral("FILE"));
    parser.addOption(input_option);
    parser.addOption(loop_option);
    parser.addOption(output_option);
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("AppRunAfterWakeup: restart the sound devices of the running program."));
    // Ends the process itself on --help or an unknown option, so nothing below runs in those
    // cases.
    parser.process(app);
    // Only positional arguments are passed on; the file options of a second start do not reach the
    // running program.
    const QString command_line = parser.positionalArguments().join(QLatin1Char(' '));

    SingleInstance instance;
    if (instance.hand_over(command_line)) return 0;
    // Two starts at the same moment can both find nobody to hand over to. The one that then fails
    // to listen tries again, as the other may be listening by now.
    if (!instance.listen() && instance.hand_over(command_line)) return 0;

    // Declared before the window, which gets only a raw pointer to it, so that it is destroyed
    // after the window. It stays null when neither file option is given.
    std::unique_ptr<TimedFileAudioDevice> file_audio;
    if (parser.isSet(input_option) || parser.isSet(output_option)) {
        // Stays without a value when only --output-file is given, which is different from a
        // recording that could not be read: that ends the program with exit code 1 before a window
        // appears.
        std::optional<std::vector<int16_t>> recording;
        if (parser.isSet(input_option)) {
            std::string error;
            recording = read_audio_file(parser.value(input_option).toStdString(), error);
            if (!recording) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        }
        file_audio = std::make_unique<TimedFileAudioDevice>(std::move(recording), parser.isSet(loop_option),
                                                            parser.value(output_option).toStdString());
    }

    HostOptions options;
    options.audio = file_audio.get();
    MainWindow window(options);
    if (!window.started()) return 0;

    instance.on_command_line = [&window](const QString& line) {
        // Only this exact line restarts the sound devices; whatever else arrives, as from an
        // ordinary second start, brings the existing window to the front.
        if (line == QLatin1String(kWakeUp)) {
            window.wake_restart();
            return;
        }
        window.show();
        window.raise();
        window.activateWindow();
    };
    // Declared after the window and so destroyed before it, which keeps the reference in its
    // callback valid for as long as the watcher exists.
    SleepWatcher sleep;
    sleep.on_resume = [&window] { window.wake_restart(); };

    window.show();
    return app.exec();
}
