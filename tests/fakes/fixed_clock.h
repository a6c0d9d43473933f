// A clock that shows whatever time the test sets, the same for local and UTC unless told otherwise.
#pragma once

#include "platform/clock.h"

namespace vantorelle {

class FixedClock : public Clock {
  public:
    FixedClock() = default;
    explicit FixedClock(const DateTime& both) : local(both), utc(both) {}
    DateTime local_now() const override { return local; }
    DateTime utc_now() const override { return utc; }

    // Year, month, day, hour, minute (seconds and milliseconds zero) for both times.
    void set(int year, int month, int day, int hour, int minute);

    DateTime local;
    DateTime utc;
};

}  // namespace vantorelle
