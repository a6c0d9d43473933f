/*
 * Shows a channel as two text editors with an optional raster strip, or as one painted summary
 * line, and gives the engine a UTF-16 view of the editors. The engine counts a line break as CR LF
 * where the Qt document holds one character, so QtTextPane keeps a mirror in the engine's
 * positions, rebuilds it when stale and converts positions for removals and marks. The receive
 * editor takes the focus while the operator scrolls, and losing the focus lets held text in. The
 * channel pointer can be null and is tested before use.
 */
#include "qt/channel_panes.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>

#include "channel/channel.h"
#include "platform/shell_events.h"
#include "qt/hell_raster_widget.h"
#include "qt/menu_renderer.h"
#include "qt/qt_text.h"
#include "station/station.h"
#include "model/commands.h"
#include "ui/menus.h"
#include "model/slider_popup.h"

namespace vantorelle {
namespace {

constexpr int kSummaryTail = 400;  // characters of the received text considered for the line

bool is_line_break(char16_t c) {
    return c == u'\r' || c == u'\n';
}

}  // namespace

// ---- PaneEdit ----

PaneEdit::PaneEdit(ChannelContainer* container, bool is_receive_pane)
    : QPlainTextEdit(container), container_(container), is_rx_(is_receive_pane) {
    setFont(ChannelContainer::channel_font());
    setReadOnly(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    if (is_rx_) {
        // Scrolling the receive pane takes the focus, so incoming text is held back meanwhile.
        connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
                [this] { setFocus(Qt::OtherFocusReason); });
        // The jump to the end in append() sets the bar's value directly and emits neither signal,
        // so it does not take the focus.
        connect(verticalScrollBar(), &QScrollBar::sliderPressed, this,
                [this] { setFocus(Qt::OtherFocusReason); });
    }
}

void PaneEdit::contextMenuEvent(QContextMenuEvent* event) {
    container_->pane_context_menu(this, event->pos());
    event->accept();
}

// The editor leaves a right press unhandled; passed on, it would reach the container and open the
// channel popup before the pane's own menu.
void PaneEdit::mousePressEvent(QMouseEvent* event) {
    QPlainTextEdit::mousePressEvent(event);
    if (event->button() == Qt::RightButton) event->accept();
}

// The counterpart of the focus grabs above: once the receive pane loses the focus,
// channel_flush_deferred() is run for the text held back meanwhile.
void PaneEdit::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (is_rx_ && container_->channel()) channel_flush_deferred(*container_->channel());
}

void PaneEdit::wheelEvent(QWheelEvent* event) {
    if (is_rx_) setFocus(Qt::OtherFocusReason);
    QPlainTextEdit::wheelEvent(event);
}

// ---- QtTextPane ----

QtTextPane::QtTextPane(PaneEdit* edit) : edit_(edit) {
    // An operator's edit only marks the mirror stale and the next read rebuilds it. With the
    // editor as context object, the connection ends with the editor.
    QObject::connect(edit_->document(), &QTextDocument::contentsChanged, edit_, [this] {
        if (!own_edit_) dirty_ = true;
    });
}

// Brings the mirror up to the document: the text "a\nb" of 3 characters becomes 4 units, with CR
// LF in the middle.
void QtTextPane::refresh() const {
    if (!dirty_) return;
    const QString text = edit_->toPlainText();
    mirror_.clear();
    mirror_.reserve(static_cast<std::size_t>(text.size()) + 64);
    for (QChar ch : text) {
        if (ch == QLatin1Char('\n')) {
            mirror_ += u"\r\n";
        } else {
            mirror_.push_back(ch.unicode());
        }
    }
    dirty_ = false;
}

int QtTextPane::length() const {
    refresh();
    return static_cast<int>(mirror_.size());
}

char16_t QtTextPane::char_at(int pos) const {
    refresh();
    if (pos < 0 || pos >= static_cast<int>(mirror_.size())) return 0;
    return mirror_[static_cast<std::size_t>(pos)];
}

// Counts the units before `pos` except CR. In "a\r\nb" positions 1 and 2 both give 1, and 3 gives
// 2. It reads the mirror as it stands, so callers refresh first; mark_sent_text() does so through
// length().
int QtTextPane::document_position(int pos) const {
    int doc = 0;
    for (int i = 0; i < pos && i < static_cast<int>(mirror_.size()); ++i)
        if (mirror_[static_cast<std::size_t>(i)] != u'\r') ++doc;
    return doc;
}

void QtTextPane::append(std::u16string_view text) {
    refresh();
    // The pane refuses what would take it past its limit, as the edit control does.
    if (static_cast<int>(mirror_.size() + text.size()) > kPaneCharLimit) return;
    QScrollBar* bar = edit_->verticalScrollBar();
    // Keeps contentsChanged from marking the mirror stale, which would cost a full rebuild after
    // each append.
    own_edit_ = true;
    QTextCursor cursor(edit_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(to_qstring(text));
    own_edit_ = false;
    bool has_break = false;
    // Text without breaks goes onto the mirror as it is. A break, however it is spelt, has to come
    // back from the document as CR LF, so that case waits for a rebuild.
    for (char16_t c : text) has_break = has_break || is_line_break(c);
    if (has_break)
        dirty_ = true;
    else
        mirror_.append(text);
    edit_->setTextCursor(cursor);
    bar->setValue(bar->maximum());
}

void QtTextPane::remove(int pos, int count) {
    refresh();
    const int n = static_cast<int>(mirror_.size());
    if (pos < 0 || pos >= n || count <= 0) return;
    const int end = std::min(n, pos + count);
    QTextCursor cursor(edit_->document());
    // In "a\r\nb", remove(2, 1) selects document positions 1 to 2, the break. remove(1, 1) maps
    // both ends to 1, an empty selection, which the next test widens by one.
    cursor.setPosition(document_position(pos));
    cursor.setPosition(document_position(end), QTextCursor::KeepAnchor);
    // Half of a line break still removes the whole break.
    if (cursor.selectionStart() == cursor.selectionEnd() && mirror_[static_cast<std::size_t>(pos)] == u'\r')
        cursor.setPosition(document_position(pos) + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // More units may have gone than `count`, so the mirror is rebuilt rather than cut.
    dirty_ = true;
}

void QtTextPane::clear() {
    own_edit_ = true;
    edit_->clear();
    own_edit_ = false;
    mirror_.clear();
    dirty_ = false;
}

void QtTextPane::caret_to_end() {
    edit_->moveCursor(QTextCursor::End);
}

bool QtTextPane::has_focus() const {
    return edit_->hasFocus();
}

void QtTextPane::set_focus() {
    edit_->setFocus(Qt::OtherFocusReason);
}

// ---- ChannelContainer ----

ChannelContainer::ChannelContainer(QWidget* parent, Channel& channel, CommandPoster* poster)
    : QWidget(parent), channel_(&channel), poster_(poster) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setFont(channel_font());
    rx_ = new PaneEdit(this, true);
    tx_ = new PaneEdit(this, false);
    rx_->setObjectName(QStringLiteral("rx_pane"));
    tx_->setObjectName(QStringLiteral("tx_pane"));
    rx_pane_ = std::make_unique<QtTextPane>(rx_);
    tx_pane_ = std::make_unique<QtTextPane>(tx_);
    raster_ = new HellRasterWidget(this);
    raster_->hide();
    setGeometry(0, 0, 10, 10);
    rx_->setGeometry(0, 0, 10, 10);
    tx_->setGeometry(0, 0, 10, 10);
    // Polls tx_pos ten times a second; a tick at which it has not moved leaves the marks alone.
    auto* sent_timer = new QTimer(this);
    connect(sent_timer, &QTimer::timeout, this, [this] { mark_sent_text(); });
    sent_timer->start(100);
    show();
}

void ChannelContainer::mark_sent_text() {
    // Clamped because tx_pos may lie beyond the text. No channel counts as nothing sent, which
    // takes the shading off.
    const int sent = channel_ ? std::clamp(channel_->tx_pos, 0, tx_pane_->length()) : 0;
    if (sent == marked_sent_) return;
    marked_sent_ = sent;
    QList<QTextEdit::ExtraSelection> marks;
    if (sent > 0) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(tx_->document());
        mark.cursor.setPosition(0);
        mark.cursor.setPosition(tx_pane_->document_position(sent), QTextCursor::KeepAnchor);
        mark.format.setForeground(QColor(110, 110, 110));
        mark.format.setBackground(QColor(222, 234, 255));
        marks << mark;
    }
    tx_->setExtraSelections(marks);
}

// Qt would delete the child editors only after the members, rx_pane_ and tx_pane_ among them, had
// been destroyed.
ChannelContainer::~ChannelContainer() {
    // The panes' adapters listen to the documents: the editors go first.
    delete rx_;
    delete tx_;
}

// Shared by measuring and painting, and sized in pixels so that it does not follow the screen's
// font resolution. Where Tahoma is missing, the style hint asks for another sans serif.
QFont ChannelContainer::channel_font() {
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    return font;
}

int ChannelContainer::summary_line_height() {
    return QFontMetrics(channel_font()).height();
}

// Layout 0 is the summary line: it takes its height from the font and ignores rect.height. Any
// other value shows the panes. Layout and rectangle are kept so that add_hell_column() can repeat
// the placing.
void ChannelContainer::place(int pane_layout, const Rect& rect) {
    if (channel_) channel_->pane_layout = pane_layout;
    layout_ = pane_layout;
    rect_ = rect;
    if (pane_layout == 0) {
        rx_->hide();
        tx_->hide();
        raster_->hide();
        setGeometry(rect.x, rect.y, rect.width, summary_line_height());
    } else {
        Rect rx, tx;
        split_channel_panes(rect.width, rect.height, rx, tx);
        setGeometry(rect.x, rect.y, rect.width, rect.height);
        // Feld Hell prints no text: the received columns take the top of the receive pane's place.
        if (channel_ && channel_->mode == kModeFeldhell) {
            // At most half goes to the raster: of 101 pixels the strip gets 50 at most and the
            // receive editor at least 51.
            const int strip = std::min(HellRasterWidget::preferred_height() + 4, rx.height / 2);
            raster_->setGeometry(rx.x, rx.y, rx.width, strip);
            raster_->show();
            rx.y += strip;
            rx.height -= strip;
        } else {
            raster_->hide();
        }
        rx_->setGeometry(rx.x, rx.y, rx.width, rx.height);
        tx_->setGeometry(tx.x, tx.y, tx.width, tx.height);
        rx_->show();
        tx_->show();
    }
    show();
    update();
}

void ChannelContainer::add_hell_column(const uint8_t* column) {
    raster_->add_column(column);
    // isHidden() tells whether the raster itself was hidden, not whether a parent window is out of
    // sight, so a hidden window does not cause a new layout at every column.
    if (layout_ != 0 && raster_->isHidden()) place(layout_, rect_);  // the channel went into Feld Hell
}

QString ChannelContainer::summary_prefix() const {
    return QString::number(channel_ ? channel_->index : 0) + QLatin1Char(':');
}

QString ChannelContainer::summary_source() const {
    QString text = rx_->toPlainText().right(kSummaryTail);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString ChannelContainer::summary_visible_text() const {
    const QFontMetrics fm(channel_font());
    QString text = summary_source();
    // Characters are dropped from the front, so the newest text stays; if the prefix alone is
    // wider than the line, the result is empty.
    const int room = width() - fm.horizontalAdvance(summary_prefix());
    while (!text.isEmpty() && fm.horizontalAdvance(text) > room) text.remove(0, 1);
    return text;
}

void ChannelContainer::summary_char(char16_t ch) {
    if (!channel_) return;
    const QFontMetrics fm(channel_font());
    const SummaryChar step =
        summary_char_position(width(), fm.horizontalAdvance(QChar(ch)), channel_->summary_x);
    channel_->summary_x = step.summary_x;
    update();
}

void ChannelContainer::paintEvent(QPaintEvent*) {
    if (!channel_ || channel_->pane_layout != 0) return;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setFont(channel_font());
    const QFontMetrics fm(channel_font());
    const QString prefix = summary_prefix();
    const QString text = summary_source();
    const int w0 = fm.horizontalAdvance(prefix);
    const int tw = fm.horizontalAdvance(text);
    const SummaryText pos = summary_text_position(width(), w0, tw);
    channel_->summary_x = pos.summary_x;
    p.setPen(Qt::black);
    p.drawText(pos.text_x, fm.ascent(), text);
    // Drawn after the text, so that text reaching under the channel number is covered.
    p.fillRect(QRect(0, 0, w0, height()), Qt::black);
    p.setPen(Qt::white);
    p.drawText(0, fm.ascent(), prefix);
}

void ChannelContainer::mousePressEvent(QMouseEvent* event) {
    if (!channel_ || !poster_) return;
    const int index = channel_->index;
    if (event->button() == Qt::LeftButton) {
        poster_->post_command(kCmdActivateFirst + index);
    } else if (event->button() == Qt::RightButton) {
        QMenu menu(this);
        int chosen = 0;
        render_menu(menu, build_channel_popup_menu(index).items,
                    [&chosen](int command) { chosen = command; });
        menu.exec(mapToGlobal(event->pos()));
        if (chosen) poster_->post_command(chosen);
    }
}

void ChannelContainer::pane_context_menu(PaneEdit* pane, const QPoint& pos) {
    if (!channel_) return;
    // Read before the menu opens: the popup takes the focus, which can flush held text into the
    // receive pane, and an append drops the selection. pane_command() puts it back before filling
    // a field.
    const QTextCursor cursor = pane->textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const QClipboard* clipboard = QGuiApplication::clipboard();
    PaneMenuState state;
    // characterCount() includes the final paragraph separator: an empty document counts 1 and
    // gives length 0.
    state.length = static_cast<int>(pane->document()->characterCount()) - 1;
    state.has_selection = end > start;
    state.clipboard_has_text = clipboard && !clipboard->text().isEmpty();
    state.is_receive_pane = pane->is_receive_pane();
    QMenu menu(pane);
    int chosen = 0;
    render_menu(menu, build_pane_context_menu(state).items, [&chosen](int command) { chosen = command; });
    QPointer<ChannelContainer> alive(this);
    menu.exec(pane->viewport()->mapToGlobal(pos));
    if (alive && chosen) pane_command(pane, chosen, start, end);
}

void ChannelContainer::pane_command(PaneEdit* pane, int command, int selection_start, int selection_end) {
    if (!channel_) return;
    Channel& channel = *channel_;
    switch (command) {
        case kCmdClearWindow:
            if (pane == tx_)
                channel_clear_tx(channel);
            else
                channel_clear_rx(channel);
            return;
        case kCmdCopy:
            pane->copy();
            return;
        case kCmdCut:
            pane->cut();
            return;
        case kCmdPaste:
            pane->paste();
            return;
        case kCmdSelectAll:
            pane->selectAll();
            return;
        default:
            break;
    }
    const int field = qso_field_for_command(command);
    if (field < 0) return;
    QTextCursor cursor = pane->textCursor();
    cursor.setPosition(selection_start);
    cursor.setPosition(selection_end, QTextCursor::KeepAnchor);
    pane->setTextCursor(cursor);
    pane->copy();
    QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) text = cursor.selectedText();  // a platform without a clipboard
    // selectedText() marks a line break with U+2029; each becomes CR LF, the form the engine's
    // text uses.
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    channel.qso.fields[static_cast<std::size_t>(field)] = from_qstring(text);
    if (field == 0 && channel.station && channel.station->ports.shell)
        channel.station->ports.shell->channels_menu_changed();
}

// ---- QtPaneHost ----

bool QtPaneHost::create_panes(Channel& channel, TextPane*& rx_pane, TextPane*& tx_pane) {
    // The container is not handed out: container_of() finds it again from the receive pane. Both
    // pane pointers die with it.
    auto* container = new ChannelContainer(parent_, channel, poster_);
    rx_pane = &container->rx_pane();
    tx_pane = &container->tx_pane();
    return true;
}

void QtPaneHost::destroy_panes(Channel& channel) {
    ChannelContainer* container = container_of(channel);
    if (!container) return;
    // Detached and hidden at once but deleted from the event loop, so a handler of the container
    // that led here can still return into it.
    container->detach();
    container->hide();
    container->deleteLater();
}

ChannelContainer* QtPaneHost::container_of(const Channel& channel) {
    // A null pane, or one of another kind, gives null, and destroy_panes() then does nothing.
    auto* pane = dynamic_cast<QtTextPane*>(channel.rx_pane);
    if (!pane) return nullptr;
    // Holds because each PaneEdit is built with its container as the Qt parent.
    return static_cast<ChannelContainer*>(pane->edit()->parentWidget());
}

}  // namespace vantorelle
