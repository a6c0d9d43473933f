// One running instance per user: the first start listens on a local socket; a later start hands its
// command line over and exits. The running one brings itself forward, or, for "AppRunAfterWakeup",
// restarts its sound devices.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>

namespace vantorelle {

class SingleInstance : public QObject {
  public:
    explicit SingleInstance(QString name = default_name());
    ~SingleInstance() override;

    static QString default_name();

    // Hands `command_line` to a running instance; true when one took it (this start should exit).
    bool hand_over(const QString& command_line, int timeout_ms = 1000) const;
    // Starts listening; false when that is not possible (the program then runs on its own).
    bool listen();

    // Called with each command line a later start handed over.
    std::function<void(const QString&)> on_command_line;

  private:
    QString name_;
    QLocalServer server_;
};

}  // namespace vantorelle
