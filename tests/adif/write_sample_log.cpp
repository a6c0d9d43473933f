// Writes an ADIF log of one contact in every mode and variant, through the program's own append, for
// the independent reader to check. Usage: write_sample_log FILE
#include <cstdio>
#include <string>

#include "cli/directory_files.h"
#include "modems/mode_table.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tools/adif.h"

using namespace vantorelle;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_sample_log FILE\n");
        return 2;
    }
    DirectoryFiles files{std::nullopt};
    const DateTime now{2026, 12, 2, 22, 12, 34, 56, 0};
    int n = 0;
    for (ModeId mode = 0; mode < kModeCount; ++mode) {
        auto variants = mode_submodes(mode);
        const std::size_t count = variants.empty() ? 1 : variants.size();
        for (std::size_t i = 0; i < count; ++i) {
            AdifContact c;
            const std::u16string_view name = mode_name(mode);
            c.call = u"DL" + std::u16string(1, static_cast<char16_t>(u'A' + n % 26)) + u"9XYZ";
            c.name = u"J\u00fcrgen \u00c5se";  // non-ASCII: folded into the ASCII the format's text fields hold
            c.qth = u"K\u00f6ln";
            c.gridsquare = u"JO30ab";
            c.rst_sent = u"599";
            c.rst_rcvd = u"57N";
            // The reader's test finds the expected names by this comment: "MODE|variant".
            c.comment = std::u16string(name) + u"|" +
                        (variants.empty() ? std::u16string() : std::u16string(variants[i].text));
            c.station_callsign = u"G4XYZ";
            c.my_gridsquare = u"IO91wm";
            c.mode = mode;
            c.submode = variants.empty() ? 0 : variants[i].command;
            c.freq_hz = 14070000 + 1000 * n;
            c.year = 2026;
            c.month = 12;
            c.day = 22;
            c.hour = 12;
            c.minute = 34;
            c.second = n % 60;
            FileError error;
            if (!adif_append(files, argv[1], c, now, &error)) {
                std::fprintf(stderr, "write_sample_log: %s\n", error.reason.c_str());
                return 1;
            }
            ++n;
        }
    }
    std::printf("%d\n", n);
    return 0;
}
