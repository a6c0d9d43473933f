/*
 * Turns a contact into ADIF text and appends it to the log. adif_record converts the mode, the
 * band and each text field, then strings them together through adif_field, which drops empty
 * values, so a helper signals "nothing to write" by returning an empty string. adif_append decides
 * whether the file still needs adif_header and writes header and record together. Text is brought
 * down to ASCII before its length is taken, so the byte count in a field equals its character
 * count.
 */
#include "tools/adif.h"

#include <cstdio>

#include "modems/mode_table.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tools/app_paths.h"
#include "tools/dial.h"

namespace vantorelle {
namespace {

constexpr char kAdifVersion[] = "3.1.4";
constexpr char kProgramId[] = "Vantorelle";
constexpr char kProgramVersion[] = "1.0";

// Submode commands of the THROB family (1, 2, 4 tps) and of the Olivia family, in table order.
constexpr int kThrob1 = 33000, kThrob2 = 33001, kThrob4 = 33002;
// adif_mode compares the channel's submode with these, so they must stay equal to the submode
// commands of the mode table.
constexpr int kOlivia4_250 = 33010, kOlivia4_500 = 33011, kOlivia16_500 = 33012, kOlivia16_1k = 33013,
              kOlivia8_250 = 33014, kOlivia8_500 = 33015, kOlivia32_1k = 33016;

// Latin-1 letters 0xC0..0xFF by their base letter; '?' where there is none.
constexpr char kLatin1Base[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";

// Keeps the width at two characters whatever comes in: 7 gives "07", while -1 and 120 both give
// "00".
std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v < 0 || v > 99 ? 0 : v);
    return b;
}

// Year 2024, month 3, day 9 gives "20240309". Nothing is checked: a contact whose date was never
// set gives "00000000", which is not empty and is therefore written.
std::string date_text(int year, int month, int day) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d%02d%02d", year, month, day);
    return b;
}

}  // namespace

AdifMode adif_mode(int32_t mode, int32_t submode) {
    // 0 means the default, so it is replaced before the switch; the THROB and Olivia cases compare
    // real submode commands.
    if (submode == 0) submode = mode_default_submode(mode);
    switch (mode) {
    case kModeBpsk31: return {"PSK", "PSK31"};
    case kModeQpsk31: return {"PSK", "QPSK31"};
    case kModePsk63: return {"PSK", "PSK63"};
    case kModeRtty: return {"RTTY", ""};
    case kModeCw: return {"CW", ""};
    case kModeMfsk16: return {"MFSK", "MFSK16"};
    case kModeMfsk8: return {"MFSK", "MFSK8"};
    case kModeThrob:
        // A submode that is neither of the two named here counts as the slowest, THROB1; THROBX
        // below does the same.
        return {"THRB", submode == kThrob2 ? "THROB2" : submode == kThrob4 ? "THROB4" : "THROB1"};
    case kModeThrobx:
        return {"THRB", submode == kThrob2 ? "THRBX2" : submode == kThrob4 ? "THRBX4" : "THRBX1"};
    case kModeFeldhell: return {"HELL", ""};  // Feld Hell is the mode itself; its submodes are the others
    case kModeFmhell: return {"HELL", "FMHELL"};
    case kModeOlivia:
        switch (submode) {
        case kOlivia4_250: return {"OLIVIA", "OLIVIA 4/250"};
        case kOlivia8_250: return {"OLIVIA", "OLIVIA 8/250"};
        case kOlivia8_500: return {"OLIVIA", "OLIVIA 8/500"};
        case kOlivia16_500: return {"OLIVIA", "OLIVIA 16/500"};
        case kOlivia16_1k: return {"OLIVIA", "OLIVIA 16/1000"};
        case kOlivia32_1k: return {"OLIVIA", "OLIVIA 32/1000"};
        default: return {"OLIVIA", ""};  // 4/500 has no submode of its own
        }
    case kModeContestia: return {"CONTESTI", ""};
    case kModeRttym: return {"RTTYM", ""};
    case kModeAx25: return {"PKT", ""};
    case kModeMt63: return {"MT63", ""};
    default: return {"", ""};
    }
}

// Drops blanks, lowers the case and adds a missing "m", then accepts only an exact name. "20 M"
// and "20" both become "20m"; "14" becomes "14m", which is not a band, so the result is empty and
// adif_record falls back on the frequency.
std::string adif_band_from_text(std::u16string_view text) {
    std::string t;
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t') continue;
        // One character beyond this limit rejects the whole text, which also keeps the narrowing
        // to char below free of loss.
        if (c > 0x7E) return {};
        t.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c));
    }
    if (t.empty()) return {};
    if (t.back() != 'm') t += "m";
    // Only a name the band table knows: the band of a frequency inside it.
    static constexpr const char* kNames[] = {"2190m", "630m", "560m", "160m", "80m",  "60m", "40m",
                                              "30m",   "20m",  "17m",  "15m",  "12m",  "10m", "8m",
                                              "6m",    "5m",   "4m",   "2m",   "1.25m", "70cm"};
    // The list holds the same names as the band table in dial.cpp; a band added to one has to be
    // added to the other.
    for (const char* name : kNames)
        if (t == name) return t;
    return {};
}

// The length counts the value alone, not the space that follows it: MODE with "CW" gives
// "<MODE:2>CW ".
std::string adif_field(std::string_view name, std::string_view value) {
    if (value.empty()) return {};
    std::string out = "<";
    out += name;
    out += ":" + std::to_string(value.size()) + ">";
    out += value;
    out += " ";
    return out;
}

// Each UTF-16 unit gives one character or none: the "\n" of a "\r\n" pair and the second half of a
// surrogate pair add nothing. "é\r\nA" becomes "e A".
std::string adif_ascii(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n' || c == u'\t') {
            if (c == u'\n' && i > 0 && text[i - 1] == u'\r') continue;
            out.push_back(' ');
        } else if (c >= 0x20 && c <= 0x7E) {
            out.push_back(static_cast<char>(c));
        } else if (c >= 0xC0 && c <= 0xFF) {
            // The range test above keeps the index within 0..63, the 64 letters of the table; 0xE9
            // gives index 41, an "e".
            out.push_back(kLatin1Base[c - 0xC0]);
        } else if (c >= 0xDC00 && c <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF) {
            // The second half of a pair already gave its '?'.
        } else {
            out.push_back('?');
        }
    }
    return out;
}

std::string adif_header(const DateTime& created) {
    // The plain text has to come first: ADIF readers take a file that starts with "<" to have no
    // header.
    std::string out = "Contacts logged by Vantorelle\r\n";
    out += adif_field("ADIF_VER", kAdifVersion);
    out += adif_field("CREATED_TIMESTAMP", date_text(created.year, created.month, created.day) + " " +
                                               two(created.hour) + two(created.minute) + two(created.second));
    out += adif_field("PROGRAMID", kProgramId);
    out += adif_field("PROGRAMVERSION", kProgramVersion);
    out += "<EOH>\r\n";
    return out;
}

std::string adif_record(const AdifContact& c) {
    const AdifMode mode = adif_mode(c.mode, c.submode);
    std::string band = adif_band_from_text(c.band);
    // A band the operator typed wins over the one worked out from the frequency. If neither names
    // a band, BAND is left out.
    if (band.empty()) band = dial_band(c.freq_hz);
    std::string out;
    out += adif_field("CALL", adif_ascii(c.call));
    out += adif_field("QSO_DATE", date_text(c.year, c.month, c.day));
    out += adif_field("TIME_ON", two(c.hour) + two(c.minute) + two(c.second));
    // An unknown frequency (0) formats as empty text, so the field disappears instead of reading
    // zero.
    out += adif_field("FREQ", dial_format_mhz(c.freq_hz));
    out += adif_field("BAND", band);
    out += adif_field("MODE", mode.mode);
    out += adif_field("SUBMODE", mode.submode);
    out += adif_field("RST_SENT", adif_ascii(c.rst_sent));
    out += adif_field("RST_RCVD", adif_ascii(c.rst_rcvd));
    out += adif_field("NAME", adif_ascii(c.name));
    out += adif_field("QTH", adif_ascii(c.qth));
    out += adif_field("GRIDSQUARE", adif_ascii(c.gridsquare));
    out += adif_field("COMMENT", adif_ascii(c.comment));
    out += adif_field("STATION_CALLSIGN", adif_ascii(c.station_callsign));
    out += adif_field("MY_GRIDSQUARE", adif_ascii(c.my_gridsquare));
    out += "<EOR>\r\n";
    return out;
}

// documents_folder creates the folder when needed, so merely asking for the path can make it.
std::string adif_log_path(Files& files) {
    const auto folder = documents_folder(files);
    return folder ? *folder + "/" + kAdifFile : std::string();
}

bool adif_append(Files& files, const std::string& path, const AdifContact& contact, const DateTime& now,
                 FileError* error) {
    // A file that has nothing in it yet gets the header in the same write as the first record.
    FileError probe;
    // One byte is enough to tell an empty file from one with content. The fault goes into a local
    // probe because a missing file is no error for the caller.
    const auto start = files.read_file(path, 0, 1, ReadAccess::HandOver, &probe);
    const bool fresh = start ? start->empty() : probe.fault == FileFault::Missing;
    // A file that exists but cannot be read is left untouched: with its content unknown, a header
    // might land in the middle of it.
    if (!start && !fresh) {
        if (error) *error = probe;
        return false;
    }
    std::unique_ptr<AppendFile> file = files.open_append(path, error);
    if (!file) return false;
    const std::string bytes = (fresh ? adif_header(now) : std::string()) + adif_record(contact);
    return file->write(bytes, error);  // the release syncs it to storage
}

}  // namespace vantorelle
