/*
 * Shows a contact record in a dialog, takes the edited texts back and passes the contact to an
 * outside logger as a small text file. qso_dialog_hand_over stores the edits in the record and
 * calls qso_hand_over, which reads two settings, checks the folder and the program path, writes
 * the file and then starts the program. The record is cleared after success; a refusal leaves the
 * new texts in it.
 */
#include "tools/qso.h"

#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/notifier.h"
#include "platform/process_launcher.h"
#include "platform/settings_store.h"

namespace vantorelle {

namespace {

// The order is the field index shared by the record, the dialog ids and the index list in
// qso_hand_over_bytes, so a label that moves must take those along.
constexpr std::array<std::u16string_view, kQsoFields> kLabels = {u"Call", u"Name",   u"QTH",    u"Loc",
                                                                 u"Band", u"TX RST", u"RX RST", u"Notes"};

// Paths come from the settings store as UTF-16; the file system takes UTF-8.
std::string to_utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A leading unit joins with the trailing one after it: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. The length test comes first, so a leading unit at the end does not
        // cause a read past the text.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void append_line(std::string& out, std::u16string_view text) {
    // Both units of a CR LF pair turn into spaces, so the pair leaves two; U+20AC keeps just its
    // low byte AC.
    for (char16_t c : text) out += (c == u'\r' || c == u'\n') ? ' ' : static_cast<char>(c & 0xFF);
    out += "\r\n";
}

std::optional<std::string> non_empty_text(const SettingsStore& store, const char* name) {
    auto text = store.get_text(kQsoLoggerGroup, name);
    if (!text || text->empty()) return std::nullopt;
    return to_utf8(*text);
}

// A path from the settings names what it seems to: no control characters, and no empty, "." or ".."
// step that could climb out of the logger's folder.
bool plain_path(std::string_view path) {
    // The cast keeps bytes from 0x80 up, parts of UTF-8 sequences, from counting as negative and
    // so below 0x20 where char is signed.
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    // The path must not be empty here, as front() is undefined on an empty view. Callers pass a
    // non-empty setting or a path built from one.
    std::size_t start = path.front() == '/' ? 1 : 0;
    if (path == "/") return true;
    // The bound includes size() so that a trailing slash gives one more, empty step: "/opt/"
    // yields "opt", then start is 5, the length, and the path is refused.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view step = path.substr(start, end - start);
        if (step.empty() || step == "." || step == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::u16string_view qso_label(int index) {
    if (index < 0 || index >= kQsoFields) return {};
    return kLabels[static_cast<std::size_t>(index)];
}

QsoRecord qso_create() {
    return QsoRecord{};
}

void qso_clear(QsoRecord& qso) {
    for (auto& field : qso.fields) field.clear();
    qso.freq_hz = 0;
}

DialogBuilder qso_description(const QsoRecord& qso) {
    DialogBuilder b;
    dialog_begin(b, u"QSO", 0, 0, 0, 110, 120, u"Tahoma", 9);
    for (int i = 0; i < kQsoFields; ++i) {
        const int y = 12 * i + 2;
        dialog_add_control(b, DialogClass::Static, std::u16string(qso_label(i)), kDlgRight, 0, 2, y, 30, 10,
                           kQsoLabelFirst + i);
        dialog_add_control(b, DialogClass::Edit, qso.fields[static_cast<std::size_t>(i)],
                           kDlgTabStop | kDlgAutoHScroll, 0, 34, y, 101, 10, kQsoEditFirst + i);
    }
    // The hand-over has no control of its own in the description; a button offers it.
    dialog_add_control(b, DialogClass::Button, u"MobileLog2", kDlgTabStop, 0, 2, 12 * kQsoFields + 2, 50, 12,
                       kCmdQsoHandOver);
    dialog_add_ok_cancel(b);
    b.stretch_first = kQsoEditFirst;
    b.stretch_count = kQsoFields;
    return b;
}

void qso_apply(QsoRecord& qso, const std::array<std::u16string, kQsoFields>& edits) {
    for (std::size_t i = 0; i < qso.fields.size(); ++i) qso.fields[i] = edits[i];
}

std::string qso_hand_over_bytes(const QsoRecord& qso, std::u16string_view mode_name) {
    std::string out;
    // Loc and Band (3 and 4) are left out. The lines carry no labels, so their order alone tells
    // the reader which field is which.
    for (int field : {0, 1, 2, 5, 6}) append_line(out, qso.fields[static_cast<std::size_t>(field)]);
    append_line(out, mode_name);
    append_line(out, qso.fields[7]);
    return out;
}

bool qso_hand_over(const QsoRecord& qso, std::u16string_view mode_name, const SettingsStore& store,
                   Files& files, ProcessLauncher& launcher, Notifier* notifier) {
    if (!store.has_group(kQsoLoggerGroup)) return false;
    const auto folder = non_empty_text(store, "InstallDir");
    const auto program = non_empty_text(store, "ProgramName");
    if (!folder || !program) return false;
    auto refuse = [&](const std::string& text) {
        if (notifier)
            notifier->message("Vantorelle Error", "The outside logger is not started:\r\n" + text,
                              NoticeIcon::Error);
        return false;
    };
    std::string base = *folder;
    // One trailing slash is dropped, as plain_path would refuse the empty step after it:
    // "/opt/log/" becomes "/opt/log", while a lone "/" stays.
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.front() != '/' || !plain_path(base))
        return refuse("its folder \"" + *folder +
                      "\" is not an absolute path without \".\" or \"..\" steps.");
    // With the root as folder the slash is already there; a second one would make an empty step
    // and be refused.
    const std::string separator = base == "/" ? "" : "/";
    // An absolute program replaces the folder in this path, but the file and the working folder
    // below still use base.
    const std::string path = program->front() == '/' ? *program : base + separator + *program;
    // Checked before anything is written, so a refused setting leaves no file behind either.
    if (!plain_path(path) || !launcher.is_program(path))
        return refuse("\"" + path + "\" is not a program file.");
    if (!files.write_file(base + separator + kQsoHandOverFile, qso_hand_over_bytes(qso, mode_name), nullptr))
        return false;
    launcher.start(path, {}, base);
    return true;
}

bool qso_dialog_hand_over(QsoRecord& qso, const std::array<std::u16string, kQsoFields>& edits,
                          std::u16string_view mode_name, const SettingsStore& store, Files& files,
                          ProcessLauncher& launcher, Notifier* notifier) {
    qso_apply(qso, edits);
    if (!qso_hand_over(qso, mode_name, store, files, launcher, notifier)) return false;
    qso_clear(qso);
    return true;
}

}  // namespace vantorelle
