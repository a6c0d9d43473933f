/*
 * Builds the window in a fixed order (ports, plain widgets, station, then whatever reads the
 * station) and afterwards carries traffic both ways. Operator actions become command numbers that
 * post_command queues and run_command hands to the station. The station answers through the
 * ShellEvents and ShellHost overrides, which redraw the menus, the transmit button or the layout
 * from its present state. Two flags guard these paths: started_ turns true once the station runs,
 * and closed_ once a close has been accepted, after which timers, queued commands and layout do
 * nothing.
 */
#include "qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

#include "channel/channel.h"
#include "qt/channel_panes.h"
#include "qt/device_info_window.h"
#include "qt/dialog_renderer.h"
#include "qt/keypad_window.h"
#include "qt/menu_renderer.h"
#include "qt/qso_window.h"
#include "qt/message_box_notifier.h"
#include "qt/qt_audio_device.h"
#include "qt/qt_clock.h"
#include "qt/qt_files.h"
#include "qt/qt_process_launcher.h"
#include "qt/hell_raster_widget.h"
#include "qt/qt_serial_line.h"
#include "rig/hamlib_rig.h"
#include "qt/qt_settings_store.h"
#include "qt/qt_text.h"
#include "qt/qt_timer.h"
#include "qt/slider_widget.h"
#include "qt/status_bar.h"
#include "qt/sound_card_settings.h"
#include "qt/macro_window.h"
#include "qt/stninfo_window.h"
#include "qt/trx_setup_window.h"
#include "qt/tx_icons.h"
#include "qt/waterfall_widget.h"
#include "tools/app_paths.h"
#include "tools/macros.h"
#include "model/commands.h"
#include "ui/autosend.h"
#include "ui/main_layout.h"
#include "ui/menus.h"
#include "ui/session.h"

namespace vantorelle {
namespace {

constexpr int kDefaultWidth = 480;
constexpr int kDefaultHeight = 640;

}  // namespace

// Each port is either the caller's object or one made here and kept in an own_ member. The station
// gets plain pointers in both cases, so a caller's objects must outlive the window.
MainWindow::MainWindow(const HostOptions& options) {
    setWindowTitle(QStringLiteral("Vantorelle"));
    setObjectName(QStringLiteral("VANTORELLE"));

    // Settings are resolved first because the audio device made below reads its card names from
    // them.
    settings_ = options.settings;
    if (!settings_) {
        own_settings_ = std::make_unique<QtSettingsStore>();
        settings_ = own_settings_.get();
    }
    Notifier* notifier = options.notifier;
    if (!notifier) {
        own_notifier_ = std::make_unique<MessageBoxNotifier>(this);
        notifier = own_notifier_.get();
    }
    // own_audio_ stays null when the caller supplies a device. Later code uses that as the test
    // for whether a sound card can be chosen at all.
    AudioDevice* audio = options.audio;
    if (!audio) {
        const SoundCardChoice card = sound_card_load(*settings_);
        own_audio_ = std::make_unique<QtAudioDevice>(card.input, card.output);
        audio = own_audio_.get();
    }
    files_ = std::make_unique<QtFiles>();
    launcher_ = std::make_unique<QtProcessLauncher>();
    SerialLine* serial = options.serial;
    if (!serial) {
        own_serial_ = std::make_unique<QtSerialLine>();
        serial = own_serial_.get();
    }
    Rig* rig = options.rig;
    if (!rig) {
        own_rig_ = std::make_unique<HamlibRig>();
        rig = own_rig_.get();
    }
    // The timer object lives until the window is destroyed, so it can still fire after the close
    // sequence; the flag keeps it away from a closed station.
    repeat_timer_ = std::make_unique<QtTimer>([this] {
        if (!closed_) ui_on_timer(station_);
    });

    // The command bar: four menus and the transmit button.
    static constexpr const char* kTitles[] = {"Tools", "Channels", "Macros", "CAT"};
    // The position in this list is the index that render() uses both for menus_ and for the core's
    // menu models, so the order of the titles must match the model.
    for (std::size_t i = 0; i < menus_.size(); ++i) {
        menus_[i] = menuBar()->addMenu(QString::fromLatin1(kTitles[i]));
        menus_[i]->setObjectName(QString::fromLatin1(kTitles[i]));
    }
    tool_bar_ = addToolBar(QStringLiteral("Command bar"));
    tool_bar_->setObjectName(QStringLiteral("command_bar"));
    tool_bar_->setMovable(false);
    tool_bar_->setIconSize(QSize(16, 16));
    tool_bar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tx_action_ = tool_bar_->addAction(QString());
    tx_action_->setObjectName(QStringLiteral("tx_button"));
    // The command is read at the moment of the click, since update_tx_button stores a new one
    // whenever the transmit state changes.
    connect(tx_action_, &QAction::triggered, this, [this] { post_command(tx_action_->data().toInt()); });

    central_ = new QWidget(this);
    central_->setObjectName(QStringLiteral("channel_area"));
    central_->setAutoFillBackground(true);
    QPalette pal = central_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    central_->setPalette(pal);
    setCentralWidget(central_);
    // Layout follows the size of this area and not that of the whole window, so its own resize
    // events are the ones to watch.
    central_->installEventFilter(this);

    // A plain dark placeholder, so that waterfall_ points to a widget even when the station fails
    // to start and the real one is never built.
    waterfall_ = new QWidget(central_);
    waterfall_->setObjectName(QStringLiteral("waterfall"));
    waterfall_->setAutoFillBackground(true);
    QPalette wpal = waterfall_->palette();
    wpal.setColor(QPalette::Window, QColor(0, 0, 48));
    waterfall_->setPalette(wpal);

    panes_ = std::make_unique<QtPaneHost>(central_, this);
    hell_raster_ = std::make_unique<QtHellRaster>(station_);
    // The host is set before station_init so that it is in place for whatever the station asks of
    // the window while starting.
    station_.ui.host = this;

    // The adapters behind these pointers are members declared ahead of station_, so they are
    // destroyed after it and the pointers stay valid during its teardown.
    StationPorts ports;
    ports.audio = audio;
    ports.notifier = notifier;
    ports.settings = settings_;
    ports.repeat_timer = repeat_timer_.get();
    ports.panes = panes_.get();
    ports.shell = this;
    ports.serial = serial;
    ports.rig = rig;
    ports.files = files_.get();
    ports.launcher = launcher_.get();
    // No glyph source: Feld Hell draws with the core's face, as the command-line program does.
    ports.hell_raster = hell_raster_.get();
    ports.clock = &qt_system_clock();
    resize(kDefaultWidth, kDefaultHeight);
    station_.capture_turn = &autosend_turn();
    // On failure the constructor ends early: started() stays false, the menus are empty, and
    // status_ and rig_poll_ remain null.
    if (!station_init(station_, ports)) return;
    store_install_location(*settings_, QCoreApplication::applicationFilePath().toStdU16String());
    auto* waterfall = new WaterfallWidget(station_, central_);
    connect(waterfall, &WaterfallWidget::commandRequested, this,
            [this](int command) { post_command(command); });
    // The popup runs its own event loop, so the choice is only noted while it is open and posted
    // once it has closed. Zero means it was dismissed without a choice.
    connect(waterfall, &WaterfallWidget::channelPopupRequested, this, [this](int channel, const QPoint& at) {
        QMenu popup(this);
        int chosen = 0;
        render_menu(popup, build_channel_popup_menu(channel).items,
                    [&chosen](int command) { chosen = command; });
        popup.exec(at);
        if (chosen) post_command(chosen);
    });
    set_waterfall_widget(waterfall);
    status_ = new StationStatusBar(
        this, station_, [this](int command) { post_command(command); },
        [this]() -> long long { return own_audio_ ? own_audio_->dropped_samples() : 0; });
    setStatusBar(status_);
    // The rig's state as its adapter last learnt it: taken without waiting, a few times a second.
    rig_poll_ = new QTimer(this);
    // The status line and waterfall are redrawn only when trx_poll returns true, so an idle rig
    // costs no repainting.
    connect(rig_poll_, &QTimer::timeout, this, [this] {
        if (!closed_ && trx_poll(station_.trx)) {
            status_->refresh();
            if (waterfall_) waterfall_->update();
        }
    });
    rig_poll_->start(250);
    // The session comes back before the menus, button and layout are made, because all three are
    // computed from the restored channels and window size.
    restore_session();
    build_menus();
    update_tx_button();
    relayout();
    // Installed on the application so that key presses are seen whichever child widget has the
    // focus; eventFilter then sorts out those of other windows.
    qApp->installEventFilter(this);
    // Starting comes last, when the widgets that station events may touch exist. started_ follows
    // it, so key presses, activation and wake-ups have no effect before this point.
    station_start(station_);
    started_ = true;
}

// With no stored window the default size set in the constructor stays, and the system chooses the
// position.
void MainWindow::restore_session() {
    session_restore_channels(station_, *settings_);
    if (const auto w = session_stored_window(*settings_)) {
        resize(w->width, w->height);
        move(w->x, w->y);
    }
}

void MainWindow::save_session() {
    // The position includes the window frame and the size excludes it. move() and resize() count
    // the same way, so the window returns to its place without drifting by the frame's width at
    // each run.
    const QRect frame = geometry();
    session_save(station_, SessionWindow{pos().x(), pos().y(), frame.width(), frame.height()}, *settings_);
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    // Cut the way back first: the station is destroyed after this body, when the window's own part
    // is already gone and must not be called.
    station_.ports.shell = nullptr;
    station_.ui.host = nullptr;
    // Left to its parent, the slider would be deleted only after the station; here it still goes
    // while its popup's owner exists.
    if (slider_) delete slider_;
    delete waterfall_;  // it watches the station's waterfall record, which goes before the children
    waterfall_ = nullptr;
    if (!closed_) {
        // Torn down without the close sequence (the window was never shown or the program is ending
        // abnormally): release the devices, keep the stored settings as they were.
        sound_destroy(station_.sound);
    }
}

ChannelContainer* MainWindow::container(int slot) const {
    // A slot out of range and a slot without a channel both give null, so callers need a single
    // check.
    if (slot < 0 || slot >= kChannelSlots) return nullptr;
    const auto& channel = station_.channels[static_cast<std::size_t>(slot)];
    return channel ? QtPaneHost::container_of(*channel) : nullptr;
}

SliderWidget* MainWindow::slider_widget() const {
    return slider_;
}

void MainWindow::set_waterfall_widget(QWidget* widget) {
    // The window takes ownership through the parent. The widget in place is deleted before the
    // pointer moves on, so the new one must be a different object.
    if (!widget) return;
    widget->setParent(central_);
    widget->setObjectName(QStringLiteral("waterfall"));
    delete waterfall_;
    waterfall_ = widget;
    waterfall_->show();
    relayout();
}

void MainWindow::run_command(int command) {
    // A command queued before the close may be delivered after it and is dropped here.
    if (closed_) return;
    ui_on_command(station_, command);
}

void MainWindow::wake_restart() {
    if (closed_ || !started_) return;
    channel_wake_restart(station_);
}

// ---- menus and the button ----

void MainWindow::render(int index) {
    // The models of all the menus are built from the present state and one is picked, so index
    // must be 0 to 3. The flag tells the core whether the window has its own audio device.
    const CommandBar bar = build_command_bar(station_, own_audio_ != nullptr);
    render_menu(*menus_[static_cast<std::size_t>(index)], bar.menus[static_cast<std::size_t>(index)].items,
                [this](int command) { post_command(command); });
}

void MainWindow::build_menus() {
    for (int i = 0; i < 4; ++i) render(i);
}

void MainWindow::update_tx_button() {
    // Picture, text, command and enabled state come from one lookup, so the button can't show one
    // action and carry out another.
    const TxButton button = tx_button_for_state(station_.indicator.state);
    tx_action_->setIcon(tx_icon(button.image));
    tx_action_->setText(tx_button_text(button.image));
    tx_action_->setToolTip(tx_button_text(button.image));
    tx_action_->setData(button.command);
    tx_action_->setEnabled(button.enabled);
}

void MainWindow::tx_state_changed(int) {
    // The state passed in is ignored; the button and the menus read the station again, so what
    // they show is current even when several changes follow closely.
    update_tx_button();
    build_menus();
}

void MainWindow::channels_menu_changed() {
    render(1);
    relayout();  // a mode change may show or hide a channel's Feld Hell strip
}

void MainWindow::waterfall_menu_changed() {
    render(0);
}

void MainWindow::menus_changed() {
    render(2);
    render(3);
}

void MainWindow::waterfall_scale_changed() {
    waterfall_->update();
}

// ---- layout ----

void MainWindow::layout_changed() {
    relayout();
}

void MainWindow::relayout() {
    // Resize events can arrive before the waterfall exists or after the close, when there is
    // nothing to lay out.
    if (closed_ || !waterfall_) return;
    const MainLayout layout = layout_main_window(station_, central_->width(), central_->height(), 0,
                                                 ChannelContainer::summary_line_height());
    // When the core finds no valid layout, the widgets keep their last places.
    if (!layout.valid) return;
    waterfall_->setGeometry(layout.waterfall.x, layout.waterfall.y, layout.waterfall.width,
                            layout.waterfall.height);
    for (const SummaryPlacement& p : layout.summaries) {
        ChannelContainer* c = container(p.slot);
        // The layout may name a slot whose channel has no container.
        if (!c) continue;
        if (p.visible) {
            c->place(0, p.rect);
        } else {
            // A channel without room gets the same layout value as a summary line, so its record
            // doesn't keep the full layout it may have had while current.
            c->channel()->pane_layout = 0;
            c->hide();
        }
    }
    // The current channel is placed after the summaries, with layout value 2 for its full panes.
    if (ChannelContainer* c = container(layout.current_slot)) c->place(2, layout.current);
    // The slider shares its parent with the panes, so it is raised again to stay above them.
    if (slider_) slider_->raise();
}

void MainWindow::summary_char(Channel& channel, char16_t ch) {
    if (ChannelContainer* c = QtPaneHost::container_of(channel)) c->summary_char(ch);
}

// ---- commands ----

void MainWindow::post_command(int command) {
    // Queued and never run directly, because a command may rebuild the menus and so delete the
    // very action whose signal is still being handled. Using the window as context drops calls
    // that are pending when it is destroyed.
    QMetaObject::invokeMethod(
        this, [this, command] { run_command(command); }, Qt::QueuedConnection);
}

void MainWindow::request_close() {
    // Closing waits until the caller has returned, then goes through closeEvent, which can still
    // refuse.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void MainWindow::slider_opened(SliderPopup& slider) {
    // The core has already applied the setting of a popup that was still open.
    if (slider_) delete slider_;
    // The pointer is a QPointer, so it becomes null by itself when the widget is deleted
    // elsewhere.
    slider_ = new SliderWidget(central_, slider);
}

// Returns true for the commands carried out here with a dialog, and false to tell the caller that
// the command is not one of them.
bool MainWindow::feature_command(int command) {
    if (command == kCmdSoundCard) {
        choose_sound_card();
        return true;
    }
    if (command == kCmdTrxSetup) {
        run_trx_setup_dialog(station_, this);
        return true;
    }
    if (command == kCmdKeypad) {
        run_keypad_dialog(station_, this);
        return true;
    }
    if (command == kCmdStationInfo) {
        run_stninfo_dialog(station_, this);
        return true;
    }
    if (command == kCmdQso) {
        run_qso_dialog(station_, this);
        return true;
    }
    if (command == kCmdDeviceInfo) {
        run_device_info_dialog(station_, this);
        return true;
    }
    // The macro's index is its distance from the first command: kCmdMacroEditFirst + 3 edits macro
    // 3. The upper bound is exclusive, so the index stays below kMacroCount.
    if (command >= kCmdMacroEditFirst && command < kCmdMacroEditFirst + kMacroCount) {
        run_macro_edit_dialog(station_, command - kCmdMacroEditFirst, this);
        return true;
    }
    if (command == kCmdSendFile) {
        choose_and_send_file(station_, this);
        return true;
    }
    return false;
}

void MainWindow::choose_sound_card() {
    // Only a device made by the window can be told to change cards.
    if (!own_audio_) return;
    DialogBuilder b;
    dialog_begin(b, u"Sound card", 0, 0, 0, 137, 160, u"Tahoma", 8);
    dialog_add_control(b, DialogClass::Static, u"Input", 0, 0, 2, 4, 130, 10, 110);
    dialog_add_control(b, DialogClass::ComboBox, u"", kDlgTabStop | kDlgDropDownList, 0, 2, 15, 130, 14, 101);
    dialog_add_control(b, DialogClass::Static, u"Output", 0, 0, 2, 34, 130, 10, 111);
    dialog_add_control(b, DialogClass::ComboBox, u"", kDlgTabStop | kDlgDropDownList, 0, 2, 45, 130, 14, 102);
    dialog_add_ok_cancel(b);
    b.stretch_first = 101;
    b.stretch_count = 2;
    DialogWindow dialog(b, this);
    const QString default_text = QStringLiteral("System default");
    // Entry 0 is the default, so names start at 1: with cards A and B, a stored B selects 2. An
    // empty name, or one no longer listed, selects 0, and pressing OK then stores the default in
    // its place.
    auto fill = [&](int id, const QStringList& names, const QString& chosen) {
        auto* combo = static_cast<QComboBox*>(dialog.control(id));
        combo->addItem(default_text);
        combo->addItems(names);
        const int at = combo->findText(chosen);
        combo->setCurrentIndex(chosen.isEmpty() || at < 0 ? 0 : at);
    };
    const SoundCardChoice stored = sound_card_load(*settings_);
    fill(101, QtAudioDevice::input_names(), stored.input);
    fill(102, QtAudioDevice::output_names(), stored.output);
    // The dialog runs an event loop in which the main window may close, so closed_ is tested again
    // before the station is touched.
    if (dialog.exec() != QDialog::Accepted || closed_) return;
    auto chosen = [&](int id) {
        const QString t = dialog.text(id);
        // The default is stored as an empty name, which the audio device resolves to the system's
        // device each time it opens.
        return t == default_text ? QString() : t;
    };
    const QString input = chosen(101), output = chosen(102);
    sound_card_save(*settings_, {input, output});
    own_audio_->choose(input, output);
    // A running transmission is not interrupted; the names are already stored and serve the next
    // time a stream is opened.
    if (channel_is_transmitting(station_current(station_))) return;
    // choose() only records names, so capture is stopped and started again to move to the new
    // input.
    sound_stop_capture(station_.sound, true);
    sound_start_capture(station_.sound);
}

// ---- events ----

void MainWindow::closeEvent(QCloseEvent* event) {
    // A repeated close event after an accepted one must not run the close sequence twice.
    if (closed_) {
        event->accept();
        return;
    }
    // The session is saved before ui_close, while the channels are still as the operator left
    // them. During a transmission the stored session is left unchanged.
    if (!channel_is_transmitting(station_current(station_))) save_session();
    // The station may refuse; the window then stays open and closed_ stays false, so everything
    // keeps working.
    if (!ui_close(station_)) {
        event->ignore();
        return;
    }
    // Also tells the destructor that the close sequence has run and sound_destroy is not to be
    // called there.
    closed_ = true;
    if (slider_) delete slider_;
    // Writes the settings out now; a store supplied by the caller is left for the caller to flush.
    if (own_settings_) own_settings_->sync();
    event->accept();
}

// The waterfall shares the main window, so its activation rule (the keyboard goes to the current
// channel's transmit pane) runs when the main window becomes active.
void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // This event comes on losing activation as well as on gaining it, hence the isActiveWindow
    // test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && started_ && !closed_)
        waterfall_activate(station_.channels, station_.current_channel);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == central_ && event->type() == QEvent::Resize) {
        relayout();
        // Not consumed: the area still has to handle its own resize.
        return false;
    }
    if (event->type() == QEvent::KeyPress && !closed_ && started_) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Qt offers a key press to the native window object before the widget; the failed cast
        // skips that first pass. Dialogs and message boxes are windows of their own, so typing in
        // them never reaches the hook.
        if (!widget || widget->window() != this) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Escape is translated to the core's own code, while other keys keep Qt's numbers.
        const int code = key->key() == Qt::Key_Escape ? kKeyEscape : key->key();
        // True swallows the key, so the focused widget doesn't see it.
        if (key_hook(station_, code)) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace vantorelle
