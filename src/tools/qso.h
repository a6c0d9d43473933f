// The contact in progress on a channel and its hand-over to the outside logger: the QSO dialog's
// description, the fields it gives back, and the hand-over file written into the logger's folder
// (found under the "MobileLog2" settings group) before the logger is started.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "model/commands.h"  // kCmdQsoHandOver: "MobileLog2" inside the QSO dialog
#include "model/dialog_builder.h"
#include "tools/qso_record.h"

namespace vantorelle {

class Files;
class Notifier;
class ProcessLauncher;
class SettingsStore;

constexpr int kQsoFields = 8;        // Call, Name, QTH, Loc, Band, TX RST, RX RST, Notes
constexpr int kQsoLabelFirst = 101;  // 101 + field
constexpr int kQsoEditFirst = 201;   // 201 + field
constexpr char kQsoHandOverFile[] = "vantorelle_log.txt";
constexpr char kQsoLoggerGroup[] = "MobileLog2";

// "Call", "Name", "QTH", "Loc", "Band", "TX RST", "RX RST", "Notes"; empty when out of range.
std::u16string_view qso_label(int index);

QsoRecord qso_create();
void qso_clear(QsoRecord& qso);

// The dialog with the record's fields in its edits.
DialogBuilder qso_description(const QsoRecord& qso);
// OK (or the hand-over): every field takes its edit's text.
void qso_apply(QsoRecord& qso, const std::array<std::u16string, kQsoFields>& edits);

// The seven lines handed over (Call, Name, QTH, TX RST, RX RST, mode, Notes), one byte per character
// (the low 8 bits of each unit), each ended by CR LF. A line break inside a field becomes a space so
// the logger always reads seven lines.
std::string qso_hand_over_bytes(const QsoRecord& qso, std::u16string_view mode_name);

// Writes the file into the logger's "InstallDir" and starts its "ProgramName" (a name inside that
// folder, or an absolute path) with no arguments and that folder as working folder. False, with
// nothing written or started, when either setting is missing or empty, when the folder is not an
// absolute path or either has an empty, "." or ".." step, when the program is not a file that can be
// run (these two are told to the notifier when there is one), or when the file cannot be written.
// Whether the logger really runs is not known.
bool qso_hand_over(const QsoRecord& qso, std::u16string_view mode_name, const SettingsStore& store,
                   Files& files, ProcessLauncher& launcher, Notifier* notifier = nullptr);

// "MobileLog2" in the dialog: the record takes the edits and is handed over; true (close the dialog)
// when that worked, and the record is then cleared. False keeps the dialog open with the edits kept.
bool qso_dialog_hand_over(QsoRecord& qso, const std::array<std::u16string, kQsoFields>& edits,
                          std::u16string_view mode_name, const SettingsStore& store, Files& files,
                          ProcessLauncher& launcher, Notifier* notifier = nullptr);

}  // namespace vantorelle
