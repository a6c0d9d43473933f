// The system clock as the desktop reports it (local and UTC), for stamps and macro texts.
#pragma once

#include "platform/clock.h"

namespace vantorelle {

class QtClock : public Clock {
  public:
    DateTime local_now() const override;
    DateTime utc_now() const override;
};

// The one clock the desktop program hands to its station; it keeps no state.
Clock& qt_system_clock();

}  // namespace vantorelle
