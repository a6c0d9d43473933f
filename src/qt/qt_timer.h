// The one-shot repeat timer on a QTimer; firing calls the given function on the main loop.
#pragma once

#include <QTimer>
#include <functional>

#include "platform/timer.h"

namespace vantorelle {

class QtTimer : public Timer {
  public:
    explicit QtTimer(std::function<void()> on_fire);
    void start(int delay_ms) override { timer_.start(delay_ms); }
    void stop() override { timer_.stop(); }
    bool running() const { return timer_.isActive(); }

  private:
    QTimer timer_;
};

}  // namespace vantorelle
