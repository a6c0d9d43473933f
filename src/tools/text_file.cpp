/*
 * Guesses the encoding of a text file from its first bytes and decodes a bounded piece of it into
 * UTF-16. text_file_format gives the encoding and the length of the mark to skip, and
 * text_file_decode_piece hands the rest to the matching decoder. A piece reports the bytes it used
 * and whether a zero ended the text; at_end tells the decoder that no more bytes follow, which
 * decides what happens to an unfinished character.
 */
#include "tools/text_file.h"

namespace vantorelle {
namespace {

enum class Utf8 { Valid, Invalid, CutOff };

// The UTF-8 sequence at bytes[i]: its code point and length when valid; CutOff when the bytes end
// inside a sequence that was valid so far. Overlong forms and surrogates are invalid.
Utf8 utf8_at(std::span<const uint8_t> bytes, std::size_t i, char32_t& code, std::size_t& length) {
    const uint8_t b = bytes[i];
    uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (b < 0x80) {
        code = b;
        length = 1;
        return Utf8::Valid;
    }
    // C0 and C1 could only begin overlong forms, so two-byte sequences start at C2.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        code = b & 0x0F;
        // After E0 a second byte below A0 would give a code under U+0800, which fits in two bytes;
        // ED stops at 9F, before the surrogates at U+D800.
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        code = b & 0x07;
        if (b == 0xF0) low = 0x90;
        // F4 90 would already be U+110000, past the last code point.
        if (b == 0xF4) high = 0x8F;
    } else {
        return Utf8::Invalid;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= bytes.size()) return Utf8::CutOff;
        const uint8_t c = bytes[i + k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return Utf8::Invalid;
        // E2 82 AC grows from 2 to 0x82 and then to 0x20AC.
        code = (code << 6) | (c & 0x3F);
    }
    return Utf8::Valid;
}

// Text that reads as UTF-8 throughout, without the zeros and control codes that UTF-16 text brings.
bool looks_utf8(std::span<const uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const uint8_t b = bytes[i];
        // Tab to carriage return (9 to 13) pass; another code below 0x20 makes the text fail this
        // test.
        if (b < 0x20 && (b < '\t' || b > '\r')) return false;
        char32_t code = 0;
        std::size_t length = 0;
        const Utf8 r = utf8_at(bytes, i, code, length);
        if (r == Utf8::CutOff) return true;  // the piece ends inside a character
        if (r == Utf8::Invalid) return false;
        i += length;
    }
    return true;
}

TextPiece decode_utf8(std::span<const uint8_t> bytes, bool at_end) {
    TextPiece piece;
    std::u16string& out = piece.text;
    out.reserve(bytes.size() < kTextFileMaxChars ? bytes.size() : kTextFileMaxChars);
    std::size_t i = 0;
    while (i < bytes.size() && out.size() < kTextFileMaxChars) {
        if (bytes[i] == 0) {
            piece.ended = true;
            break;
        }
        char32_t code = 0;
        std::size_t length = 0;
        const Utf8 r = utf8_at(bytes, i, code, length);
        // The unfinished bytes stay out of used, so the caller can put them in front of the next
        // piece.
        if (r == Utf8::CutOff && !at_end) break;
        // At the end of the text a cut-off sequence lands here too. One byte is taken and decoding
        // resumes at the next: a lone E9 becomes U+00E9.
        if (r != Utf8::Valid) {
            out.push_back(static_cast<char16_t>(bytes[i]));  // the byte as the character of that code
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            if (out.size() + 2 > kTextFileMaxChars) break;
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    piece.used = i;
    return piece;
}

TextPiece decode_utf16(std::span<const uint8_t> bytes, bool big_endian, bool at_end) {
    TextPiece piece;
    std::u16string& out = piece.text;
    out.reserve(bytes.size() / 2 < kTextFileMaxChars ? bytes.size() / 2 : kTextFileMaxChars);
    std::size_t i = 0;
    while (i + 1 < bytes.size() && out.size() < kTextFileMaxChars) {
        const uint8_t first = bytes[i], second = bytes[i + 1];
        const auto unit = static_cast<char16_t>(big_endian ? (first << 8) | second : first | (second << 8));
        if (unit == 0) {
            piece.ended = true;
            break;
        }
        // A pair is not split between two pieces.
        const bool leading = unit >= 0xD800 && unit <= 0xDBFF;
        // i + 3 is the partner's second byte. At the end of the text a lone leading unit is kept,
        // unless it would take the last place.
        if (leading && (out.size() + 1 == kTextFileMaxChars || (!at_end && i + 3 >= bytes.size()))) break;
        out.push_back(unit);
        i += 2;
    }
    if (!piece.ended && at_end && i + 1 == bytes.size() && out.size() < kTextFileMaxChars) {
        // An odd last byte is a character of its own, as if the zero that ends the text completed it.
        const auto unit = static_cast<char16_t>(big_endian ? bytes[i] << 8 : bytes[i]);
        if (unit == 0) {
            piece.ended = true;
        } else {
            out.push_back(unit);
            ++i;
        }
    }
    piece.used = i;
    return piece;
}

}  // namespace

TextFormat text_file_format(std::span<const uint8_t> head) {
    if (head.size() > kTextFileMaxBytes) head = head.first(kTextFileMaxBytes);
    if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) return {TextEncoding::Utf8, 3};
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xFE) return {TextEncoding::Utf16Le, 2};
    if (head.size() >= 2 && head[0] == 0xFE && head[1] == 0xFF) return {TextEncoding::Utf16Be, 2};
    if (looks_utf8(head)) return {TextEncoding::Utf8, 0};
    // Odd positions hold the high bytes of little-endian text. For 100 bytes the limit is 1000:
    // fifty ASCII letters as UTF-16 sum to 0, while 100 single-byte letters near 0x61 give about
    // 4850 and count as UTF-8.
    uint64_t odd_sum = 0;
    for (std::size_t i = 1; i < head.size(); i += 2) odd_sum += head[i];
    if (odd_sum > 10 * static_cast<uint64_t>(head.size())) return {TextEncoding::Utf8, 0};
    return {TextEncoding::Utf16Le, 0};
}

TextPiece text_file_decode_piece(std::span<const uint8_t> bytes, TextEncoding encoding, bool at_end) {
    switch (encoding) {
        case TextEncoding::Utf16Le: return decode_utf16(bytes, false, at_end);
        case TextEncoding::Utf16Be: return decode_utf16(bytes, true, at_end);
        case TextEncoding::Utf8: break;
    }
    return decode_utf8(bytes, at_end);
}

std::u16string text_file_decode(std::span<const uint8_t> bytes) {
    // Taken before the cut below, which would hide that more bytes follow.
    const bool at_end = bytes.size() <= kTextFileMaxBytes;
    if (!at_end) bytes = bytes.first(kTextFileMaxBytes);
    const TextFormat format = text_file_format(bytes);
    return text_file_decode_piece(bytes.subspan(format.mark), format.encoding, at_end).text;
}

std::optional<TextFile> text_file_read(Files& files, const std::string& path, ReadAccess access,
                                       FileError* error) {
    // One byte more than a piece tells whether the file goes on.
    std::optional<std::vector<uint8_t>> bytes = files.read_file(path, 0, kTextFileMaxBytes + 1, access, error);
    if (!bytes) return std::nullopt;
    const bool at_end = bytes->size() <= kTextFileMaxBytes;
    std::span<const uint8_t> head(*bytes);
    if (!at_end) head = head.first(kTextFileMaxBytes);
    const TextFormat format = text_file_format(head);
    TextPiece piece = text_file_decode_piece(head.subspan(format.mark), format.encoding, at_end);
    // used counts from behind the mark: a 3-byte mark and 10 bytes used match a head of 13. If the
    // character limit stops decoding earlier, the sum falls short and the text is incomplete.
    const bool complete = piece.ended || (at_end && format.mark + piece.used == head.size());
    return TextFile{std::move(piece.text), complete};
}

}  // namespace vantorelle
