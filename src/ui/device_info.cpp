/*
 * Builds a plain text report from the facts the host supplies, describes the dialog that shows it,
 * and writes the text to a file. device_info_report gathers its lines in one Report, in a fixed
 * order: system, times, metrics, capabilities, sound inputs, sound outputs. The dialog and the
 * export both take the finished text, so what is saved need not be gathered again.
 * export_device_info returns its failure as text, and device_info_export_and_tell turns either
 * result into a message box.
 */
#include "ui/device_info.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/notifier.h"
#include "tools/app_paths.h"

namespace vantorelle {

namespace {

// One bit of a device's mask and the line printed when that bit is set.
struct Flag {
    uint32_t bit;
    std::u16string_view text;
};

// The order here is the order in the report, not that of the bits: a mask of 5 (1 + 4) prints the
// first two entries, mono 8-bit and mono 16-bit at 11.025 kHz.
constexpr std::array<Flag, 12> kFormats = {{{1, u"11.025 kHz, mono, 8-bit"},
                                            {4, u"11.025 kHz, mono, 16-bit"},
                                            {2, u"11.025 kHz, stereo, 8-bit"},
                                            {8, u"11.025 kHz, stereo, 16-bit"},
                                            {16, u"22.05 kHz, mono, 8-bit"},
                                            {64, u"22.05 kHz, mono, 16-bit"},
                                            {32, u"22.05 kHz, stereo, 8-bit"},
                                            {128, u"22.05 kHz, stereo, 16-bit"},
                                            {256, u"44.1 kHz, mono, 8-bit"},
                                            {1024, u"44.1 kHz, mono, 16-bit"},
                                            {512, u"44.1 kHz, stereo, 8-bit"},
                                            {2048, u"44.1 kHz, stereo, 16-bit"}}};

// Also in report order: a mask of 12 prints LRVOLUME (8) before VOLUME (4).
constexpr std::array<Flag, 6> kFeatures = {{{8, u"LRVOLUME"},
                                            {1, u"PITCH"},
                                            {2, u"PLAYBACKRATE"},
                                            {16, u"SYNC"},
                                            {4, u"VOLUME"},
                                            {32, u"SAMPLEACCURATE"}}};

// Indexed by the TECHNOLOGY value itself, so the order must not change: 1 gives DT_RASDISPLAY.
constexpr std::array<std::u16string_view, 7> kTechnologies = {
    u"DT_PLOTTER",    u"DT_RASDISPLAY", u"DT_RASPRINTER", u"DT_RASCAMERA",
    u"DT_CHARSTREAM", u"DT_METAFILE",   u"DT_DISPFILE"};

constexpr std::size_t kMetricWidth = 16;      // SM_CXICONSPACING
constexpr std::size_t kCapabilityWidth = 13;  // POLYGONALCAPS

// Widens char by char, which is right for ASCII only; the callers here pass nothing but formatted
// numbers.
std::u16string ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string number(int64_t value) {
    return ascii(std::to_string(value));
}

// Pads on the right and never cuts: "SM_CXSCREEN" with its 11 characters gets 5 blanks at width
// 16, and a longer name stays whole.
std::u16string padded(std::u16string_view text, std::size_t width) {
    std::u16string out(text);
    if (out.size() < width) out.append(width - out.size(), u' ');
    return out;
}

class Report {
  public:
    void line(std::u16string_view text) {
        text_ += text;
        text_ += u"\r\n";
    }
    // Labels bring their own trailing blanks, so that the numbers after the tab line up.
    void value(std::u16string_view label, int64_t v) { line(std::u16string(label) + u"\t" + number(v)); }
    std::u16string text_;
};

// Prints no heading. The report calls it twice with the same labels, so only the order, local time
// and then UTC, tells the two blocks apart.
void time_section(Report& r, const DateTime& t) {
    r.value(u"wYear         ", t.year);
    r.value(u"wMonth        ", t.month);
    r.value(u"wDayOfWeek    ", t.day_of_week);
    r.value(u"wDay          ", t.day);
    r.value(u"wHour         ", t.hour);
    r.value(u"wMinute       ", t.minute);
    r.value(u"wSecond       ", t.second);
    r.value(u"wMilliseconds ", t.millisecond);
}

// Devices are numbered from 0 within each call, each after a blank line; an empty list adds
// nothing. `output` switches on the feature lines, which apply to output devices only.
void sound_section(Report& r, const std::vector<DeviceSound>& devices, std::u16string_view title,
                   bool output) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceSound& d = devices[i];
        r.line(u"");
        r.line(std::u16string(title) + number(static_cast<int64_t>(i)));
        // All three numbers are needed for the long form; if one is missing, the name is printed
        // alone.
        if (d.manufacturer && d.product && d.version) {
            // The two version bytes are printed in decimal: 0x050A comes out as 5.10.
            r.line(u"manufacturer: " + number(*d.manufacturer) + u", product: " + number(*d.product) +
                   u", ver: " + number((*d.version >> 8) & 0xFF) + u"." + number(*d.version & 0xFF) +
                   u", name: " + d.name);
        } else {
            r.line(u"name: " + d.name);
        }
        for (const Flag& f : kFormats)
            if (d.formats & f.bit) r.line(f.text);
        if (output)
            for (const Flag& f : kFeatures)
                if (d.features & f.bit) r.line(f.text);
    }
}

}  // namespace

// The optionals are tested for presence, not for their value, so a fact that is 0 is still
// printed.
std::u16string device_info_report(const DeviceFacts& facts, const Clock* clock) {
    Report r;
    if (facts.os_major) r.value(u"dwMajorVersion      ", *facts.os_major);
    if (facts.os_minor) r.value(u"dwMinorVersion      ", *facts.os_minor);
    if (facts.os_build) r.value(u"dwBuildNumber       ", *facts.os_build);
    if (facts.os_description) r.line(u"szCSDVersion:       \t" + *facts.os_description);
    if (clock) {
        time_section(r, clock->local_now());
        time_section(r, clock->utc_now());
    }
    if (facts.page_size) r.value(u"dwPageSize                  ", *facts.page_size);
    if (facts.processors) r.value(u"dwNumberOfProcessors        ", *facts.processors);
    for (const NamedValue& m : facts.metrics) r.value(padded(m.name, kMetricWidth), m.value);
    for (const NamedValue& c : facts.capabilities) {
        char digits[32];
        // A blank and then at least eight places, right-aligned: 1920 gets five blanks in front.
        // The longest 64-bit number takes 20 characters, so 32 bytes are enough.
        std::snprintf(digits, sizeof digits, " %8lld", static_cast<long long>(c.value));
        r.line(padded(c.name, kCapabilityWidth) + u" \t" + ascii(digits));
        // The range test guards the table index; a negative value or one of 7 and above shows just
        // its number.
        if (c.name == u"TECHNOLOGY" && c.value >= 0 && c.value < static_cast<int64_t>(kTechnologies.size()))
            r.line(u"   " + std::u16string(kTechnologies[static_cast<std::size_t>(c.value)]));
    }
    sound_section(r, facts.inputs, u"Sound Input Device ", false);
    sound_section(r, facts.outputs, u"Sound Output Device ", true);
    return r.text_;
}

DialogBuilder device_info_description(const std::u16string& report) {
    DialogBuilder b;
    dialog_begin(b, u"Device Info", 0, 0, 0, 110, 90, u"Tahoma", 8);
    // Read-only with a vertical scroll bar, as the text grows with the number of metrics and
    // devices.
    dialog_add_control(b, DialogClass::Edit, report, kDlgMultiline | kDlgVScroll | kDlgReadOnly,
                       kDlgStaticEdge, 2, 2, 100, 100, kDeviceInfoEdit);
    dialog_add_control(b, DialogClass::Button, u"Close", kDlgTabStop | kDlgDefaultButton, 0, 2, 140, 50, 15,
                       kIdOk);
    dialog_add_control(b, DialogClass::Button, u"Export to file", kDlgTabStop, 0, 50, 140, 50, 15,
                       kCmdDeviceExport);
    return b;
}

// `why` is written only on failure and may be null.
std::optional<std::string> export_device_info(const std::u16string& report, Files& files, std::string* why) {
    const auto folder = documents_folder(files);
    if (!folder) {
        if (why) *why = "there is no documents folder";
        return std::nullopt;
    }
    const std::string path = *folder + "/devinfo.txt";
    std::string bytes;
    bytes.reserve(report.size());
    // Keeps the low byte of each character, so those up to U+00FF keep their code: U+00E9 is
    // written as the byte 0xE9.
    for (char16_t c : report) bytes += static_cast<char>(c & 0xFF);
    FileError error;
    if (!files.write_file(path, bytes, &error)) {
        if (why) *why = path + ": " + error.reason;
        return std::nullopt;
    }
    return path;
}

void device_info_export_and_tell(const std::u16string& report, Files& files, Notifier& notifier) {
    std::string why;
    // The path exists only on success; in the other branch `why` has been filled by the failed
    // export.
    if (const auto path = export_device_info(report, files, &why))
        notifier.message("Vantorelle", "Log was saved to a file\r\n" + *path, NoticeIcon::Information);
    else
        notifier.message("Vantorelle", "Cannot create log file.\r\n" + why, NoticeIcon::Error);
}

}  // namespace vantorelle
