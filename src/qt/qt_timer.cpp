/*
 * Wires a single-shot QTimer to the given function; an empty one is skipped.
 */
#include "qt/qt_timer.h"

namespace vantorelle {

QtTimer::QtTimer(std::function<void()> on_fire) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [fire = std::move(on_fire)] {
        if (fire) fire();
    });
}

}  // namespace vantorelle
