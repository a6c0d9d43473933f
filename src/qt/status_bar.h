// The status line under the channels: the current channel's mode (a click opens the mode menu),
// receive frequency (a click lets the operator type one), transmit frequency, AFC / squelch / TX Lock /
// Reverse, receiving or transmitting, the signal above the noise, the RF frequency with a rig under
// control, and the input level meter with
// its clipping and dropped-sample warnings. Refreshed a few times a second from the core's records.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace vantorelle {

struct Station;

class LevelMeter : public QWidget {
  public:
    explicit LevelMeter(QWidget* parent);
    void set_level(int dbfs, bool clipping);
    QSize sizeHint() const override { return {90, 12}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int dbfs_ = -90;
    bool clipping_ = false;
};

class StationStatusBar : public QStatusBar {
  public:
    // `post` runs a command through the command handler; `dropped` counts captured samples lost.
    StationStatusBar(QWidget* parent, Station& station, std::function<void(int)> post,
                     std::function<long long()> dropped);

    void refresh();
    QToolButton* mode_button() const { return mode_; }
    QToolButton* rx_button() const { return rx_; }
    QLabel* input_label() const { return input_; }
    QLabel* rig_label() const { return rig_; }
    LevelMeter* meter() const { return meter_; }

  private:
    void choose_mode();
    void type_frequency();

    Station& station_;
    std::function<void(int)> post_;
    std::function<long long()> dropped_;
    long long dropped_seen_ = 0;
    int drop_warning_ticks_ = 0;
    int clip_hold_ticks_ = 0;

    QToolButton* mode_;
    QToolButton* rx_;
    QLabel* tx_;
    QLabel* flags_;
    QLabel* state_;
    QLabel* signal_;
    QLabel* rig_;
    LevelMeter* meter_;
    QLabel* input_;
    QTimer timer_;
};

}  // namespace vantorelle
