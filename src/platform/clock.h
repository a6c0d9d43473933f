// The system clock as the core needs it: the current date and time, local or UTC, broken down into
// calendar fields.
#pragma once

namespace vantorelle {

struct DateTime {
    int year = 0;         // four digits
    int month = 0;        // 1..12
    int day_of_week = 0;  // 0 Sunday .. 6 Saturday
    int day = 0;          // 1..31
    int hour = 0;         // 0..23
    int minute = 0;       // 0..59
    int second = 0;       // 0..59
    int millisecond = 0;  // 0..999
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual DateTime local_now() const = 0;
    virtual DateTime utc_now() const = 0;
};

}  // namespace vantorelle
