#include "qt/message_box_notifier.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace vantorelle {

void MessageBoxNotifier::message(const std::string& caption, const std::string& text, NoticeIcon icon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(),
                 QString::fromStdString(text).replace("\r\n", " ").toUtf8().constData());
    QMessageBox::Icon qt_icon = QMessageBox::Information;
    if (icon == NoticeIcon::Error) qt_icon = QMessageBox::Critical;
    if (icon == NoticeIcon::Warning) qt_icon = QMessageBox::Warning;
    // A modal dialog blocks every window but its own children: a box raised from inside one must be
    // its child, and stay above it, or nothing could dismiss it until the dialog closed.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = owner_;
    auto* box = new QMessageBox(qt_icon, QString::fromStdString(caption),
                                QString::fromStdString(text).replace("\r\n", "\n"), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    if (parent && parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->show();
    box->raise();
    box->activateWindow();
}

}  // namespace vantorelle
