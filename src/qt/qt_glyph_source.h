// The Feld Hell glyph source of the desktop host: characters drawn with QPainter on a QImage in the
// face "FeldReal" when it is installed, else the system sans face, 11 pixels high in a 14-row cell.
// In: a UTF-16 code unit. Out: its ink columns (255 minus the blue of black-on-white) and its advance.
#pragma once

#include <QFont>
#include <QImage>
#include <QObject>

#include "platform/glyph_source.h"

namespace vantorelle {

class QtGlyphSource : public QObject, public GlyphSource {
  public:
    explicit QtGlyphSource(QObject* parent = nullptr);

    int cell_width() override { return cell_width_; }
    int draw(char16_t ch, uint8_t* ink) override;

    const QFont& font() const { return font_; }

  private:
    QFont font_;
    int cell_width_ = 1;
    QImage image_;  // cell_width × 14, reused for every character
};

}  // namespace vantorelle
