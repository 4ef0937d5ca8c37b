#pragma once
// TecForm, "ec-Karte einlesen": waits for one swipe of a magnetic-stripe reader that types
// like a keyboard. Every key of the window goes to the process's stripe parser; after
// 750 ms without a key the dialog closes with OK and keeps the card's bank code and account
// number (both empty when the keys were no card). Esc cancels. Main thread only.

#include "framework/Qev.UI.Form.h"

#include <QTimer>

class QPushButton;

class TecForm : public TQEVForm
{
    Q_OBJECT

public:
    explicit TecForm(QWidget* parent = nullptr);

    QString BankNo() const { return m_bankNo; }
    QString AccountNo() const { return m_accountNo; }
    /// The silence that ends a swipe.
    QTimer& SilenceTimer() { return m_silence; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool KeyPressed(int key, const QString& text);
    void SwipeEnded();

    QTimer m_silence;
    QPushButton* m_cancel = nullptr;
    QString m_bankNo;
    QString m_accountNo;
};
