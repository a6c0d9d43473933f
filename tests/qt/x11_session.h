// A private X display for GUI tests that need a real window system: Xvfb with a small window manager,
// started before the application and stopped when the session ends. Input is sent with xdotool as
// a user's pointer and keyboard would send it.
#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vantorelle {

class X11Session {
  public:
    // Starts Xvfb on a free display and the window manager on it, and points DISPLAY there.
    bool start(int width, int height);
    void stop();
    ~X11Session() { stop(); }

    const QString& error() const { return error_; }

    // Real input through the X server; each returns once the server has it. Events are handled
    // meanwhile, so a menu or dialog that the input opens runs its own loop as it would for a user.
    static bool click(const QPoint& global, int button);
    static bool key(const QString& keysym);
    static bool type(const QString& text);
    // Asks the window manager to activate a top-level window, as a click on its frame or a task switch does.
    static bool activate(unsigned long window_id);

  private:
    QProcess server_;
    QProcess manager_;
    QString error_;
};

}  // namespace vantorelle
