#include "qt/qt_process_launcher.h"

#include <QProcess>
#include <QStringList>

namespace vantorelle {

bool QtProcessLauncher::start(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& working_folder) {
    QStringList list;
    for (const std::string& a : arguments) list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), list,
                                   QString::fromStdString(working_folder));
}

}  // namespace vantorelle
