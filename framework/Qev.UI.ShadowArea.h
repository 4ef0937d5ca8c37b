#pragma once
// A rectangle with a soft drop shadow: the shape draws its rectangle inset by ShadowDepth
// and fills the margin from eight images (four edge strips, four corners) whose alpha
// fades away from the rectangle; the panel is a widget filled by one shape, its children
// lying above it.

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPen>
#include <QWidget>

#include <array>

/// Where a shadow image lies around the rectangle.
enum class TShadowPart { Left, Top, Right, Bottom, TopLeft, TopRight, BottomRight, BottomLeft };

/// One of the eight images (ARGB32) for a depth (0 or less counts as 1) and colour; strips
/// are Depth pixels deep and 1 long, corners Depth x Depth.
QImage ShadowImage(TShadowPart part, int depth, const QColor& color);

class TQEVShadowShape : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int ShadowDepth READ ShadowDepth WRITE SetShadowDepth)
    Q_PROPERTY(bool ShowShadow READ ShowShadow WRITE SetShowShadow)
    Q_PROPERTY(QColor ShadowColor READ ShadowColor WRITE SetShadowColor)

public:
    explicit TQEVShadowShape(QWidget* parent = nullptr);

    int ShadowDepth() const { return m_depth; }
    void SetShadowDepth(int value);
    bool ShowShadow() const { return m_showShadow; }
    void SetShowShadow(bool value);
    QColor ShadowColor() const { return m_color; }
    void SetShadowColor(const QColor& value);
    QPen Pen() const { return m_pen; }
    void SetPen(const QPen& value);
    QBrush Brush() const { return m_brush; }
    void SetBrush(const QBrush& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Rebuild();

    int m_depth = 10;
    bool m_showShadow = true;
    QColor m_color{68, 68, 68};
    QPen m_pen{QColor(128, 128, 128)};
    QBrush m_brush{Qt::white};
    std::array<QImage, 8> m_images;
};

class TQEVShadowPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TQEVShadowPanel(QWidget* parent = nullptr);

    TQEVShadowShape& Shape() { return *m_shape; }
    int ShadowDepth() const { return m_shape->ShadowDepth(); }
    void SetShadowDepth(int value) { m_shape->SetShadowDepth(value); }
    bool ShowShadow() const { return m_shape->ShowShadow(); }
    void SetShowShadow(bool value) { m_shape->SetShowShadow(value); }
    QColor ShadowColor() const { return m_shape->ShadowColor(); }
    void SetShadowColor(const QColor& value) { m_shape->SetShadowColor(value); }
    QBrush Brush() const { return m_shape->Brush(); }
    void SetBrush(const QBrush& value) { m_shape->SetBrush(value); }
    QPen Pen() const { return m_shape->Pen(); }
    void SetPen(const QPen& value) { m_shape->SetPen(value); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TQEVShadowShape* m_shape;
};
