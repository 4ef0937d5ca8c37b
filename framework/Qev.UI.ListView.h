#pragma once
// Printing a list view (a QTreeWidget in report style) as a simple paginated table: a
// centred title, a bold column header row with a rule under it, one line per item, and a
// footer with the page number and the print date on every page. It is drawn on the printer
// of the printer list in tenths of a millimetre, y growing downwards. TListViewPrint offers
// it as an action for any list view. Main thread only.

#include "platform/printing/CurrentPrinter.h"

#include <QAction>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <functional>

class QPainter;
class QPrinter;
class QWidget;

/// Qt's print dialog over Printer; true when the user chose to print.
bool ExecutePrintDialog(QPrinter& printer, QWidget* parent);

/// Installs another print dialog for its lifetime (tests).
class PrintDialogGuard
{
public:
    using TPrintDialog = std::function<bool(QPrinter& printer, QWidget* parent)>;
    explicit PrintDialogGuard(TPrintDialog dialog);
    ~PrintDialogGuard();
    PrintDialogGuard(const PrintDialogGuard&) = delete;
    PrintDialogGuard& operator=(const PrintDialogGuard&) = delete;

private:
    TPrintDialog m_previous;
};

/// Starts a document on Printer with Painter, titled Title (the application's title when
/// empty) and in Orientation. A printer that cannot start is reported as "Printer Error: "
/// and the reason; false then.
bool StartPrinting(QPrinter& printer, QPainter& painter, const QString& title, TPrinterOrientation orientation);
/// StartPrinting in the printer's own orientation.
bool BeginPrintJob(QPrinter& printer, QPainter& painter, const QString& title);

/// Sizes of the printed list, in tenths of a millimetre, from the body font's height.
struct TListViewPrintMetrics
{
    static int TitleFontHeight(int fontHeight) { return fontHeight + fontHeight / 2; }
    static int LineHeight(int fontHeight) { return fontHeight + fontHeight / 8; }
};

/// An action for a list view: ListView is cleared when that list view goes.
class TListViewAction : public QAction
{
    Q_OBJECT
    Q_PROPERTY(QTreeWidget* ListView READ ListView WRITE SetListView)

public:
    explicit TListViewAction(QObject* parent = nullptr);

    QTreeWidget* ListView() const { return m_listView; }
    void SetListView(QTreeWidget* listView) { m_listView = listView; }
    /// Enabled with a ListView, or else when Target is a list view with items, which then
    /// becomes the ListView.
    void UpdateTarget(QObject* target);

private:
    QPointer<QTreeWidget> m_listView;
};

class TListViewPrint : public TListViewAction
{
    Q_OBJECT
    Q_PROPERTY(QString Header MEMBER Header)
    Q_PROPERTY(int FontHeight MEMBER FontHeight)
    Q_PROPERTY(bool ShowPrintDialog MEMBER ShowPrintDialog)

public:
    /// Caption "&Print List", hint "Print the contents of this list".
    explicit TListViewPrint(QObject* parent = nullptr);

    QString Header;
    int FontHeight = 34;
    bool ShowPrintDialog = false;
    std::function<void(QObject* sender)> OnBeforePrint;

    /// Fires OnBeforePrint; with ShowPrintDialog the print dialog comes first and cancelling
    /// it prints nothing; then prints the list view.
    void ExecuteTarget(QObject* target);

    /// Prints the list on Printer; errors while printing pass on after the document ended.
    static void PrintListView(QPrinter& printer, QTreeWidget& listView, int fontHeight, const QString& headerLine);
};
