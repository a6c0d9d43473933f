// The waterfall window: paints the rows of the core's waterfall ring above the 14-pixel scale bar and
// hands the mouse to the model. Input: the station's Waterfall (it attaches itself as the view) and
// channel table; output: pixels, and signals for the commands and channel popups the model asks for.
#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>

class QPainter;

#include "waterfall/waterfall.h"

namespace vantorelle {

struct Station;

class WaterfallWidget : public QWidget, private WaterfallView {
    Q_OBJECT

  public:
    explicit WaterfallWidget(Station& station, QWidget* parent = nullptr);
    ~WaterfallWidget() override;

    // Channels were opened, closed, retuned or changed mode: redraw the scale bar.
    void redrawScale();
    // The zoom changed or the view moved outside the widget: convert every row again and repaint.
    void redrawAll();

  signals:
    // A command number for the command handler (17010 + n makes channel n current).
    void commandRequested(int command);
    // Open the channel popup menu ("Activate", "Close") of channel n at a global position.
    void channelPopupRequested(int channel, const QPoint& global_pos);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void waterfall_line(bool full) override;
    void waterfall_invalidate() override;

    int spectrumHeight() const;
    // The model never sees a window wider than its spectrum: the widget stretches its columns instead,
    // so the picture fills the width and the scale ends at the top of the spectrum.
    int modelWidth() const;
    int toWidget(int model_x) const;
    int toModel(int widget_x) const;
    void convertRow(int ring_row);
    void convertAll();
    void paintScale(QPainter& painter);
    void apply(const WaterfallPointer& result, const QPoint& global_pos);

    Station& station_;
    Waterfall& wf_;
    QImage picture_;  // scanline j holds ring row j, converted for the current view_offset
    QFont font_;
};

}  // namespace vantorelle
