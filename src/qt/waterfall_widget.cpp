/*
 * Keeps a QImage copy of the core's ring of spectrum rows and paints it as up to two strips,
 * oldest row on top, with the scale bar below. The core calls in when a line arrives or the view
 * changes; those calls and resizes convert the rows they affect and schedule a repaint, so
 * painting the spectrum only copies from the image. Mouse events go the other way: a widget x
 * becomes a model x, the core answers with a WaterfallPointer, and apply() turns that into
 * repaints and signals.
 */
#include "qt/waterfall_widget.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>

#include "station/station.h"
#include "trx/trx.h"

namespace vantorelle {

namespace {

// Red sits in the lowest byte, so 0x0000FF is pure red and 0xFF0000 pure blue.
QColor to_qcolor(WaterfallColour c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The byte order of to_qcolor, but packed the way an RGB32 scanline stores a pixel.
QRgb to_qrgb(WaterfallColour c) {
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The pixels of a horizontal or vertical line from (x0, y0) towards (x1, y1), the end point left out.
QRect line_pixels(int x0, int y0, int x1, int y1) {
    if (x0 == x1) {
        // Going up from y 10 to y 6 covers 10, 9, 8 and 7, so the rectangle starts at 6 + 1 = 7
        // with height 4.
        const int top = y1 > y0 ? y0 : y1 + 1;
        return QRect(x0, top, 1, std::abs(y1 - y0));
    }
    const int left = x1 > x0 ? x0 : x1 + 1;
    return QRect(left, y0, std::abs(x1 - x0), 1);
}

}  // namespace

WaterfallWidget::WaterfallWidget(Station& station, QWidget* parent)
    : QWidget(parent), station_(station), wf_(station.waterfall), font_(QStringLiteral("Tahoma")) {
    font_.setPixelSize(9);
    font_.setWeight(QFont::Normal);
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: no background erase
    setFocusPolicy(Qt::NoFocus);            // a press hands the keyboard to the transmit pane
    setMinimumHeight(kWaterfallBarHeight + 1);
    wf_.view = this;
}

WaterfallWidget::~WaterfallWidget() {
    // Another widget may have attached itself to the same waterfall since; its registration must
    // survive.
    if (wf_.view == this) wf_.view = nullptr;
}

void WaterfallWidget::redrawScale() {
    update(0, spectrumHeight(), width(), kWaterfallBarHeight);
}

void WaterfallWidget::redrawAll() {
    convertAll();
    update();
}

int WaterfallWidget::spectrumHeight() const {
    // Zero when the widget is no taller than the bar, so callers need not handle a negative
    // height.
    return std::max(height() - kWaterfallBarHeight, 0);
}

int WaterfallWidget::modelWidth() const {
    // With an fft_size of 2048 a 1500-pixel widget still gives the model 1024 columns.
    return std::min(width(), wf_.fft_size / 2);
}

// Rounds to the nearest pixel, with the product in 64 bits: at 1000 model columns on 1500 pixels,
// column 333 lands on (499500 + 500) / 1000 = 500.
int WaterfallWidget::toWidget(int model_x) const {
    const int m = std::max(wf_.width, 1);
    return static_cast<int>((static_cast<int64_t>(model_x) * width() + m / 2) / m);
}

// Rounds down, so a pixel inside the widget never maps past the last model column: of 1500 pixels
// on 1000 columns, pixel 1499 gives 999.
int WaterfallWidget::toModel(int widget_x) const {
    const int w = std::max(width(), 1);
    return static_cast<int>(static_cast<int64_t>(widget_x) * std::max(wf_.width, 1) / w);
}

// Copies the visible columns, starting at view_offset, and blackens the rest of the scanline. The
// picture must already have the model's width, because the visible columns are written without a
// check against it.
void WaterfallWidget::convertRow(int ring_row) {
    if (ring_row < 0 || ring_row >= picture_.height()) return;
    const int h = wf_.ring_row_length;
    const int v = waterfall_visible_width(wf_);
    const WaterfallColour* row = wf_.rows.data() + static_cast<std::size_t>(ring_row) * h + wf_.view_offset;
    auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(ring_row));
    for (int x = 0; x < v; ++x) line[x] = to_qrgb(row[x]);
    std::fill(line + v, line + picture_.width(), qRgb(0, 0, 0));
}

void WaterfallWidget::convertAll() {
    const int rows = waterfall_spectrum_rows(wf_);
    // A new QImage holds undefined pixels, which is fine here because convertRow() then writes
    // each scanline over its full width.
    if (picture_.width() != std::max(wf_.width, 1) || picture_.height() != rows)
        picture_ = QImage(std::max(wf_.width, 1), rows, QImage::Format_RGB32);
    for (int r = 0; r < rows; ++r) convertRow(r);
}

void WaterfallWidget::waterfall_line(bool full) {
    const int rows = waterfall_spectrum_rows(wf_);
    if (rows <= 0 || picture_.height() != rows) {
        redrawAll();
        return;
    }
    // ring_write counts entries, so the division gives the row to be written next and the newest
    // is the one before it. Adding rows - 1 keeps the result from going negative: with 100 rows,
    // next row 0 gives 99 and next row 5 gives 4.
    const int newest = (wf_.ring_write / wf_.ring_row_length + rows - 1) % rows;
    convertRow(newest);
    // One row was converted, but on screen all of them move up by one, so the whole spectrum is
    // repainted; the bar joins in only when full is set.
    if (full)
        update();
    else
        update(0, 0, width(), spectrumHeight());
}

void WaterfallWidget::waterfall_invalidate() {
    // A zoom change alters how many columns the spectrum has, and so the model's width.
    if (wf_.width != modelWidth()) waterfall_resize(wf_, modelWidth(), height(), WaterfallResize::kClear);
    redrawAll();
}

void WaterfallWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // A wide window or a HiDPI screen enlarges the bins: they stay sharp-edged blocks, never blurred.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int r = spectrumHeight();
    const int rows = std::min(picture_.height(), r);
    // The ring's oldest row is drawn at the top, the newest just above the bar.
    if (rows > 0 && wf_.ring_row_length > 0) {
        // The row to be written next is also the oldest. With 100 rows and oldest at 30, the first
        // strip takes rows 30 to 99 and the second puts rows 0 to 29 beneath it.
        const int oldest = (wf_.ring_write / wf_.ring_row_length) % picture_.height();
        const int first = std::min(picture_.height() - oldest, rows);
        painter.drawImage(QRect(0, 0, width(), first), picture_, QRect(0, oldest, picture_.width(), first));
        if (first < rows)
            painter.drawImage(QRect(0, first, width(), rows - first), picture_,
                              QRect(0, 0, picture_.width(), rows - first));
    }
    // Without a background erase, the part the picture does not reach has to be blackened here.
    if (rows < r) painter.fillRect(0, rows, width(), r - rows, Qt::black);
    if (event->region().intersects(QRect(0, r, width(), kWaterfallBarHeight))) {
        painter.translate(0, r);
        // The shapes count y from the top of the bar, hence the translation. Intersecting keeps
        // the event's region in force as well.
        painter.setClipRect(0, 0, width(), kWaterfallBarHeight, Qt::IntersectClip);
        paintScale(painter);
    }
}

// Paints the shapes in the order the core lists them, so later ones cover earlier ones. Their x
// values are model columns and get stretched, their y values are pixels already.
void WaterfallWidget::paintScale(QPainter& painter) {
    painter.setFont(font_);
    const QFontMetrics metrics(font_);
    for (const ScaleShape& s : waterfall_scale(wf_, station_.channels, station_.current_channel)) {
        switch (s.kind) {
            case ScaleShape::kFill:
                // The width is the difference of two converted edges, so fills that share an edge
                // in the model meet without a gap.
                painter.fillRect(QRect(toWidget(s.x0), s.y0, toWidget(s.x1) - toWidget(s.x0), s.y1 - s.y0),
                                 to_qcolor(s.fill));
                break;
            case ScaleShape::kLine: {
                const int x0 = toWidget(s.x0);
                const int x1 = s.x0 == s.x1 ? x0 : toWidget(s.x1);
                // Straight lines become filled rectangles because drawLine would paint the end
                // point too.
                if (x0 == x1 || s.y0 == s.y1) {
                    painter.fillRect(line_pixels(x0, s.y0, x1, s.y1), to_qcolor(s.colour));
                } else {
                    painter.setPen(to_qcolor(s.colour));
                    painter.drawLine(x0, s.y0, x1, s.y1);
                }
                break;
            }
            case ScaleShape::kTriangle: {
                // Markers keep their shape: only their position follows the stretch.
                const int dx = toWidget(s.x0) - s.x0;
                const QPolygon corners(
                    {QPoint(s.x0 + dx, s.y0), QPoint(s.x1 + dx, s.y1), QPoint(s.x2 + dx, s.y2)});
                painter.setPen(to_qcolor(s.colour));
                painter.setBrush(to_qcolor(s.fill));
                painter.drawPolygon(corners);
                painter.setBrush(Qt::NoBrush);
                break;
            }
            case ScaleShape::kText: {
                // The frequency labels (left-aligned; the channel numbers are centred) may show RF.
                const QString text =
                    QString::fromStdString(s.centred ? s.text : trx_scale_label(station_.trx, s.text));
                // Measured after trx_scale_label() has had its say, so the background cell fits
                // the text actually shown.
                const int w = metrics.horizontalAdvance(text);
                const int x = s.centred ? toWidget(s.x0) - w / 2 + 1 : toWidget(s.x0);
                const QRect cell(x, s.y0, w, metrics.height());
                painter.fillRect(cell, to_qcolor(s.fill));
                painter.setPen(to_qcolor(s.colour));
                painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop, text);
                break;
            }
        }
    }
}

void WaterfallWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The model is resized first, since the conversion takes its row count and width from it.
    waterfall_resize(wf_, modelWidth(), height(), WaterfallResize::kKeep);
    redrawAll();
}

void WaterfallWidget::mousePressEvent(QMouseEvent* event) {
    WaterfallButton button;
    if (event->button() == Qt::LeftButton)
        button = WaterfallButton::kLeft;
    else if (event->button() == Qt::RightButton)
        button = WaterfallButton::kRight;
    else
        return;
    const QPoint p = event->position().toPoint();
    apply(waterfall_button_down(wf_, station_.channels, station_.current_channel, button, toModel(p.x()), p.y()),
          event->globalPosition().toPoint());
}

// The class does not turn on mouse tracking; by Qt's default, moves arrive only while a button is
// held.
void WaterfallWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    apply(waterfall_pointer_move(wf_, station_.channels, station_.current_channel, toModel(p.x()), p.y()),
          event->globalPosition().toPoint());
}

void WaterfallWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) apply(waterfall_button_up(wf_, WaterfallButton::kLeft), {});
}

// Qt grabs the mouse between press and release by itself, so capture and release need nothing here.
void WaterfallWidget::apply(const WaterfallPointer& result, const QPoint& global_pos) {
    // A changed view repaints the bar too, so the scale flag matters only without it. Command 0
    // means none, while channel 0 is a valid popup target and so "none" is negative there.
    if (result.view_changed)
        redrawAll();
    else if (result.scale_changed)
        redrawScale();
    if (result.command) emit commandRequested(result.command);
    if (result.popup_channel >= 0) emit channelPopupRequested(result.popup_channel, global_pos);
}

}  // namespace vantorelle
