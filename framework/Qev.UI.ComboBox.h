#pragma once
// An editable combo box whose edit drops typed characters outside ValidChars (all valid
// when it is empty; codes up to 26 always) with a beep.

#include <QComboBox>

class TQevComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString ValidChars READ ValidChars WRITE SetValidChars)

public:
    explicit TQevComboBox(QWidget* parent = nullptr);

    QString ValidChars() const { return m_validChars; }
    void SetValidChars(const QString& value) { m_validChars = value; }
    virtual bool IsValidChar(QChar c) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_validChars;
};
