// The received Feld Hell columns of one channel as a scrolling strip, the newest at the right edge: each
// column twice, one copy above the other, cut where the sender's columns begin (hell_column_phase).
// QtHellRaster is the station's HellRaster port: it hands each column to its channel's strip.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "platform/hell_raster.h"

namespace vantorelle {

struct Station;

class HellRasterWidget : public QWidget {
  public:
    explicit HellRasterWidget(QWidget* parent);

    // kGlyphRows values, 0 paper to 255 ink, bottom first.
    void add_column(const uint8_t* column);
    int columns() const { return static_cast<int>(pixels_.size()) / kGlyphRows; }
    // Two copies of a column at two screen pixels per received pixel.
    static int preferred_height() { return 2 * kGlyphRows * 2; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<uint8_t> pixels_;  // the newest columns, kGlyphRows per column
};

class QtHellRaster : public HellRaster {
  public:
    explicit QtHellRaster(Station& station) : station_(station) {}
    void hell_column(int channel, const uint8_t* column) override;

  private:
    Station& station_;
};

}  // namespace vantorelle
