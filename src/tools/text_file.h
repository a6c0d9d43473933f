// Text files written by other programs (files sent from the macro menu, the AutoSend file): the first
// 65534 bytes of the file, taken as 8-bit or UTF-16 little-endian text by the bytes at odd offsets.
// Input: the file's bytes (or its path through the Files port); output: the text, ended at a zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantorelle {

class Files;

constexpr std::size_t kTextFileMaxBytes = 65534;  // read from the start of the file
constexpr std::size_t kTextFileMax8Bit = 32767;   // characters kept of an 8-bit text

// 8-bit when the bytes at odd offsets add up to more than 10 × the byte count: each of the first 32767
// bytes is the character of that code. Otherwise UTF-16 little-endian as it is (a byte-order mark
// stays); an odd last byte is a character of its own. The text ends before its first zero character.
std::u16string text_file_decode(std::span<const uint8_t> bytes);

// Reads and decodes the file; nothing when it cannot be opened or read (exclusive: see Files::read_file).
std::optional<std::u16string> text_file_read(Files& files, const std::string& path, bool exclusive);

}  // namespace vantorelle
