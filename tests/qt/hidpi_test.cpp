// The desktop program at a device pixel ratio of 2 (ctest runs it with QT_SCALE_FACTOR=2): pictures
// made of pixels are enlarged without blur, the scale bar lands on whole device pixels with text drawn
// at the device resolution, icons come at the device resolution and the popup keeps its logical size.
#include <QSet>
#include <QSlider>
#include <QToolButton>
#include <cmath>

#include "channel/channel.h"
#include "cli/audio_file.h"
#include "gui_fixture.h"
#include "qt/hell_raster_widget.h"
#include "qt/slider_widget.h"
#include "qt/status_bar.h"
#include "qt/tx_icons.h"
#include "model/commands.h"
#include "waterfall/waterfall.h"

using namespace vantorelle;

namespace {

constexpr int kRatio = 2;

// Whether every bw x bh block of the area, counted from its top left corner, is of one colour.
bool blocks_are_uniform(const QImage& image, const QRect& area, int bw, int bh, QString* where) {
    for (int y = area.top(); y + bh <= area.bottom() + 1; y += bh)
        for (int x = area.left(); x + bw <= area.right() + 1; x += bw)
            for (int dy = 0; dy < bh; ++dy)
                for (int dx = 0; dx < bw; ++dx)
                    if (image.pixel(x + dx, y + dy) != image.pixel(x, y)) {
                        *where =
                            QStringLiteral("block at %1,%2 differs at +%3,+%4").arg(x).arg(y).arg(dx).arg(dy);
                        return false;
                    }
    return true;
}

// Whether the frame of the area is exactly `thickness` pixels of the colour on each side, measured
// across the middle of each side: the pixel just inside is another colour, and so is the one outside.
bool frame_is_whole_pixels(const QImage& image, const QRect& area, int thickness, const QColor& colour,
                           QString* where) {
    const QPoint mid = area.center();
    struct Side {
        QPoint edge, inward;
        const char* name;
    };
    const Side sides[] = {{QPoint(area.left(), mid.y()), QPoint(1, 0), "left"},
                          {QPoint(area.right(), mid.y()), QPoint(-1, 0), "right"},
                          {QPoint(mid.x(), area.top()), QPoint(0, 1), "top"},
                          {QPoint(mid.x(), area.bottom()), QPoint(0, -1), "bottom"}};
    for (const Side& s : sides) {
        for (int i = 0; i < thickness; ++i)
            if (QColor(image.pixel(s.edge + s.inward * i)) != colour) {
                *where = QStringLiteral("%1 side: %2 pixels of frame").arg(s.name).arg(i);
                return false;
            }
        const QPoint outside = s.edge - s.inward;
        if (QColor(image.pixel(s.edge + s.inward * thickness)) == colour ||
            (image.rect().contains(outside) && QColor(image.pixel(outside)) == colour)) {
            *where = QStringLiteral("%1 side: frame wider than %2").arg(s.name).arg(thickness);
            return false;
        }
    }
    return true;
}

QSet<QRgb> colours(const QImage& image, const QRect& area) {
    QSet<QRgb> seen;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) seen.insert(image.pixel(x, y));
    return seen;
}

// Noise with a carrier at 1500 Hz, so the waterfall has a picture to enlarge.
void fill_waterfall(GuiFixture& f, int blocks) {
    std::vector<int16_t> block(2000);
    uint32_t seed = 1;
    for (int n = 0; n < blocks; ++n) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double t = static_cast<double>(n * 2000 + static_cast<int>(i)) / 8000.0;
            block[i] = static_cast<int16_t>(static_cast<int16_t>(seed >> 16) / 16.0 +
                                            3000 * std::sin(2 * M_PI * 1500 * t));
        }
        f.audio.feed_block(block.data(), 2000);
        f.settle();
    }
}

}  // namespace

class HiDpiTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void iconsAreDrawnAtTheDeviceResolution();
    void waterfallBinsAreEnlargedWithoutBlur();
    void scaleTicksAreWholeDevicePixelsAndTextIsFine();
    void feldHellStripIsEnlargedWithoutBlur();
    void sliderPopupIsSizedInLogicalPixels();
    void levelMeterFrameIsOneLogicalPixel();
    void screenshot();
};

void HiDpiTest::initTestCase() {
    QCOMPARE(qApp->devicePixelRatio(), double(kRatio));
}

void HiDpiTest::iconsAreDrawnAtTheDeviceResolution() {
    for (int image = 0; image < 3; ++image) {
        const QPixmap p = tx_icon(image).pixmap(QSize(16, 16), kRatio);
        QCOMPARE(p.size(), QSize(32, 32));
        QCOMPARE(p.devicePixelRatio(), double(kRatio));
        QCOMPARE(tx_icon(image).pixmap(QSize(16, 16), 1.0).size(), QSize(16, 16));
    }
    // The TX stop square's one-pixel outline is two device pixels of black with no blend either side.
    const QImage stop = tx_icon(0).pixmap(QSize(16, 16), kRatio).toImage();
    const QColor amber(230, 160, 0);
    QCOMPARE(qAlpha(stop.pixel(5, 16)), 0);
    QCOMPARE(QColor(stop.pixel(6, 16)), QColor(Qt::black));
    QCOMPARE(QColor(stop.pixel(7, 16)), QColor(Qt::black));
    for (int x = 8; x < 24; ++x) QCOMPARE(QColor(stop.pixel(x, 16)), amber);
    QCOMPARE(QColor(stop.pixel(24, 16)), QColor(Qt::black));
    QCOMPARE(QColor(stop.pixel(25, 16)), QColor(Qt::black));
    QCOMPARE(qAlpha(stop.pixel(26, 16)), 0);

    // The transmit button shows the 32-pixel Send picture as it is, not a 16-pixel one enlarged.
    GuiFixture f;
    auto* button =
        qobject_cast<QToolButton*>(f.window->command_bar()->widgetForAction(f.window->tx_action()));
    QVERIFY(button);
    QCOMPARE(button->iconSize(), QSize(16, 16));
    const QImage shot = button->grab().toImage();
    QCOMPARE(shot.size(), button->size() * kRatio);
    const QImage send = tx_icon(1).pixmap(QSize(16, 16), kRatio).toImage();
    bool found = false;
    for (int oy = 0; oy + send.height() <= shot.height() && !found; ++oy)
        for (int ox = 0; ox + send.width() <= shot.width() && !found; ++ox) {
            bool same = true;
            for (int y = 0; y < send.height() && same; ++y)
                for (int x = 0; x < send.width() && same; ++x)
                    if (qAlpha(send.pixel(x, y)) == 255)
                        same = shot.pixel(ox + x, oy + y) == send.pixel(x, y);
            found = same;
        }
    QVERIFY(found);
}

void HiDpiTest::waterfallBinsAreEnlargedWithoutBlur() {
    GuiFixture f;
    fill_waterfall(f, 40);
    QWidget* w = f.window->waterfall_area();
    const QImage shot = w->grab().toImage();
    QCOMPARE(shot.size(), w->size() * kRatio);
    const int rows = w->height() - kWaterfallBarHeight;
    const QRect spectrum(0, 0, shot.width(), rows * kRatio);
    QVERIFY(colours(shot, spectrum).size() > 20);  // a picture, not a black area
    QString where;
    QVERIFY2(blocks_are_uniform(shot, spectrum, kRatio, kRatio, &where), qPrintable(where));
}

void HiDpiTest::scaleTicksAreWholeDevicePixelsAndTextIsFine() {
    GuiFixture f;
    QWidget* w = f.window->waterfall_area();
    const Waterfall& wf = f.window->station().waterfall;
    QCOMPARE(wf.width, w->width());  // one bin per logical pixel: shapes sit at their own x
    const QImage shot = w->grab().toImage();
    const int top = (w->height() - kWaterfallBarHeight) * kRatio;
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    const int rx = waterfall_channel_x(wf, f.current().rx_freq);
    int ticks = 0;
    for (const ScaleShape& s :
         waterfall_scale(wf, f.window->station().channels, f.window->station().current_channel)) {
        // The short white ticks away from the scroll boxes and the receive marker.
        if (s.kind != ScaleShape::kLine || s.x0 != s.x1 || s.y0 != 0 || s.y1 != 2) continue;
        if (s.x0 < 20 || s.x0 > wf.width - 20 || std::abs(s.x0 - rx) < 8) continue;
        const int x = s.x0 * kRatio;
        for (int y = top; y < top + 2 * kRatio; ++y) {
            QVERIFY2(shot.pixel(x, y) == white && shot.pixel(x + 1, y) == white,
                     qPrintable(QString::number(s.x0)));
            QVERIFY2(shot.pixel(x - 1, y) == black && shot.pixel(x + 2, y) == black,
                     qPrintable(QString::number(s.x0)));
        }
        ++ticks;
    }
    QVERIFY(ticks > 10);
    // Labels are drawn at the device resolution: an enlarged small font would repeat each pixel twice.
    const QRect labels(24 * kRatio, top + 5 * kRatio, (wf.width - 48) * kRatio, 8 * kRatio);
    QString where;
    QVERIFY(!blocks_are_uniform(shot, labels, kRatio, kRatio, &where));
    QVERIFY(colours(shot, labels).size() > 2);  // smoothed glyph edges, in more than black and white
}

void HiDpiTest::feldHellStripIsEnlargedWithoutBlur() {
    HellRasterWidget strip(nullptr);
    strip.resize(90, HellRasterWidget::preferred_height());
    uint8_t column[kGlyphRows];
    for (int c = 0; c < 40; ++c) {
        for (int r = 0; r < kGlyphRows; ++r) column[r] = ((r + c) % 2) ? 255 : 0;
        strip.add_column(column);
    }
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    const QImage shot = strip.grab().toImage();
    QCOMPARE(shot.size(), strip.size() * kRatio);
    // A received pixel is 3 x 2 logical pixels: 6 x 4 on the device, ink or paper and nothing between.
    QCOMPARE(colours(shot, shot.rect()), QSet<QRgb>({qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    QString where;
    QVERIFY2(blocks_are_uniform(shot, shot.rect(), 3 * kRatio, 2 * kRatio, &where), qPrintable(where));
}

void HiDpiTest::sliderPopupIsSizedInLogicalPixels() {
    GuiFixture f;
    f.window->run_command(kCmdSquelchSlider);
    f.settle();
    SliderWidget* s = f.window->slider_widget();
    QVERIFY(s);
    // Laid out in logical pixels; wide enough for its check box in whatever face the system has.
    QCOMPARE(s->height(), 220);
    QVERIFY(s->width() >= 80);
    QCOMPARE(s->trackbar()->geometry(), QRect(10, 30, 40, 220 - 84));
    QVERIFY(s->check_box()->width() >= s->check_box()->sizeHint().width());
    QVERIFY(s->check_box()->geometry().right() < s->width() - 2);
    const QImage shot = s->grab().toImage();
    QCOMPARE(shot.size(), s->size() * kRatio);
    QString where;
    QVERIFY2(frame_is_whole_pixels(shot, shot.rect(), 2 * kRatio, Qt::black, &where), qPrintable(where));
    // The title band starts two logical pixels down and ends 25 down.
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, 2 * kRatio)), QColor(0, 0, 128));
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, 25 * kRatio - 1)), QColor(0, 0, 128));
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, 25 * kRatio)), QColor(Qt::white));
}

void HiDpiTest::levelMeterFrameIsOneLogicalPixel() {
    LevelMeter meter(nullptr);
    meter.resize(60, 20);
    meter.set_level(-30, false);
    const QImage shot = meter.grab().toImage();
    QCOMPARE(shot.size(), meter.size() * kRatio);
    QString where;
    const QRect frame(0, kRatio, shot.width(), shot.height() - 2 * kRatio);
    QVERIFY2(frame_is_whole_pixels(shot, frame, kRatio, Qt::gray, &where), qPrintable(where));
    QCOMPARE(QColor(shot.pixel(kRatio, shot.height() / 2)), QColor(0, 200, 0));  // the bar starts inside it
}

// A picture for the documents folder: VANTORELLE_SCREENSHOTS names the folder to write it to.
void HiDpiTest::screenshot() {
    const QByteArray folder = qgetenv("VANTORELLE_SCREENSHOTS");
    if (folder.isEmpty()) QSKIP("VANTORELLE_SCREENSHOTS is not set");
    GuiFixture f;
    f.window->run_command(kCmdNewChannel);
    f.window->run_command(kCmdModeFirst + kModeRtty);
    channel_retune(*f.window->station().channels[1], 900 * 16);
    for (char16_t ch : std::u16string(u"RYRYRY CQ TEST DE OH2AAA OH2AAA TEST"))
        channel_put_rx_char(*f.window->station().channels[1], ch);
    f.window->run_command(kCmdActivateFirst + 0);
    f.window->run_command(kCmdModeFirst + kModePsk63);
    QVERIFY(f.feed_recording(VANTORELLE_TEST_DATA "/bpsk63.flac"));
    QTest::keyClicks(f.window->container(0)->tx_edit(), "G4XYZ DE DL1ABC TNX FER CALL UR RST 599");
    f.window->status_line()->refresh();
    f.window->run_command(kCmdSquelchSlider);
    f.settle();
    QVERIFY(f.window->grab().save(QString::fromLocal8Bit(folder) +
                                  QStringLiteral("/desktop-480x640-scale2.png")));
}

QTEST_MAIN(HiDpiTest)
#include "hidpi_test.moc"
