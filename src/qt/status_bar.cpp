/*
 * Shows the station's state in a row of fields and lets the operator change mode and receive
 * frequency from it. A timer calls refresh(), which pulls texts, rig state and input peak from the
 * station and copies them into the widgets. The clicks go the other way: a chosen mode leaves as a
 * command through the callback, while a typed frequency is written to the channel directly, and a
 * refresh() follows so the result shows at once. Clip and drop warnings are held by counters that
 * refresh() runs down.
 */
#include "qt/status_bar.h"

#include <QInputDialog>
#include <QMenu>
#include <QPainter>

#include "channel/channel.h"
#include "qt/menu_renderer.h"
#include "qt/qt_text.h"
#include "ui/menus.h"
#include "station/station.h"
#include "ui/status_line.h"

namespace vantorelle {
namespace {

// Five refreshes a second. The hold counters count refreshes, so a change here also changes how
// long a warning stays.
constexpr int kRefreshMs = 200;
constexpr int kHoldTicks = 10;  // a clip or a drop stays shown for two seconds

QToolButton* flat_button(QWidget* parent, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

QLabel* field(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("input_meter"));
    setMinimumWidth(60);
}

void LevelMeter::set_level(int dbfs, bool clipping) {
    if (dbfs == dbfs_ && clipping == clipping_) return;
    dbfs_ = dbfs;
    clipping_ = clipping;
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The frame is a filled rectangle under the inside: a pen's outline moves by a device pixel at a
    // HiDPI ratio, a fill stays on whole logical pixels.
    const QRect frame = rect().adjusted(0, 1, 0, -1);
    const QRect r = frame.adjusted(1, 1, -1, -1);
    p.fillRect(frame, Qt::gray);
    p.fillRect(r, QColor(32, 32, 32));
    // -60 dBFS at the left edge, full scale at the right; above -6 dBFS the bar turns amber.
    const double fraction = std::clamp((dbfs_ + 60) / 60.0, 0.0, 1.0);
    // With 88 pixels inside, -30 dBFS gives 0.5 and a 44-pixel bar; at -60 and below nothing is
    // drawn, and above 0 the bar stays at full width.
    const int w = static_cast<int>(fraction * r.width());
    // Clipping wins over the level colours. Exactly -6 dBFS is still green.
    const QColor colour = clipping_ ? Qt::red : (dbfs_ > -6 ? QColor(255, 176, 0) : QColor(0, 200, 0));
    p.fillRect(QRect(r.left(), r.top(), w, r.height()), colour);
}

StationStatusBar::StationStatusBar(QWidget* parent, Station& station, std::function<void(int)> post,
                                   std::function<long long()> dropped)
    : QStatusBar(parent), station_(station), post_(std::move(post)), dropped_(std::move(dropped)) {
    setObjectName(QStringLiteral("status_line"));
    setSizeGripEnabled(false);
    mode_ = flat_button(this, "status_mode");
    mode_->setToolTip(QStringLiteral("Mode of the current channel: click to change"));
    rx_ = flat_button(this, "status_rx");
    rx_->setToolTip(QStringLiteral("Receive frequency: click to type one"));
    tx_ = field(this, "status_tx");
    flags_ = field(this, "status_flags");
    state_ = field(this, "status_state");
    signal_ = field(this, "status_signal");
    signal_->setToolTip(QStringLiteral("Signal above the noise at the receive frequency"));
    rig_ = field(this, "status_rig");
    rig_->setToolTip(QStringLiteral("The RF frequency of the receive frequency on the rig's dial"));
    meter_ = new LevelMeter(this);
    meter_->setToolTip(QStringLiteral("Input level"));
    input_ = field(this, "status_input");
    // The fields may be cut short: a long mode name must never make the window wider than the operator chose.
    for (QWidget* w : {static_cast<QWidget*>(mode_), static_cast<QWidget*>(rx_), static_cast<QWidget*>(tx_),
                       static_cast<QWidget*>(flags_), static_cast<QWidget*>(state_),
                       static_cast<QWidget*>(signal_), static_cast<QWidget*>(rig_), static_cast<QWidget*>(input_)}) {
        // An explicit minimum replaces the one the text would impose. input_ needs it too, but is
        // added below as a permanent widget so that it stands right of the meter.
        w->setMinimumWidth(1);
        if (w != input_) addWidget(w);
    }
    addPermanentWidget(meter_);
    addPermanentWidget(input_);
    connect(mode_, &QToolButton::clicked, this, [this] { choose_mode(); });
    connect(rx_, &QToolButton::clicked, this, [this] { type_frequency(); });
    connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
    timer_.start(kRefreshMs);
    refresh();
}

void StationStatusBar::refresh() {
    const StatusLine line = status_line(station_);
    mode_->setText(to_qstring(line.mode));
    rx_->setText(to_qstring(line.rx));
    tx_->setText(to_qstring(line.tx));
    flags_->setText(to_qstring(line.flags));
    state_->setText(to_qstring(line.state));
    state_->setStyleSheet(line.state == u"RX" ? QString() : QStringLiteral("color: white; background: #b00000;"));
    signal_->setText(QStringLiteral("S/N %1 dB").arg(line.signal_db));
    const Channel* current = station_current(station_);
    // Without a current channel the rig text is asked for at frequency 0; an empty text hides the
    // field.
    const std::string rig = trx_rig_text(station_.trx, current ? current->rx_freq : 0);
    rig_->setText(QString::fromStdString(rig));
    rig_->setVisible(!rig.empty());
    rig_->setStyleSheet(station_.trx.rig_link == RigLink::Lost ? QStringLiteral("color: white; background: #b00000;")
                                                               : QString());

    const int peak = waterfall_take_input_peak(station_.waterfall);
    const bool clipping = status_input_clipping(peak);
    if (clipping) clip_hold_ticks_ = kHoldTicks;
    const long long dropped = dropped_ ? dropped_() : 0;
    // The callback gives a running total, so only a rise since the last refresh starts the
    // warning: 5 then 5 is quiet, 5 then 8 starts it.
    if (dropped > dropped_seen_) drop_warning_ticks_ = kHoldTicks;
    dropped_seen_ = dropped;
    const int dbfs = status_input_dbfs(peak);
    meter_->set_level(dbfs, clip_hold_ticks_ > 0);
    QString input = QStringLiteral("%1 dBFS").arg(dbfs);
    if (clip_hold_ticks_ > 0) input = QStringLiteral("CLIPPING: lower the input level");
    // Set last, so dropped samples replace the clipping text when both are held; the meter still
    // shows the clip in red.
    if (drop_warning_ticks_ > 0) input = QStringLiteral("Capture is dropping samples");
    input_->setText(input);
    input_->setStyleSheet(clip_hold_ticks_ > 0 || drop_warning_ticks_ > 0
                              ? QStringLiteral("color: white; background: #b00000;")
                              : QString());
    // Counted down after showing: a clip sets 10, is shown, drops to 9, and so stays for ten
    // refreshes unless a new clip restarts it. A refresh() outside the timer uses up a tick too.
    if (clip_hold_ticks_ > 0) --clip_hold_ticks_;
    if (drop_warning_ticks_ > 0) --drop_warning_ticks_;
}

// Builds the channels menu afresh and shows just its "Mode:" popup, then each "Submode:" popup
// after a separator, so the entries and command numbers are those of the full menu.
void StationStatusBar::choose_mode() {
    const Menu channels = build_channels_menu(station_);
    // Points into channels, which must therefore outlive its use.
    const MenuItem* modes = nullptr;
    for (const MenuItem& item : channels.items)
        if (item.is_popup() && item.text.starts_with(u"Mode:")) modes = &item;
    if (!modes) return;
    QMenu menu(this);
    int chosen = 0;
    render_menu(menu, modes->items, [&chosen](int command) { chosen = command; });
    for (const MenuItem& item : channels.items) {
        if (!item.is_popup() || !item.text.starts_with(u"Submode:")) continue;
        menu.addSeparator();
        render_menu(menu, item.items, [&chosen](int command) { chosen = command; });
    }
    // Moved up by the menu's own height, so it opens above the button. If the menu is dismissed,
    // chosen stays 0 and nothing is posted.
    menu.exec(mode_->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu.sizeHint().height()));
    if (chosen && post_) post_(chosen);
    refresh();
}

void StationStatusBar::type_frequency() {
    Channel* channel = station_current(station_);
    if (!channel) return;
    bool ok = false;
    // rx_freq counts sixteenths of a hertz: 16000 is offered as 1000.0.
    const QString text = QInputDialog::getText(this, QStringLiteral("Receive frequency"),
                                               QStringLiteral("Audio frequency in Hz (0 to 4000):"),
                                               QLineEdit::Normal,
                                               QString::number(channel->rx_freq / 16.0, 'f', 1), &ok);
    channel = station_current(station_);  // the dialog ran the loop: the table may have changed
    if (!ok || !channel) return;
    const int32_t freq = status_parse_frequency(text.toStdU16String());
    // A negative result marks text that was not accepted; the channel keeps its frequency.
    if (freq < 0) return;
    channel_retune(*channel, freq);
    station_refresh(station_);
    refresh();
}

}  // namespace vantorelle
