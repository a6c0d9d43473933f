/*
 * Splits a single QDateTime reading, local or UTC, into the fields of a DateTime, so the date and
 * the time of a stamp belong to the same instant.
 */
#include "qt/qt_clock.h"

#include <QDateTime>

namespace vantorelle {
namespace {

DateTime broken_down(const QDateTime& at) {
    const QDate date = at.date();
    const QTime time = at.time();
    DateTime d;
    d.year = date.year();
    d.month = date.month();
    // Sunday becomes 7 % 7 = 0, while Monday to Saturday stay 1 to 6.
    d.day_of_week = date.dayOfWeek() % 7;  // Qt counts Monday 1 .. Sunday 7
    d.day = date.day();
    d.hour = time.hour();
    d.minute = time.minute();
    d.second = time.second();
    d.millisecond = time.msec();
    return d;
}

}  // namespace

DateTime QtClock::local_now() const {
    return broken_down(QDateTime::currentDateTime());
}

DateTime QtClock::utc_now() const {
    return broken_down(QDateTime::currentDateTimeUtc());
}

Clock& qt_system_clock() {
    static QtClock clock;
    return clock;
}

}  // namespace vantorelle
