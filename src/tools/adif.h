// The contacts log in the interchange format logging programs read (ADIF 3.1, the .adi form): the
// record of one contact, the mode and submode names of each of our modes, the file's header and
// records, and the append of one contact to the log in the documents folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorelle {

class Files;
struct DateTime;
struct FileError;

constexpr char kAdifFile[] = "vantorelle.adi";

// One contact. Text fields are UTF-16 as the dialogs hold them; the writer makes them what the format
// allows. An empty field is left out.
struct AdifContact {
    std::u16string call, name, qth, gridsquare, comment, rst_sent, rst_rcvd;
    std::u16string station_callsign, my_gridsquare;
    std::u16string band;  // as typed; the band of `freq_hz` is used when it names none
    int32_t mode = 0;     // ModeId
    int32_t submode = 0;  // the channel's submode command, 0 for the default
    int64_t freq_hz = 0;  // RF frequency; 0 when not known
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // UTC, start of the contact
};

struct AdifMode {
    const char* mode;     // the format's MODE enumeration
    const char* submode;  // its SUBMODE, or empty when the mode has none for this variant
};

// MODE and SUBMODE of a mode and submode command; "" for a number outside the mode table.
AdifMode adif_mode(int32_t mode, int32_t submode);
// The band as the format spells it ("20m", "70cm") from what was typed ("20", "20 m", "20M"), or empty.
std::string adif_band_from_text(std::u16string_view text);
// The field "<NAME:length>value" with the length in bytes; nothing for an empty value.
std::string adif_field(std::string_view name, std::string_view value);
// The value of a text field as the format's String type allows: printable ASCII only, a line break as
// a space, accented Latin letters as their base letter and anything else as '?'.
std::string adif_ascii(std::u16string_view text);
// The file's header, created `created` (UTC).
std::string adif_header(const DateTime& created);
// One record ended by <EOR> and a line break.
std::string adif_record(const AdifContact& contact);
// "<folder>/vantorelle.adi" in the documents folder, or empty when there is none.
std::string adif_log_path(Files& files);
// Appends the contact to the file (created with the header when missing or empty) with one write of
// the whole record, so a crash never leaves half of one. False, with the reason, when it cannot.
bool adif_append(Files& files, const std::string& path, const AdifContact& contact, const DateTime& now,
                 FileError* error);

}  // namespace vantorelle
