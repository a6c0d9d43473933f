// The desktop program's main window: the command bar (menu bar with Tools, Channels, Macros, CAT and
// a tool bar with the one transmit button) rendered from the core's menu models, the waterfall area
// across the top third and the channel containers below, all laid out by the core's layout. It owns
// the station and the adapters of its ports, and runs every command through the one handler.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>

#include "platform/shell_events.h"
#include "station/station.h"
#include "ui/command_handler.h"

class QAction;
class QMenu;
class QToolBar;
class QTimer;

namespace vantorelle {

class AudioDevice;
class ChannelContainer;
class MessageBoxNotifier;
class Notifier;
class QtAudioDevice;
class QtFiles;
class QtHellRaster;
class QtProcessLauncher;
class QtPaneHost;
class QtSerialLine;
class HamlibRig;
class Rig;
class QtSettingsStore;
class QtTimer;
class SerialLine;
class SettingsStore;
class SliderWidget;
class StationStatusBar;

// Ports a caller may supply; what is left empty the window makes itself (sound card chosen in the
// settings, message boxes, the user's settings file).
struct HostOptions {
    AudioDevice* audio = nullptr;
    Notifier* notifier = nullptr;
    SettingsStore* settings = nullptr;
    SerialLine* serial = nullptr;
    Rig* rig = nullptr;
};

class MainWindow : public QMainWindow, public ShellEvents, public ShellHost {
  public:
    explicit MainWindow(const HostOptions& options = {});
    ~MainWindow() override;

    bool started() const { return started_; }
    Station& station() { return station_; }
    UiShell& shell() { return station_.ui; }
    QMenu* menu(int index) const { return menus_[static_cast<std::size_t>(index)]; }  // 0 Tools .. 3 CAT
    QAction* tx_action() const { return tx_action_; }
    QToolBar* command_bar() const { return tool_bar_; }
    QWidget* waterfall_area() const { return waterfall_; }
    QWidget* channel_area() const { return central_; }
    ChannelContainer* container(int slot) const;
    SliderWidget* slider_widget() const;
    StationStatusBar* status_line() const { return status_; }

    // Runs one command now (posted commands come here from the main loop).
    void run_command(int command);
    // The system resumed from sleep, or a wake-up start handed over: restart the sound devices.
    void wake_restart();
    // The desktop program's waterfall widget takes the place of the placeholder.
    void set_waterfall_widget(QWidget* widget);

    // ShellEvents
    void tx_state_changed(int state) override;
    void channels_menu_changed() override;
    void waterfall_scale_changed() override;
    void layout_changed() override;
    void summary_char(Channel& channel, char16_t ch) override;

    // ShellHost
    void post_command(int command) override;
    void request_close() override;
    void slider_opened(SliderPopup& slider) override;
    void waterfall_menu_changed() override;
    void menus_changed() override;
    bool feature_command(int command) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_menus();
    void render(int index);
    void update_tx_button();
    void relayout();
    void choose_sound_card();
    void restore_session();
    void save_session();

    std::unique_ptr<QtSettingsStore> own_settings_;
    std::unique_ptr<MessageBoxNotifier> own_notifier_;
    std::unique_ptr<QtAudioDevice> own_audio_;
    std::unique_ptr<QtSerialLine> own_serial_;
    std::unique_ptr<HamlibRig> own_rig_;  // outlives the station, which may still release it
    QTimer* rig_poll_ = nullptr;
    std::unique_ptr<QtTimer> repeat_timer_;
    std::unique_ptr<QtFiles> files_;
    std::unique_ptr<QtProcessLauncher> launcher_;
    std::unique_ptr<QtPaneHost> panes_;
    std::unique_ptr<QtHellRaster> hell_raster_;
    SettingsStore* settings_ = nullptr;

    QWidget* central_ = nullptr;
    QWidget* waterfall_ = nullptr;
    std::array<QMenu*, 4> menus_{};
    QToolBar* tool_bar_ = nullptr;
    QAction* tx_action_ = nullptr;
    QPointer<SliderWidget> slider_;
    StationStatusBar* status_ = nullptr;

    Station station_;  // last: torn down first, while the panes' host still exists
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace vantorelle
