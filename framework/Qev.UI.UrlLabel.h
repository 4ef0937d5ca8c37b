#pragma once
// A label that opens a link when clicked: URL, or its own caption when URL is empty,
// through the shell opener. Blue and underlined with a pointing hand; ActiveColor while
// the left button is down. Its only context menu copies the caption.

#include <QColor>
#include <QLabel>

class TUrlLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE SetURL)
    Q_PROPERTY(QColor ActiveColor READ ActiveColor WRITE SetActiveColor)

public:
    explicit TUrlLabel(QWidget* parent = nullptr);

    QString URL() const { return m_url; }
    void SetURL(const QString& value) { m_url = value; }
    QColor ActiveColor() const { return m_activeColor; }
    void SetActiveColor(const QColor& value) { m_activeColor = value; }
    /// The trimmed URL, or the trimmed caption without one.
    QString Target() const;
    /// Opens Target with the verb "open".
    void Open();

signals:
    void RightClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetTextColor(const QColor& color);

    QString m_url;
    QColor m_activeColor{128, 0, 128};
};
