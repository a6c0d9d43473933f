/*
 * Gathers facts about the system, the primary screen and the sound devices through Qt, has the
 * core turn them into a text report, and shows that report in a modal dialog. The report is built
 * once, before the window exists, and the same string serves the description, the edit and the
 * export, so a later export writes what was shown and not a fresh reading. The window class only
 * adjusts the placement of the two buttons and the size of the edit.
 */
#include "qt/device_info_window.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSysInfo>
#include <QThread>

#include "platform/clock.h"
#include "platform/notifier.h"
#include "qt/dialog_renderer.h"
#include "qt/qt_text.h"
#include "station/station.h"
#include "ui/device_info.h"

namespace vantorelle {

namespace {

struct StandardFormat {
    uint32_t bit;
    int rate, channels, bits;
};

// Each bit is a separate power of two, so the results can be combined with OR. Sample sizes here
// are 8 or 16 only: sound_facts treats whatever is not 8 as 16-bit.
constexpr StandardFormat kStandardFormats[] = {
    {1, 11025, 1, 8},   {2, 11025, 2, 8},   {4, 11025, 1, 16},    {8, 11025, 2, 16},
    {16, 22050, 1, 8},  {32, 22050, 2, 8},  {64, 22050, 1, 16},   {128, 22050, 2, 16},
    {256, 44100, 1, 8}, {512, 44100, 2, 8}, {1024, 44100, 1, 16}, {2048, 44100, 2, 16}};

// Asks the device about each table row in turn. One that takes only 44100 Hz at 16 bits, mono and
// stereo, contributes 1024 | 2048 = 3072 to the format mask.
DeviceSound sound_facts(const QAudioDevice& device) {
    DeviceSound d;
    d.name = from_qstring(device.description());
    for (const StandardFormat& f : kStandardFormats) {
        QAudioFormat format;
        format.setSampleRate(f.rate);
        format.setChannelCount(f.channels);
        format.setSampleFormat(f.bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
        if (device.isFormatSupported(format)) d.formats |= f.bit;
    }
    return d;
}

// Close pinned 3 pixels from the bottom-right corner, Export 80 pixels to its left, the report
// filling the rest down to 6 pixels above them.
class DeviceInfoWindow : public DialogWindow {
  public:
    using DialogWindow::DialogWindow;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        // The shared layout runs first because the lines below start from its result: they keep
        // the button sizes and the edit's top-left corner and change the rest.
        DialogWindow::resizeEvent(event);
        QWidget* close = control(kIdOk);
        QWidget* save = control(kCmdDeviceExport);
        QWidget* edit = control(kDeviceInfoEdit);
        if (!close || !save || !edit) return;
        const QSize b = close->size();
        // In a 240 x 240 window with a 50 x 14 Close button, Close goes to (187, 223), Export to
        // (107, 223), and the edit ends at y = 217. The 80 pixels run from left edge to left edge,
        // so they include Export's own width.
        close->move(width() - 3 - b.width(), height() - 3 - b.height());
        save->move(close->x() - 80, close->y());
        // A window smaller than the edit's offset would give a negative size; it is held at zero.
        edit->resize(qMax(0, width() - 2 - edit->x()), qMax(0, close->y() - 6 - edit->y()));
    }
};

}  // namespace

DeviceFacts qt_device_facts() {
    DeviceFacts facts;
    const QStringList version = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    bool ok = false;
    // The comma operator discards the number and tests only ok, so a part that is a genuine 0 is
    // accepted, while one that is not a number leaves the default in place. "10.0.19045" gives
    // major 10 and minor 0.
    if (version.size() > 0 && (version[0].toInt(&ok), ok)) facts.os_major = version[0].toInt();
    if (version.size() > 1 && (version[1].toInt(&ok), ok)) facts.os_minor = version[1].toInt();
    facts.os_description = from_qstring(QSysInfo::prettyProductName());
    facts.processors = QThread::idealThreadCount();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        facts.metrics = {{u"SM_CXSCREEN", g.width()}, {u"SM_CYSCREEN", g.height()}};
        const QSizeF mm = screen->physicalSize();
        facts.capabilities = {{u"TECHNOLOGY", 1},
                              {u"HORZSIZE", static_cast<int64_t>(mm.width())},
                              {u"VERTSIZE", static_cast<int64_t>(mm.height())},
                              {u"HORZRES", g.width()},
                              {u"VERTRES", g.height()},
                              {u"BITSPIXEL", screen->depth()},
                              {u"LOGPIXELSX", static_cast<int64_t>(screen->logicalDotsPerInchX())},
                              {u"LOGPIXELSY", static_cast<int64_t>(screen->logicalDotsPerInchY())}};
    }
    for (const QAudioDevice& d : QMediaDevices::audioInputs()) facts.inputs.push_back(sound_facts(d));
    for (const QAudioDevice& d : QMediaDevices::audioOutputs()) facts.outputs.push_back(sound_facts(d));
    return facts;
}

void run_device_info_dialog(Station& station, QWidget* owner) {
    const std::u16string report = device_info_report(qt_device_facts(), station.ports.clock);
    DeviceInfoWindow dialog(device_info_description(report), owner);
    dialog.setObjectName(QStringLiteral("devinfo"));
    // The edit shows lines; the file keeps the CR LF of the report.
    dialog.set_text(kDeviceInfoEdit, to_qstring(report).remove(QLatin1Char('\r')));
    if (auto* save = qobject_cast<QPushButton*>(dialog.control(kCmdDeviceExport))) {
        // The lambda refers to report and station by reference. That holds because exec() blocks
        // below until the dialog closes, and the connection ends with the dialog.
        QObject::connect(save, &QPushButton::clicked, &dialog, [&] {
            if (!station.ports.notifier) return;
            if (station.ports.files)
                device_info_export_and_tell(report, *station.ports.files, *station.ports.notifier);
            else
                station.ports.notifier->message("Vantorelle", "Cannot create log file.", NoticeIcon::Error);
        });
    }
    dialog.exec();
}

}  // namespace vantorelle
