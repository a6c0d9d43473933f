#include "qt/slider_widget.h"

#include <QApplication>
#include <QFontMetrics>
#include <algorithm>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "qt/qt_text.h"

namespace vantorelle {

SliderWidget::SliderWidget(QWidget* parent, SliderPopup& record) : QWidget(parent), record_(record) {
    setObjectName(QStringLiteral("slider_popup"));
    font_ = QFont(QStringLiteral("Tahoma"));
    font_.setStyleHint(QFont::SansSerif);
    font_.setPixelSize(12);
    setFont(font_);
    if (record.has_check_box) {
        check_box_ = new QCheckBox(QStringLiteral("Enabled"), this);
        check_box_->setFont(font_);
    }
    // The panel grows to its title ("History length" is wider than the panel) and to the check box
    // (a wider face than the one it was laid out for), staying inside the window.
    const int title_width = QFontMetrics(font_).horizontalAdvance(to_qstring(record.title)) + 12;
    const int check_width = check_box_ ? check_box_->sizeHint().width() + 13 : 0;
    const int w = std::max({record.width, title_width, check_width});
    const int h = record.height;
    int x = record.x;
    if (parent && w > record.width) x = std::max(0, std::min(x, parent->width() - w));

    trackbar_ = new QSlider(Qt::Vertical, this);
    trackbar_->setInvertedAppearance(true);  // the minimum at the top, as the position mapping expects
    trackbar_->setInvertedControls(true);
    trackbar_->setFont(parent ? parent->font() : font());
    trackbar_->setGeometry(10, 30, 40, record.has_check_box ? h - 84 : h - 60);
    trackbar_->setRange(record.minimum, record.maximum);
    trackbar_->setSingleStep(record.line_step);
    trackbar_->setPageStep(record.page_step);
    trackbar_->setFocusPolicy(Qt::StrongFocus);

    label_ = new QLabel(QStringLiteral("30 WPM"), this);
    label_->setGeometry(10, record.has_check_box ? h - 47 : h - 23, w - 20, 20);
    label_->setFont(font_);

    if (check_box_) {
        check_box_->setGeometry(10, h - 25, w - 13, 20);
        check_box_->setChecked(record.enabled);
        setTabOrder(trackbar_, check_box_);  // made first for its width, reached after the slider
        connect(check_box_, &QCheckBox::toggled, this, [this](bool on) { slider_set_enabled(record_, on); });
    }
    show_value();
    connect(trackbar_, &QSlider::valueChanged, this, [this](int position) {
        if (slider_position(record_) == position) return;
        slider_set_value(record_, slider_value_at(record_, position));
        show_value();
    });

    setGeometry(x, record.y, w, h);
    raise();
    show();
    trackbar_->setFocus(Qt::PopupFocusReason);
    qApp->installEventFilter(this);
    // Focus moving between two windows outside the popup closes it; focus leaving the popup itself
    // does not (the command handler hands the focus to the transmit pane after every live change).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!closed_ && now && !inside(now) && (!old || !inside(old))) close_popup();
    });
}

SliderWidget::~SliderWidget() {
    // Destroying the children moves the focus: nothing here may react to it any more.
    closed_ = true;
    qApp->removeEventFilter(this);
    disconnect(qApp, nullptr, this, nullptr);
}

void SliderWidget::show_value() {
    const int position = slider_position(record_);
    if (trackbar_->value() != position) {
        const QSignalBlocker block(trackbar_);
        trackbar_->setValue(position);
    }
    label_->setText(to_qstring(slider_label(record_)));
}

bool SliderWidget::inside(const QObject* object) const {
    for (const QObject* o = object; o; o = o->parent())
        if (o == this) return true;
    return false;
}

void SliderWidget::close_popup() {
    if (closed_) return;
    closed_ = true;
    qApp->removeEventFilter(this);
    hide();
    deleteLater();
    slider_close(record_);
}

bool SliderWidget::eventFilter(QObject* watched, QEvent* event) {
    if (closed_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QRect frame(mapToGlobal(QPoint(0, 0)), size());
            if (!frame.contains(mouse->globalPosition().toPoint())) close_popup();
            break;
        }
        case QEvent::WindowDeactivate:
            if (watched == window()) close_popup();
            break;
        default:
            break;
    }
    return false;  // the event is dispatched normally afterwards
}

void SliderWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::white);
    const QColor navy(0, 0, 128);
    p.fillRect(QRect(0, 2, r.width(), 23), navy);
    const QRect t = trackbar_->geometry();
    const int T = t.top(), R = t.right() + 1, B = t.bottom() + 1;
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(R + 10, B), QPoint(R + 25, T), QPoint(R + 10, T)}));
    p.setBrush(Qt::NoBrush);
    // The double frame as filled strips: a pen's outline moves by a device pixel at a HiDPI ratio.
    p.fillRect(QRect(0, 0, r.width(), 2), Qt::black);
    p.fillRect(QRect(0, r.height() - 2, r.width(), 2), Qt::black);
    p.fillRect(QRect(0, 0, 2, r.height()), Qt::black);
    p.fillRect(QRect(r.width() - 2, 0, 2, r.height()), Qt::black);
    p.setPen(Qt::white);
    p.setFont(font_);
    p.drawText(QRect(5, 2, r.width() - 5, 23), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               to_qstring(record_.title));
}

}  // namespace vantorelle
