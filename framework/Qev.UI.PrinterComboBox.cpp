/*
 * Keeps a combo box of printer names, filled on first show or on the first selection from code,
 * whichever comes first. A selection is read back by its text, so the index returned is its place
 * in the printer list at that moment.
 */
#include "framework/Qev.UI.PrinterComboBox.h"

#include "platform/printing/CurrentPrinter.h"

TQevPrinterComboBox::TQevPrinterComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(false);
}

void TQevPrinterComboBox::Refill()
{
    clear();
    addItems(CurrentPrinter().PrinterNames());
    // addItems selects the first entry of an empty box, so the selection is taken away again.
    setCurrentIndex(-1);
    m_filled = true;
}

int TQevPrinterComboBox::SelectedPrinterIndex() const
{
    return currentIndex() < 0 ? -1 : int(CurrentPrinter().PrinterNames().indexOf(currentText()));
}

void TQevPrinterComboBox::SetSelectedPrinterIndex(int value)
{
    // Filled first, because the first show would otherwise refill the box and drop the selection.
    if (!m_filled)
        Refill();
    setCurrentIndex(value);
}

QString TQevPrinterComboBox::SelectedPrinter() const
{
    const int index = SelectedPrinterIndex();
    return index < 0 ? QString() : CurrentPrinter().PrinterNames().at(index);
}

void TQevPrinterComboBox::SetSelectedPrinter(const QString& value)
{
    if (!m_filled)
        Refill();
    setCurrentIndex(findText(value, Qt::MatchExactly));
}

void TQevPrinterComboBox::showEvent(QShowEvent* event)
{
    if (!m_filled)
        Refill();
    QComboBox::showEvent(event);
}
