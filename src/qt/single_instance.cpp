#include "qt/single_instance.h"

#include <QLocalSocket>
#include <QStandardPaths>

namespace vantorelle {

SingleInstance::SingleInstance(QString name) : name_(std::move(name)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // One line per hand-over; the text is UTF-8.
                while (socket->canReadLine()) {
                    const QString line = QString::fromUtf8(socket->readLine()).chopped(1);
                    if (on_command_line) on_command_line(line);
                    socket->write("ok\n");
                    socket->flush();
                }
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    server_.close();
}

QString SingleInstance::default_name() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = QStringLiteral("user");
    return QStringLiteral("vantorelle-") + user;
}

bool SingleInstance::hand_over(const QString& command_line, int timeout_ms) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeout_ms)) return false;
    QString line = command_line;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    socket.write(line.toUtf8() + '\n');
    socket.flush();
    // The running instance answers once it has taken the line.
    socket.waitForReadyRead(timeout_ms);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen() {
    if (server_.listen(name_)) return true;
    // A socket left behind by a program that did not end cleanly: nobody answers on it.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(300)) return false;
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

}  // namespace vantorelle
