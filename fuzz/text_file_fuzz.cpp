// Text-file detection: any bytes decode to a text no longer than the bytes allow and without the zero
// that ends it; the same bytes read through the Files port decode the same way.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>

#include "platform/files.h"
#include "tools/text_file.h"

namespace vantorelle {
namespace {

// One file held in memory, read as the port reads it: at most max_bytes from the start.
class OneFile : public Files {
  public:
    explicit OneFile(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    std::optional<std::string> documents_location() const override { return std::nullopt; }
    bool make_folder(const std::string&) override { return false; }
    std::unique_ptr<AppendFile> open_append(const std::string&, FileError*) override { return nullptr; }
    bool write_file(const std::string&, std::string_view, FileError*) override { return false; }
    std::optional<std::vector<uint8_t>> read_file(const std::string&, uint64_t offset, std::size_t max_bytes,
                                                  ReadAccess, FileError*) override {
        const std::size_t from = static_cast<std::size_t>(std::min<uint64_t>(offset, bytes_.size()));
        const std::span<const uint8_t> b = bytes_.subspan(from).first(std::min(max_bytes, bytes_.size() - from));
        return std::vector<uint8_t>(b.begin(), b.end());
    }
    bool claim_file(const std::string&, const std::string&, FileError*) override { return false; }
    bool remove_file(const std::string&) override { return false; }

  private:
    std::span<const uint8_t> bytes_;
};

}  // namespace
}  // namespace vantorelle

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vantorelle;
    const std::span<const uint8_t> bytes(data, size);
    const std::u16string text = text_file_decode(bytes);
    if (text.size() > size || text.find(u'\0') != std::u16string::npos) std::abort();
    OneFile file(bytes);
    const std::optional<TextFile> read = text_file_read(file, "AutoSend.txt", ReadAccess::HandOver, nullptr);
    // Inputs well under the read limit reach the decoder whole.
    if (size < 4096 && (!read || read->text != text)) std::abort();
    return 0;
}
