#pragma once
// The import error list: a dialog over a TErrorList that shows each error with account,
// bank and payee. The main window creates it on first use and keeps it; it refreshes
// whenever the list changes. Main thread only.

#include "storage/ErrorList.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

class TErrorListForm final : public QDialog
{
    Q_OBJECT

public:
    TErrorListForm(TErrorList& errors, QWidget* owner);

    TErrorList& Errors() { return m_errors; }
    QPushButton* PrintButton() const { return m_print; }
    QTreeWidget* List() const { return m_list; }
    /// A double-click on a line hands its booking ID here; nothing is attached yet.
    std::function<void(int bookingId)> OnDoubleClick;

    /// Refreshes, then shows modally.
    int ShowModal();
    void Update();
    /// In landscape, after the print dialog; the printer's orientation is back afterwards.
    void PrintList();

private:
    /// Wide enough for a German IBAN.
    int AccountColumnWidth() const;

    TErrorList& m_errors;
    QTreeWidget* m_list = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_print = nullptr;
};
