/*
 * Draws a rectangle with a soft shadow on all four sides, and a panel that uses it as its
 * background. ShadowImage computes four edge strips and four corners; TQEVShadowShape keeps them
 * in m_images, and Rebuild renews them when a shadow setting changes, so painting only places
 * finished images.
 */
#include "framework/Qev.UI.ShadowArea.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

QRgb WithAlpha(const QColor& color, int alpha)
{
    // Replaces any alpha the colour itself has.
    return qRgba(color.red(), color.green(), color.blue(), alpha);
}

/// Alpha rises towards the rectangle: for a strip left of or above it the last pixel
/// touches it, for one right of or below it the first.
QImage Strip(bool horizontal, bool rising, int depth, const QColor& color)
{
    // One pixel thick, because paintEvent stretches the strip along its side.
    QImage image(horizontal ? depth : 1, horizontal ? 1 : depth, QImage::Format_ARGB32);
    const double step = 255.0 / depth;
    for (int i = 0; i < depth; ++i) {
        // At depth 4 the step is 63.75: rising gives 0, 64, 128, 191 and falling gives 255, 191,
        // 128, 64.
        const int alpha = qRound(step * (rising ? i : depth - i));
        image.setPixel(horizontal ? i : 0, horizontal ? 0 : i, WithAlpha(color, alpha));
    }
    return image;
}

/// Alpha falls with the distance from the pixel that touches the rectangle's corner.
QImage Corner(int touchX, int touchY, int depth, const QColor& color)
{
    QImage image(depth, depth, QImage::Format_ARGB32);
    const double step = 255.0 / depth;
    for (int y = 0; y < depth; ++y)
        for (int x = 0; x < depth; ++x) {
            const double distance = std::hypot(x - touchX, y - touchY);
            // Pixels farther away than the depth would go below zero: at depth 4 the opposite
            // corner gives 255 - 270 and is clamped to 0, which rounds the shadow off.
            image.setPixel(x, y, WithAlpha(color, std::max(0, 255 - int(qRound(step * distance)))));
        }
    return image;
}

} // namespace

QImage ShadowImage(TShadowPart part, int depth, const QColor& color)
{
    // Keeps the division by depth valid and the images at least one pixel in size.
    depth = std::max(depth, 1);
    const int last = depth - 1;
    switch (part) {
    case TShadowPart::Left: return Strip(true, true, depth, color);
    case TShadowPart::Top: return Strip(false, true, depth, color);
    case TShadowPart::Right: return Strip(true, false, depth, color);
    case TShadowPart::Bottom: return Strip(false, false, depth, color);
    // The top left image meets the rectangle at its own bottom right pixel, and the other corners
    // follow the same rule.
    case TShadowPart::TopLeft: return Corner(last, last, depth, color);
    case TShadowPart::TopRight: return Corner(0, last, depth, color);
    case TShadowPart::BottomRight: return Corner(0, 0, depth, color);
    case TShadowPart::BottomLeft: return Corner(last, 0, depth, color);
    }
    return {};
}

TQEVShadowShape::TQEVShadowShape(QWidget* parent)
    : QWidget(parent)
{
    Rebuild();
}

void TQEVShadowShape::SetShadowDepth(int value)
{
    m_depth = std::max(value, 1);
    Rebuild();
}

void TQEVShadowShape::SetShowShadow(bool value)
{
    m_showShadow = value;
    Rebuild();
}

void TQEVShadowShape::SetShadowColor(const QColor& value)
{
    m_color = value;
    Rebuild();
}

void TQEVShadowShape::SetPen(const QPen& value)
{
    m_pen = value;
    // The shadow images do not depend on pen or brush, so a repaint is enough.
    update();
}

void TQEVShadowShape::SetBrush(const QBrush& value)
{
    m_brush = value;
    update();
}

void TQEVShadowShape::Rebuild()
{
    // The index is cast to TShadowPart, so the array order must match the enum values.
    for (int part = 0; part < int(m_images.size()); ++part)
        m_images[part] = ShadowImage(TShadowPart(part), m_depth, m_color);
    update();
}

void TQEVShadowShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int d = m_depth;
    const int w = width();
    const int h = height();
    // The shadow takes its room from the widget: 100 by 60 at depth 5 leaves 90 by 50. The inset
    // stays when the shadow is switched off, so the rectangle does not jump.
    const QRect inner = rect().adjusted(d, d, -d, -d);
    if (m_showShadow && inner.isValid()) {
        const auto image = [this](TShadowPart part) { return m_images[size_t(part)]; };
        painter.drawImage(QRect(0, d, d, inner.height()), image(TShadowPart::Left));
        painter.drawImage(QRect(d, 0, inner.width(), d), image(TShadowPart::Top));
        painter.drawImage(QRect(w - d, d, d, inner.height()), image(TShadowPart::Right));
        painter.drawImage(QRect(d, h - d, inner.width(), d), image(TShadowPart::Bottom));
        // Corners are already depth by depth pixels, so they are drawn unscaled at a point.
        painter.drawImage(QPoint(0, 0), image(TShadowPart::TopLeft));
        painter.drawImage(QPoint(w - d, 0), image(TShadowPart::TopRight));
        painter.drawImage(QPoint(w - d, h - d), image(TShadowPart::BottomRight));
        painter.drawImage(QPoint(0, h - d), image(TShadowPart::BottomLeft));
    }
    painter.setPen(m_pen);
    painter.setBrush(m_brush);
    // With a one-pixel pen drawRect covers one pixel more to the right and below, so the size is
    // reduced to stay inside the inner area.
    painter.drawRect(inner.adjusted(0, 0, -1, -1));
}

TQEVShadowPanel::TQEVShadowPanel(QWidget* parent)
    : QWidget(parent)
    , m_shape(new TQEVShadowShape(this))
{
    m_shape->lower();
}

void TQEVShadowPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The shape is in no layout, so it follows the panel's size here and is put back behind its
    // siblings.
    m_shape->setGeometry(rect());
    m_shape->lower();
}
