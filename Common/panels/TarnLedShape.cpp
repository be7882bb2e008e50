/*
 * Draws one lamp as a black-outlined ellipse or pill in the current brush colour; a colour change
 * only schedules a repaint, and paintEvent does the drawing.
 */
#include "Common/panels/TarnLedShape.h"

#include <QPainter>

TarnLedShape::TarnLedShape(QWidget* parent, const char* name, Shape shape, const QRect& geometry,
                           const QString& hint)
    : QWidget(parent), shape_(shape) {
    setObjectName(QString::fromLatin1(name));
    setGeometry(geometry);
    if (!hint.isEmpty()) setToolTip(hint);
}

void TarnLedShape::SetBrushColor(const QColor& color) {
    if (color == brush_) return;
    brush_ = color;
    update();
}

void TarnLedShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(brush_);
    // Half a pixel in on each side keeps the 1-pixel outline inside the widget: a 16 by 16 lamp is
    // drawn in a 15 by 15 box.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (shape_ == Shape::Round) {
        painter.drawEllipse(r);
    } else {
        const qreal radius = std::min(r.width(), r.height()) / 2.0;
        painter.drawRoundedRect(r, radius, radius);
    }
}
