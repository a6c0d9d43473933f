#include "qt/message_box_notifier.h"

#include <QMessageBox>
#include <cstdio>

namespace vantorelle {

void MessageBoxNotifier::message(const std::string& caption, const std::string& text, NoticeIcon icon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(),
                 QString::fromStdString(text).replace("\r\n", " ").toUtf8().constData());
    QMessageBox::Icon qt_icon = QMessageBox::Information;
    if (icon == NoticeIcon::Error) qt_icon = QMessageBox::Critical;
    if (icon == NoticeIcon::Warning) qt_icon = QMessageBox::Warning;
    auto* box = new QMessageBox(qt_icon, QString::fromStdString(caption),
                                QString::fromStdString(text).replace("\r\n", "\n"), QMessageBox::Ok, owner_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

}  // namespace vantorelle
