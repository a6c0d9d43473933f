// The main window on fakes for the GUI tests: a scripted sound card whose events the test delivers,
// recorded messages and in-memory settings.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QToolBar>
#include <memory>

#include "cli/audio_file.h"
#include "cli/memory_host.h"
#include "fakes/fake_audio_device.h"
#include "qt/channel_panes.h"
#include "qt/main_window.h"

namespace vantorelle {

struct GuiFixture {
    GuiFixture() {
        HostOptions options;
        options.audio = &audio;
        options.notifier = &notifier;
        options.settings = &settings;
        window = std::make_unique<MainWindow>(options);
        window->resize(480, 640);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowExposed(window.get());
        settle();
    }
    // Runs the main loop and the sound card until nothing is pending.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            audio.deliver_all();
        }
    }
    // Lets everything queued on the sound card play.
    void play_out() {
        settle();
        audio.play_out();
        settle();
    }
    // Plays a recording into capture block by block, the window handling each; false when unreadable.
    bool feed_recording(const std::string& path) {
        std::string error;
        const auto recording = read_audio_file(path, error);
        if (!recording) return false;
        for (std::size_t at = 0; at + kBlockSamples <= recording->size(); at += kBlockSamples) {
            audio.feed_block(recording->data() + at, kBlockSamples);
            settle();
        }
        return true;
    }
    void click_tx_button() {
        QWidget* button = window->command_bar()->widgetForAction(window->tx_action());
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // The texts of a menu's items; separators as "-", greyed items with a trailing " g".
    static QStringList texts(const QMenu* menu) {
        QStringList out;
        for (const QAction* a : menu->actions()) {
            QString t = a->isSeparator() ? QStringLiteral("-") : a->text();
            if (!a->isSeparator() && !a->isEnabled()) t += QStringLiteral(" g");
            out << t;
        }
        return out;
    }
    static QAction* find(const QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    Channel& current() {
        return *window->station().channels[static_cast<std::size_t>(window->station().current_channel)];
    }

    FakeAudioDevice audio;
    RecordingNotifier notifier;
    MemorySettings settings;
    std::unique_ptr<MainWindow> window;
};

}  // namespace vantorelle
