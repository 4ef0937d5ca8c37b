#pragma once
// A drop-down list of the installed printers, filled when it is first shown (nothing
// selected) and again by Refill.

#include <QComboBox>

class TQevPrinterComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(int SelectedPrinterIndex READ SelectedPrinterIndex WRITE SetSelectedPrinterIndex)
    Q_PROPERTY(QString SelectedPrinter READ SelectedPrinter WRITE SetSelectedPrinter)

public:
    explicit TQevPrinterComboBox(QWidget* parent = nullptr);

    /// The printer list again, nothing selected.
    void Refill();
    /// The selected printer's place in the printer list; -1 when none is selected.
    int SelectedPrinterIndex() const;
    void SetSelectedPrinterIndex(int value);
    /// The selected printer's name as the printer list has it; "" when none.
    QString SelectedPrinter() const;
    /// Selects the item of that name; none when it is not listed.
    void SetSelectedPrinter(const QString& value);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_filled = false;
};
