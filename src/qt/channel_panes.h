// A channel's windows: the container, which shows the channel as a one-line summary or holds the
// split receive and transmit panes, and the panes themselves (QPlainTextEdit) with their TextPane
// adapters, context menus, clipboard operations and the QSO items. QtPaneHost makes them for the core.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/pane_host.h"
#include "platform/text_pane.h"
#include "ui/main_layout.h"

namespace vantorelle {

struct Channel;
class ChannelContainer;
class HellRasterWidget;
class CommandPoster;

constexpr int kPaneCharLimit = 64000;

class PaneEdit : public QPlainTextEdit {
  public:
    PaneEdit(ChannelContainer* container, bool is_receive_pane);
    bool is_receive_pane() const { return is_rx_; }

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    ChannelContainer* container_;
    bool is_rx_;
};

// The pane as the channel engine sees it. A line break is "\r\n" to the core, as in the text the
// modems send and receive, and one paragraph break in the document.
class QtTextPane : public TextPane {
  public:
    explicit QtTextPane(PaneEdit* edit);

    int length() const override;
    char16_t char_at(int pos) const override;
    void append(std::u16string_view text) override;
    void remove(int pos, int count) override;
    void clear() override;
    void caret_to_end() override;
    bool has_focus() const override;
    void set_focus() override;

    PaneEdit* edit() const { return edit_; }
    // The document position of a position in the core's text, where a line break counts two.
    int document_position(int pos) const;

  private:
    void refresh() const;  // rebuilds the core's view after the operator edited the pane

    PaneEdit* edit_;
    mutable std::u16string mirror_;
    mutable bool dirty_ = true;
    bool own_edit_ = false;
};

class ChannelContainer : public QWidget {
  public:
    ChannelContainer(QWidget* parent, Channel& channel, CommandPoster* poster);
    ~ChannelContainer() override;

    Channel* channel() const { return channel_; }
    void detach() { channel_ = nullptr; }
    QtTextPane& rx_pane() { return *rx_pane_; }
    QtTextPane& tx_pane() { return *tx_pane_; }
    PaneEdit* rx_edit() const { return rx_; }
    PaneEdit* tx_edit() const { return tx_; }

    // Layout 0: one summary line (the container is `rect`, one line high); 2: the split panes.
    void place(int pane_layout, const Rect& rect);
    static int summary_line_height();
    static QFont channel_font();

    // What the summary line shows: the prefix and the end of the received text that fits.
    QString summary_prefix() const;
    QString summary_visible_text() const;
    // A character reached the summary line.
    void summary_char(char16_t ch);

    // A Feld Hell column the channel received: shown in a strip above the receive pane while the
    // channel is in Feld Hell.
    void add_hell_column(const uint8_t* column);
    HellRasterWidget* hell_raster() const { return raster_; }

    void pane_context_menu(PaneEdit* pane, const QPoint& pos);
    // Shows the part of the transmit text already sent (up to the channel's send position) set apart.
    void mark_sent_text();
    int marked_sent() const { return marked_sent_; }
    // Acts on a pane menu command as the menu choice would (the tests call it directly).
    void pane_command(PaneEdit* pane, int command, int selection_start, int selection_end);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QString summary_source() const;

    Channel* channel_;
    CommandPoster* poster_;
    PaneEdit* rx_;
    PaneEdit* tx_;
    HellRasterWidget* raster_;
    int layout_ = 0;  // the last placement, repeated when the strip must appear
    Rect rect_{};
    std::unique_ptr<QtTextPane> rx_pane_;
    std::unique_ptr<QtTextPane> tx_pane_;
    int marked_sent_ = 0;  // characters of the transmit pane shown as sent
};

class QtPaneHost : public PaneHost {
  public:
    QtPaneHost(QWidget* parent, CommandPoster* poster) : parent_(parent), poster_(poster) {}
    bool create_panes(Channel& channel, TextPane*& rx_pane, TextPane*& tx_pane) override;
    void destroy_panes(Channel& channel) override;
    static ChannelContainer* container_of(const Channel& channel);

  private:
    QWidget* parent_;
    CommandPoster* poster_;
};

}  // namespace vantorelle
