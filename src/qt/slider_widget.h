// The popup slider on screen: a panel over the main window with a navy title band, a vertical slider
// whose high end is at the top, the value label and the optional "Enabled" check box. Moves go to
// the core's slider record; a click outside, a focus change away from it or a deactivation of the
// window closes it, which posts the record's command.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QWidget>

#include "model/slider_popup.h"

namespace vantorelle {

class SliderWidget : public QWidget {
  public:
    SliderWidget(QWidget* parent, SliderPopup& record);
    ~SliderWidget() override;

    QSlider* trackbar() const { return trackbar_; }
    QLabel* label() const { return label_; }
    QCheckBox* check_box() const { return check_box_; }
    // Closes the popup as a click outside it would.
    void close_popup();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool inside(const QObject* object) const;
    void show_value();

    SliderPopup& record_;
    QSlider* trackbar_ = nullptr;
    QLabel* label_ = nullptr;
    QCheckBox* check_box_ = nullptr;
    QFont font_;
    bool closed_ = false;
};

}  // namespace vantorelle
