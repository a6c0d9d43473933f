#include "qt/tx_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vantorelle {
namespace {

// Drawn in 16 x 16 coordinates onto 16 * scale device pixels, so a HiDPI screen gets its own pixels
// instead of an enlarged 16-pixel picture.
QPixmap draw(int image, int scale) {
    QPixmap pixmap(16 * scale, 16 * scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    switch (image) {
        case 0: {  // TX stop: an amber square, the transmission winds down
            p.setBrush(QColor(230, 160, 0));
            p.drawRect(QRectF(3.5, 3.5, 9, 9));
            break;
        }
        case 1: {  // Send: a green arrow pointing right
            QPainterPath arrow;
            arrow.moveTo(3, 2);
            arrow.lineTo(14, 8);
            arrow.lineTo(3, 14);
            arrow.closeSubpath();
            p.setBrush(QColor(0, 160, 0));
            p.drawPath(arrow);
            break;
        }
        default: {  // TX kill: a red disc with a white cross
            p.setBrush(QColor(200, 0, 0));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(QPointF(5, 5), QPointF(11, 11));
            p.drawLine(QPointF(11, 5), QPointF(5, 11));
            break;
        }
    }
    return pixmap;
}

}  // namespace

QIcon tx_icon(int image) {
    // Device pixel ratios 1, 2 and 3; the icon picks the nearest and Qt scales it for the ratios between.
    QIcon icon;
    for (int scale : {1, 2, 3}) icon.addPixmap(draw(image, scale));
    return icon;
}

QString tx_button_text(int image) {
    switch (image) {
        case 0:
            return QStringLiteral("TX stop");
        case 1:
            return QStringLiteral("Send");
        default:
            return QStringLiteral("TX kill");
    }
}

}  // namespace vantorelle
