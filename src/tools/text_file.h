// Text files from outside the program (files sent from the macro menu, the AutoSend file, the
// command-line tool's --text-file), read the same way everywhere. A byte-order mark decides and is
// dropped; otherwise text that is valid UTF-8 is UTF-8 (the Linux norm), and the rest is told apart as
// 8-bit or UTF-16 little-endian by the bytes at odd offsets. 8-bit text is decoded as UTF-8 where
// its bytes form UTF-8 and byte by byte (Latin-1) where they do not, so no byte is lost.
// Input: the file's bytes (or its path through the Files port); output: UTF-16 text, ended at a zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/files.h"

namespace vantorelle {

constexpr std::size_t kTextFileMaxBytes = 65534;  // read in one piece
constexpr std::size_t kTextFileMaxChars = 32767;  // UTF-16 code units taken from one piece

enum class TextEncoding { Utf8, Utf16Le, Utf16Be };  // Utf8 with the byte-by-byte fallback

// How the start of a file is to be read, and the length of its byte-order mark (0 without one).
struct TextFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t mark = 0;
};
TextFormat text_file_format(std::span<const uint8_t> head);

// One piece of text from the bytes (a byte-order mark already skipped): at most kTextFileMaxChars
// units; `used` bytes were taken. Unless `at_end`, a character cut off by the end of the bytes is left
// for the next piece. `ended`: a zero character ended the text (what follows it is not text).
struct TextPiece {
    std::u16string text;
    std::size_t used = 0;
    bool ended = false;
};
TextPiece text_file_decode_piece(std::span<const uint8_t> bytes, TextEncoding encoding, bool at_end);

// The first piece of a file's bytes.
std::u16string text_file_decode(std::span<const uint8_t> bytes);

// The first piece of a file; `complete` is false when the file holds more text than one piece.
struct TextFile {
    std::u16string text;
    bool complete = true;
};
std::optional<TextFile> text_file_read(Files& files, const std::string& path, ReadAccess access,
                                       FileError* error);

}  // namespace vantorelle
