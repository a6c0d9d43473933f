/*
 * Runs a private X server and window manager as child processes and drives them with xdotool. A
 * successful start() must come first: it sets DISPLAY in this process, and children started later
 * inherit it, which is how the static input calls reach the private display. A failed start()
 * leaves its reason in error_. stop() serves both a launch that failed halfway and the normal end.
 */
#include "x11_session.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

namespace vantorelle {
namespace {

bool run_xdotool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForStarted(5000)) return false;
    // Keep the application's loop running: the input may open a menu that must see its events.
    if (!QTest::qWaitFor([&tool] { return tool.state() == QProcess::NotRunning; }, 10000)) {
        tool.kill();
        tool.waitForFinished(1000);
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace

bool X11Session::start(int width, int height) {
    for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            error_ = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            return false;
        }
    }
    // A socket or a lock file marks a number as taken, so with :90 in use the search moves on to
    // :91.
    int display = 90;
    while (display < 200 && (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
                             QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))))
        ++display;
    const QString name = QStringLiteral(":%1").arg(display);
    server_.start(QStringLiteral("Xvfb"), {name, QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("%1x%2x24").arg(width).arg(height),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
    // Waits up to 100 times 50 ms, five seconds, for the socket to appear.
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i) QThread::msleep(50);
    if (!QFile::exists(socket)) {
        error_ = QStringLiteral("Xvfb did not start on %1").arg(name);
        stop();
        return false;
    }
    // Set before openbox starts, so that it inherits the new display.
    qputenv("DISPLAY", name.toLatin1());
    manager_.start(QStringLiteral("openbox"), {});
    if (!manager_.waitForStarted(5000)) {
        error_ = QStringLiteral("the window manager did not start");
        stop();
        return false;
    }
    QThread::msleep(500);  // the manager takes over the root window before the first client maps
    return true;
}

void X11Session::stop() {
    // The manager is a client of the server and so ends first. Processes not running are skipped,
    // which lets stop() be called again.
    for (QProcess* p : {&manager_, &server_}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(1000);
        }
    }
}

bool X11Session::click(const QPoint& global, int button) {
    return run_xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                        QString::number(global.y()), QStringLiteral("click"), QString::number(button)});
}

bool X11Session::activate(unsigned long window_id) {
    return run_xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window_id)});
}

bool X11Session::type(const QString& text) {
    return run_xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

bool X11Session::key(const QString& keysym) {
    return run_xdotool({QStringLiteral("key"), keysym});
}

}  // namespace vantorelle
