/*
 * Keeps the received Feld Hell columns of a channel as one flat run of bytes and paints the newest
 * of them as a grey strip. A column arrives through the station port, which finds the channel's
 * container; from there it reaches add_column, which stores it and requests a repaint. Painting
 * works out the column phase afresh from the stored bytes each time.
 */
#include "qt/hell_raster_widget.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "qt/channel_panes.h"
#include "ui/hell_strip.h"
#include "station/station.h"

namespace vantorelle {

namespace {

constexpr int kKeptColumns = 2048;  // about two minutes; more than any window is wide
constexpr int kColumnWidth = 3;     // screen pixels per column: a 7-column character is 21 wide

}  // namespace

HellRasterWidget::HellRasterWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hell_raster"));
    // Qt no longer clears the background, so paintEvent has to cover the whole widget itself,
    // which its white fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HellRasterWidget::add_column(const uint8_t* column) {
    pixels_.insert(pixels_.end(), column, column + kGlyphRows);
    const std::size_t kept = static_cast<std::size_t>(kKeptColumns) * kGlyphRows;
    // Whole columns are dropped, so the stream keeps its phase.
    if (pixels_.size() > kept + kGlyphRows * 256)
        pixels_.erase(pixels_.begin(), pixels_.end() - static_cast<std::ptrdiff_t>(kept));
    update();
}

void HellRasterWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int phase = hell_column_phase(pixels_.data(), pixels_.size());
    // A phase above zero leaves a partial column at each end, and the division drops the last: ten
    // stored columns then give nine.
    const int available = (static_cast<int>(pixels_.size()) - phase) / kGlyphRows;
    // The extra column fills the left edge. At width 100, 34 columns take 102 pixels and start at
    // x = -2.
    const int shown = std::min(available, width() / kColumnWidth + 1);
    if (shown <= 0) return;
    QImage strip(shown, 2 * kGlyphRows, QImage::Format_Grayscale8);
    const std::size_t first = static_cast<std::size_t>(phase + (available - shown) * kGlyphRows);
    for (int c = 0; c < shown; ++c) {
        const uint8_t* column = pixels_.data() + first + static_cast<std::size_t>(c) * kGlyphRows;
        // The modulo repeats the column for the second copy, the index turns bottom-first data
        // upright, and 255 minus the value makes ink black.
        for (int row = 0; row < 2 * kGlyphRows; ++row)
            strip.scanLine(row)[c] = static_cast<uchar>(255 - column[kGlyphRows - 1 - row % kGlyphRows]);
    }
    const int h = std::min(height(), preferred_height());
    const QRect target(width() - shown * kColumnWidth, (height() - h) / 2, shown * kColumnWidth, h);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);  // received pixels, not a photograph
    painter.drawImage(target, strip);
}

void QtHellRaster::hell_column(int channel, const uint8_t* column) {
    if (channel < 0 || channel >= kChannelSlots) return;
    const Channel* c = station_.channels[static_cast<std::size_t>(channel)].get();
    ChannelContainer* container = c ? QtPaneHost::container_of(*c) : nullptr;
    if (container) container->add_hell_column(column);
}

}  // namespace vantorelle
