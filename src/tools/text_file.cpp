#include "tools/text_file.h"

#include "platform/files.h"

namespace vantorelle {

std::u16string text_file_decode(std::span<const uint8_t> bytes) {
    if (bytes.size() > kTextFileMaxBytes) bytes = bytes.first(kTextFileMaxBytes);
    uint64_t odd_sum = 0;
    for (std::size_t i = 1; i < bytes.size(); i += 2) odd_sum += bytes[i];
    std::u16string text;
    if (odd_sum > 10 * static_cast<uint64_t>(bytes.size())) {
        const std::size_t n = bytes.size() < kTextFileMax8Bit ? bytes.size() : kTextFileMax8Bit;
        text.reserve(n);
        for (std::size_t i = 0; i < n && bytes[i] != 0; ++i) text.push_back(static_cast<char16_t>(bytes[i]));
        return text;
    }
    text.reserve((bytes.size() + 1) / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        // The zero that ends the text supplies the high byte of an odd last byte.
        const uint8_t high = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const auto unit = static_cast<char16_t>(bytes[i] | (high << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

std::optional<std::u16string> text_file_read(Files& files, const std::string& path, bool exclusive) {
    const std::optional<std::vector<uint8_t>> bytes = files.read_file(path, kTextFileMaxBytes, exclusive);
    if (!bytes) return std::nullopt;
    return text_file_decode(*bytes);
}

}  // namespace vantorelle
