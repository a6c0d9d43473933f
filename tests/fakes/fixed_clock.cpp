/*
 * Builds one time from a default DateTime and gives it to both clocks, replacing whatever they
 * showed.
 */
#include "fakes/fixed_clock.h"

namespace vantorelle {

void FixedClock::set(int year, int month, int day, int hour, int minute) {
    DateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    local = t;
    utc = t;
}

}  // namespace vantorelle
