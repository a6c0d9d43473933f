/*
 * Draws one character at a time into a reused image and reads it back as ink bytes. The
 * constructor fixes the font and the cell width, and these set the image size and how many bytes
 * each draw writes.
 */
#include "qt/qt_glyph_source.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace vantorelle {

namespace {

constexpr int kCharacterHeight = 11;  // pixels, the em of the face
constexpr int kMaxCell = 64;          // pixels: no wider cell is asked for

QFont glyph_font() {
    QFont font;
    if (QFontDatabase::families().contains(QStringLiteral("FeldReal"))) {
        font = QFont(QStringLiteral("FeldReal"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPixelSize(kCharacterHeight);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

QtGlyphSource::QtGlyphSource(QObject* parent) : QObject(parent), font_(glyph_font()) {
    const QFontMetrics metrics(font_);
    cell_width_ = std::clamp(metrics.maxWidth(), 1, kMaxCell);
    image_ = QImage(cell_width_, kGlyphRows, QImage::Format_RGB32);
}

// The buffer must hold cell_width_ * kGlyphRows bytes; columns run left to right, each from the
// bottom row up.
int QtGlyphSource::draw(char16_t ch, uint8_t* ink) {
    image_.fill(Qt::white);
    const QString text(QChar(static_cast<char16_t>(ch)));
    {
        // The painter ends with this block, before the pixels are read.
        QPainter painter(&image_);
        painter.setFont(font_);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(font_);
        // drawText takes the baseline, so the ascent puts the face's top at row 0.
        painter.drawText(0, metrics.ascent(), text);
    }
    for (int x = 0; x < cell_width_; ++x)
        for (int y = kGlyphRows - 1; y >= 0; --y)
            *ink++ = static_cast<uint8_t>(255 - qBlue(image_.pixel(x, y)));
    return std::clamp(QFontMetrics(font_).horizontalAdvance(text), 0, cell_width_);
}

}  // namespace vantorelle
