// Audio-file reading: the input is a file's bytes, written to one temporary file and read back through
// libsndfile as the command-line tool reads a recording. Success gives samples, failure a reason.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/audio_file.h"

namespace {

struct TempFile {
    TempFile() {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/vantorelle-fuzz-XXXXXX";
        fd = mkstemp(path.data());
        if (fd < 0) std::abort();
    }
    ~TempFile() {
        close(fd);
        unlink(path.c_str());
    }
    std::string path;
    int fd = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static TempFile file;
    if (ftruncate(file.fd, 0) != 0 || pwrite(file.fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    std::string error;
    const auto samples = vantorelle::read_audio_file(file.path, error);
    if (!samples && error.empty()) std::abort();
    return 0;
}
