#pragma once
// TDiscountForm, the dialog "Skontoberechnung": the user enters an invoice's gross amount and
// a discount percentage (and optionally customer number, invoice number and booking
// account) and sees the net amount and the purpose lines that document the deduction. The
// computations live in ui/core/Discount; the form shows them. "Abbrechen" and Escape always
// close; OK closes only when the net amount and the percentage are within their limits.

#include "framework/Qev.UI.Form.h"
#include "ui/core/Discount.h"

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TDiscountForm : public TQEVForm
{
    Q_OBJECT

public:
    explicit TDiscountForm(QWidget* parent = nullptr);

    void SetBrutto(Currency gross);
    void SetSkontoPercent(double percent);
    void SetSmallDiscount(bool small);
    /// The option AnzVwz, which decides whether NETTO and BUKTO fit.
    void SetPurposeLineCount(int count);

    Currency GetBrutto() const;
    double GetSkontoPercent() const;
    Currency GetDiscountAmount() const;
    Currency GetNetto() const;
    bool IsSmallDiscount() const;
    QString BuildPurposeLines() const;

private:
    TDiscountInput Input() const;
    void UpdatePreview();
    /// The gross amount is read as a whole and shown as read; a text that is no amount stays,
    /// marked with the reason.
    void GrossFinished();
    /// OK only: refuses amounts beyond the limits with a message.
    void CheckClose(bool& canClose);

    QLineEdit* m_customer = nullptr;
    QLineEdit* m_invoice = nullptr;
    QLineEdit* m_gross = nullptr;
    QLineEdit* m_percent = nullptr;
    QLineEdit* m_net = nullptr;
    QLineEdit* m_bookingAccount = nullptr;
    QCheckBox* m_smallDiscount = nullptr;
    std::array<QLabel*, 6> m_preview{};
    int m_purposeLineCount = 3;
};
