/*
 * Pins down how the bytes of a text file become UTF-16 text, from the pure decoder up to reading
 * real files. The decoder tests feed byte vectors and compare the text; the piece tests add how
 * many bytes were used, since a caller reading a long file continues from there. The fixture then
 * writes files into a temporary folder and reads them through DirectoryFiles, to check when a file
 * counts as complete and which kinds of path are refused with which reason.
 */
#include "tools/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/directory_files.h"

namespace vantorelle {
namespace {

namespace fs = std::filesystem;

// Writes the low byte of each unit first by shifting, so the bytes are the same whatever the byte
// order of the machine running the test.
std::vector<uint8_t> utf16le(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)});
    return bytes;
}

// A literal passed here is measured up to its first zero byte, so inputs that contain zeros are
// spelled as byte lists in the cases instead.
std::vector<uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::u16string text;
};

class TextFileDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TextFileDecode, TellsTheEncodingAndDropsTheMark) {
    EXPECT_EQ(text_file_decode(GetParam().bytes), GetParam().text);
}

// Without a mark, the bytes at odd offsets are summed: in UTF-16 little-endian they are the high
// halves, small for Latin text. A sum above ten times the byte count means 8-bit text. For "abcd",
// a zero and "efg" the sum is 98 + 100 + 101 + 103 = 402, more than 10 × 8, so the text is 8-bit
// and ends at its zero byte. Four bytes of line breaks sum to 20, within 10 × 4, so that rule
// alone is not enough for them.
INSTANTIATE_TEST_SUITE_P(
    TextFile, TextFileDecode,
    ::testing::Values(
        DecodeCase{"Utf8", bytes_of("cq \xC3\xA9 \xE2\x82\xAC \xD0\x96 \xF0\x9F\x98\x80"),
                   u"cq \u00E9 \u20AC \u0416 \U0001F600"},
        DecodeCase{"Utf8MarkIsDropped", bytes_of("\xEF\xBB\xBF" "cq \xC3\xA9"), u"cq \u00E9"},
        // Bytes that do not form UTF-8 are characters of their own codes; the rest is still UTF-8.
        DecodeCase{"EightBit", {'c', 'q', ' ', 'd', 'e', 0xE9}, u"cq de\u00E9"},
        DecodeCase{"EightBitBesideUtf8", bytes_of("caf\xC3\xA9 \xE9t\xE9"), u"caf\u00E9 \u00E9t\u00E9"},
        DecodeCase{"OverlongAndSurrogateFormsAreBytes", bytes_of("a\xC0\xAF\xED\xA0\x80z"),
                   u"a\u00C0\u00AF\u00ED\u00A0\u0080z"},
        // Once read as UTF-16 by the odd-offset sum: line feeds at odd offsets weigh little.
        DecodeCase{"LineBreaksAloneAreUtf8", bytes_of("\r\n\r\n"), u"\r\n\r\n"},
        DecodeCase{"Utf16OfAscii", {'c', 0, 'q', 0, '\r', 0, '\n', 0}, u"cq\r\n"},
        DecodeCase{"Utf16MarkIsDropped", utf16le(u"\uFEFFcq cq cq de test \u0416"), u"cq cq cq de test \u0416"},
        // The odd-offset sum alone would have taken this as 8-bit: 254 is more than 10 × 8 bytes.
        DecodeCase{"ShortUtf16TextAfterAMark", utf16le(u"\uFEFFcq\u0416"), u"cq\u0416"},
        DecodeCase{"Utf16BigEndianAfterItsMark", {0xFE, 0xFF, 0x04, 0x16, 0, 'a'}, u"\u0416a"},
        // 20 is exactly 10 × 2 bytes: not more, so UTF-16; 21 is more, so 8-bit.
        DecodeCase{"OddSumAtTheLimitIsUtf16", {0x41, 20}, u"\u1441"},
        DecodeCase{"OddSumAboveTheLimitIs8Bit", {0x41, 21}, u"A\u0015"},
        DecodeCase{"OddLastByteIsACharacterOfItsOwn", {'h', 0, 'i', 0, '!'}, u"hi!"},
        DecodeCase{"EndsAtAZeroCharacter", {'a', 0, 0, 0, 'b', 0}, u"a"},
        DecodeCase{"EightBitEndsAtAZeroByte", {'a', 'b', 'c', 'd', 0, 'e', 'f', 'g'}, u"abcd"},
        DecodeCase{"Empty", {}, u""}),
    [](const auto& info) { return info.param.name; });

TEST(TextFile, APieceHoldsAt32767CharactersAndOnlyTheFirst65534BytesCount) {
    const std::vector<uint8_t> eight_bit(40000, 'x');
    EXPECT_EQ(text_file_decode(eight_bit), std::u16string(32767, u'x'));

    // Odd bytes beyond the limit would have made it 8-bit.
    std::vector<uint8_t> wide;
    for (int i = 0; i < 32767; ++i) wide.insert(wide.end(), {'a', 0});
    // The first 65534 bytes have an odd-offset sum of 0. Were the tail counted too, it would add
    // 10000 × 255 = 2550000, above 10 × 85534 = 855340, and the text would be taken as 8-bit.
    wide.insert(wide.end(), 20000, 0xFF);
    EXPECT_EQ(text_file_decode(wide), std::u16string(32767, u'a'));
}

struct PieceCase {
    const char* name;
    std::vector<uint8_t> bytes;
    TextEncoding encoding;
    bool at_end;
    std::u16string text;
    // Bytes consumed by the piece, not characters produced. For "ab" and two bytes of a three-byte
    // character it is 2 while more may follow, and 4 at the end of the file, where the two stray
    // bytes become characters of their own.
    std::size_t used;
};

class TextFilePiece : public ::testing::TestWithParam<PieceCase> {};

// A character cut off by the end of a piece is left for the next one, unless the file ends there.
TEST_P(TextFilePiece, NeverSplitsACharacterBetweenPieces) {
    const TextPiece piece = text_file_decode_piece(GetParam().bytes, GetParam().encoding, GetParam().at_end);
    EXPECT_EQ(piece.text, GetParam().text);
    EXPECT_EQ(piece.used, GetParam().used);
    EXPECT_FALSE(piece.ended);
}

// Fills a piece almost to its limit before the interesting bytes. After 32766 letters one of the
// 32767 units is left, but U+1F600 needs two, so its four bytes stay unused even though the file
// ends there.
std::vector<uint8_t> ascii_then(std::size_t count, std::string_view tail) {
    std::vector<uint8_t> bytes(count, 'x');
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    TextFile, TextFilePiece,
    ::testing::Values(
        PieceCase{"Utf8CutInsideACharacter", bytes_of("ab\xE2\x82"), TextEncoding::Utf8, false, u"ab", 2},
        PieceCase{"Utf8CutAtTheEndOfTheFile", bytes_of("ab\xE2\x82"), TextEncoding::Utf8, true, u"ab\u00E2\u0082", 4},
        PieceCase{"Utf16PairCut", {'a', 0, 0x3D, 0xD8}, TextEncoding::Utf16Le, false, u"a", 2},
        PieceCase{"Utf16OddByteLeft", {'a', 0, 'b'}, TextEncoding::Utf16Le, false, u"a", 2},
        // The last unit of a full piece cannot take both halves of a pair.
        PieceCase{"Utf8PairDoesNotFitTheLastUnit", ascii_then(32766, "\xF0\x9F\x98\x80"), TextEncoding::Utf8, true,
                  std::u16string(32766, u'x'), 32766}),
    [](const auto& info) { return info.param.name; });

// Reading through the POSIX adapter: what is refused, and whether one piece held all of the file.
struct ReadFixture : ::testing::Test {
    // The process id keeps test programs running at the same time out of each other's folder, and
    // removing the folder first clears what an aborted run with the same id may have left.
    ReadFixture() : base(fs::temp_directory_path() / ("vantorelle-text-" + std::to_string(::getpid()))) {
        fs::remove_all(base);
        fs::create_directories(base);
    }
    ~ReadFixture() override { fs::remove_all(base); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the caller gets the path to read.
        std::ofstream(base / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (base / name).string();
    }
    fs::path base;
    DirectoryFiles files{std::nullopt};
};

// Both limits and the early end are covered: 65534 bytes fill one piece exactly and one byte more
// makes the file incomplete, while 32768 letters fit the bytes but are one character too many. A
// zero at offset 10 ends the text, so the remaining bytes of the 70000 do not make it incomplete.
TEST_F(ReadFixture, CompleteOnlyWhenOnePieceHeldTheWholeFile) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool complete;
    } cases[] = {{"utf-16 of exactly one piece", utf16le(std::u16string(32767, u'\u0416')), true},
                 {"utf-16 one byte longer", [] { auto b = utf16le(std::u16string(32767, u'\u0416')); b.push_back('a'); return b; }(), false},
                 {"8-bit past the character limit", std::vector<uint8_t>(32768, 'x'), false},
                 {"text ended by a zero", [] { std::vector<uint8_t> b(70000, 'x'); b[10] = 0; return b; }(), true}};
    for (const Case& c : cases) {
        const std::optional<TextFile> file = text_file_read(files, write("t.txt", c.bytes), ReadAccess::Chosen, nullptr);
        ASSERT_TRUE(file) << c.what;
        EXPECT_EQ(file->complete, c.complete) << c.what;
    }
}

TEST_F(ReadFixture, OnlyRegularFilesAreReadAndAHandOverIsNeverALink) {
    const std::string real = write("real.txt", bytes_of("hello"));
    const std::string link = (base / "link.txt").string();
    fs::create_symlink(real, link);
    const std::string fifo = (base / "pipe.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The same link is read when it was chosen and refused when it was handed over, so the access
    // value decides here and not the path.
    struct Case {
        const char* what;
        std::string path;
        ReadAccess access;
        FileFault fault;  // None: read
        const char* reason;
    } cases[] = {{"chosen link", link, ReadAccess::Chosen, FileFault::None, ""},
                 {"handed-over link", link, ReadAccess::HandOver, FileFault::Refused, "is a symbolic link"},
                 {"folder", base.string(), ReadAccess::Chosen, FileFault::Refused, "is a folder"},
                 {"pipe", fifo, ReadAccess::Chosen, FileFault::Refused, "is not a regular file"},
                 {"endless device", "/dev/zero", ReadAccess::Chosen, FileFault::Refused, "is not a regular file"},
                 {"missing", (base / "none.txt").string(), ReadAccess::Chosen, FileFault::Missing,
                  "No such file or directory"}};
    for (const Case& c : cases) {
        // A pipe without a writer can block its reader, and /dev/zero never reaches an end. The
        // time limit shows that they are refused by their kind, without waiting for their
        // contents.
        const auto start = std::chrono::steady_clock::now();
        FileError error;
        const std::optional<TextFile> file = text_file_read(files, c.path, c.access, &error);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
        if (c.fault == FileFault::None) {
            ASSERT_TRUE(file) << c.what;
            EXPECT_EQ(file->text, u"hello");
            continue;
        }
        EXPECT_FALSE(file) << c.what;
        EXPECT_EQ(error.fault, c.fault) << c.what;
        EXPECT_EQ(error.reason, c.reason) << c.what;
    }
}

}  // namespace
}  // namespace vantorelle
