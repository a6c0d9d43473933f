/*
 * Subscribes to the sleep signal on construction and passes on its wake-up half. Without D-Bus
 * support or a system bus, connected_ stays false.
 */
#include "qt/sleep_watcher.h"

#ifdef VANTORELLE_HAVE_DBUS
#include <QDBusConnection>
#endif

namespace vantorelle {

SleepWatcher::SleepWatcher() {
#ifdef VANTORELLE_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
        connected_ =
            bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                        this, SLOT(prepare_for_sleep(bool)));
#endif
}

void SleepWatcher::prepare_for_sleep(bool going_to_sleep) {
    // The signal carries true before sleep and false after it.
    if (!going_to_sleep && on_resume) on_resume();
}

}  // namespace vantorelle
