/*
 * Tests whether a path leads to an executable regular file, and starts programs detached through
 * QProcess.
 */
#include "qt/qt_process_launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <array>
#include <climits>
#include <cstdlib>

namespace vantorelle {

bool QtProcessLauncher::is_program(const std::string& path) {
    std::array<char, PATH_MAX> resolved{};
    // Links are resolved first, so a dangling link or a missing file fails here.
    if (path.empty() || !::realpath(path.c_str(), resolved.data())) return false;
    struct stat st {};
    // A searchable directory also passes X_OK, hence the regular-file test.
    return ::stat(resolved.data(), &st) == 0 && S_ISREG(st.st_mode) && ::access(resolved.data(), X_OK) == 0;
}

bool QtProcessLauncher::start(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& working_folder) {
    QStringList list;
    for (const std::string& a : arguments) list << QString::fromStdString(a);
    // True means the program was started; its exit status is not seen here.
    return QProcess::startDetached(QString::fromStdString(program), list,
                                   QString::fromStdString(working_folder));
}

}  // namespace vantorelle
