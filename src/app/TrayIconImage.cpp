#include "app/TrayIconImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace parlance {

namespace {

// Draws a symbol on a canvas 24 units wide and high.
using Drawing = void (*)(QPainter& painter, const QColor& color);

void drawMicrophone(QPainter& painter, const QColor& color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(8.5, 2, 7, 12.5), 3.5, 3.5);
    QPen stroke(color, 1.8, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    QPainterPath cradle;
    cradle.moveTo(5.5, 11);
    cradle.cubicTo(5.5, 19, 18.5, 19, 18.5, 11);
    painter.drawPath(cradle);
    painter.drawLine(QPointF(12, 17.5), QPointF(12, 21));
    painter.drawLine(QPointF(8.5, 21.5), QPointF(15.5, 21.5));
}

void drawCheckmarkCircle(QPainter& painter, const QColor& color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(2, 2, 20, 20));
    // The tick is cut out of the disc, as in a filled check-mark symbol.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
}

// The symbol at each size a tray may ask for.
QIcon iconOf(Drawing draw)
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 24.0, size / 24.0);
        draw(painter, QColor(0xde, 0xde, 0xde));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon microphoneIcon()
{
    return iconOf(drawMicrophone);
}

QIcon checkmarkIcon()
{
    return iconOf(drawCheckmarkCircle);
}

} // namespace parlance
