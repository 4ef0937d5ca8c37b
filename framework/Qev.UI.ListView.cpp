/*
 * Draws the rows of a QTreeWidget as a paginated table on a QPrinter and supplies the action that
 * starts it. The action picks the list and the printer, may ask through the replaceable print
 * dialog, then opens the job with BeginPrintJob and hands printer and painter to a ListPage. That
 * object keeps a running y position in tenths of a millimetre, so its calls must come in drawing
 * order: title, column headers, items from index 0 upwards, and the footer last. Page breaks
 * happen inside Item, which closes the full page and repeats the headers on the next.
 */
#include "framework/Qev.UI.ListView.h"

#include "framework/Qev.StrUtils.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

#include <QHeaderView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTreeWidget>

namespace {

/// Columns narrower than this many pixels are hidden ones and take no room.
constexpr int kHiddenColumnWidth = 6;
/// A column's pixel width times this is its width on paper.
constexpr int kColumnScale = 3;
constexpr int kColumnGap = 40;
constexpr int kLeft = 200;
constexpr int kTop = 100;

bool QtPrintDialog(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

// Returned by reference so that PrintDialogGuard can swap the stored function in place.
PrintDialogGuard::TPrintDialog& InstalledDialog()
{
    static PrintDialogGuard::TPrintDialog dialog = QtPrintDialog;
    return dialog;
}

void ShowPrinterError(const QString& message)
{
    TDialog::ShowMessage(QStringLiteral("Printer Error") + QStringLiteral(": ") + message, TMsgDlgType::mtError,
                         {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

// The height is set in pixels because the painter's transform makes one pixel a tenth of a
// millimetre: 34 gives a 3.4 mm font. A point size would depend on the printer's resolution and
// then be scaled again.
QFont ListFont(int height, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(height);
    font.setBold(bold);
    return font;
}

/// One printed list: the page being drawn and where the next line goes.
class ListPage
{
public:
    ListPage(QPrinter& printer, QPainter& painter, QTreeWidget& list, int fontHeight)
        : m_printer(printer), m_painter(painter), m_list(list), m_fontHeight(fontHeight),
          m_lineHeight(TListViewPrintMetrics::LineHeight(fontHeight))
    {
        const QRectF printable = printer.pageLayout().paintRect(QPageLayout::Millimeter);
        // Millimetres times ten: a printable area of 190 by 277 mm gives a width of 1900 and a
        // bottom limit of 2770 - 100 = 2670.
        m_width = int(printable.width() * 10);
        m_bottomLimit = int(printable.height() * 10) - 100;
        // Tenths of a millimetre from the printable area's top left corner, y downwards.
        const double scale = printer.resolution() / 254.0;
        m_painter.setTransform(QTransform::fromScale(scale, scale));
    }

    void Title(const QString& title)
    {
        const int height = TListViewPrintMetrics::TitleFontHeight(m_fontHeight);
        m_painter.setFont(ListFont(height, true));
        m_painter.drawText(QRect(0, m_y, m_width, height * 2), int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine),
                           title);
        // With a body height of 34 the title is 51 high and moves y by 57, from 100 to 157.
        m_y += TListViewPrintMetrics::LineHeight(height);
        m_painter.setFont(ListFont(m_fontHeight, false));
    }

    void HeaderRow()
    {
        QFont bold = ListFont(m_fontHeight, true);
        m_painter.setFont(bold);
        int x = kLeft;
        const QTreeWidgetItem* header = m_list.headerItem();
        for (int column = 0; column < m_list.columnCount(); ++column) {
            const int width = ColumnWidth(column);
            // A hidden column is skipped before x moves, so the next one takes its place. Item has
            // to step in the same way, or the cells drift away from their headers.
            if (width < 0)
                continue;
            DrawTextInRect(m_painter, x, m_y, HorizontalAlignment(header->textAlignment(column)), width,
                           header->text(column));
            x += width + kColumnGap;
        }
        m_y += m_lineHeight;
        // x now lies one gap past the last column, so the rule sticks out by 40 on both sides of
        // the text, which starts at 200.
        m_painter.drawLine(160, m_y - 1, x, m_y - 1);
        m_painter.setFont(ListFont(m_fontHeight, false));
        m_y += 10;
    }

    void Item(int index)
    {
        // The first item finds y already placed by HeaderRow; later ones step down from the line
        // before.
        if (index > 0)
            m_y += m_lineHeight;
        // Keeps items clear of the footer, which stands at m_bottomLimit - 100. With a limit of
        // 2670 an item at 2490 still fits and one at 2491 opens a new page. The footer must be
        // drawn before newPage, while the painter is on the old sheet and m_page still has its
        // number.
        if (m_y > m_bottomLimit - 180) {
            Footer();
            m_printer.newPage();
            ++m_page;
            m_y = kTop;
            HeaderRow();
        }
        const QTreeWidgetItem* item = m_list.topLevelItem(index);
        int x = kLeft;
        for (int column = 0; column < m_list.columnCount(); ++column) {
            const int width = ColumnWidth(column);
            if (width < 0)
                continue;
            if (column == 0) {
                // Measured with the painter's current font, so that text and column width are in
                // the same units.
                const QString caption = ShortenTextToWidth(item->text(0), width, [this](const QString& text) {
                    return m_painter.fontMetrics().horizontalAdvance(text);
                });
                DrawTextInRect(m_painter, x, m_y, Qt::AlignLeft, width, caption);
            } else {
                DrawTextInRect(m_painter, x, m_y, HorizontalAlignment(item->textAlignment(column)), width,
                               CopyUntilChar(item->text(column), QChar(0)));
            }
            x += width + kColumnGap;
        }
    }

    void Footer()
    {
        const int y = m_bottomLimit - 100;
        m_painter.drawText(QPoint(kLeft, y + m_painter.fontMetrics().ascent()), QStringLiteral("Page ") + QString::number(m_page));
        const QString printed = DateToStr(::Now()) + QLatin1Char(' ') + TimeToStr(::Now());
        // The date ends 40 mm before the right edge of the printable area.
        const int right = m_width - 400;
        DrawTextInRect(m_painter, 0, y, Qt::AlignRight, right, printed);
    }

private:
    /// On paper; -1 for a hidden column.
    int ColumnWidth(int column) const
    {
        // A column of 100 pixels becomes 300, or 30 mm; one of 5 pixels counts as hidden and gives
        // -1.
        const int pixels = m_list.isColumnHidden(column) ? 0 : m_list.columnWidth(column);
        return pixels < kHiddenColumnWidth ? -1 : pixels * kColumnScale;
    }

    static Qt::Alignment HorizontalAlignment(int alignment)
    {
        const Qt::Alignment horizontal = Qt::Alignment(alignment) & Qt::AlignHorizontal_Mask;
        if (horizontal & Qt::AlignRight)
            return Qt::AlignRight;
        return horizontal & Qt::AlignHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    }

    QPrinter& m_printer;
    QPainter& m_painter;
    QTreeWidget& m_list;
    int m_fontHeight;
    int m_lineHeight;
    int m_width = 0;
    int m_bottomLimit = 0;
    int m_y = kTop;
    int m_page = 1;
};

} // namespace

bool ExecutePrintDialog(QPrinter& printer, QWidget* parent)
{
    return InstalledDialog()(printer, parent);
}

// Installs the new dialog and keeps the old one in a single exchange. Nested guards must end in
// reverse order, otherwise a dialog that was already replaced comes back.
PrintDialogGuard::PrintDialogGuard(TPrintDialog dialog)
    : m_previous(std::exchange(InstalledDialog(), std::move(dialog)))
{
}

PrintDialogGuard::~PrintDialogGuard()
{
    InstalledDialog() = std::move(m_previous);
}

bool StartPrinting(QPrinter& printer, QPainter& painter, const QString& title, TPrinterOrientation orientation)
{
    // Name and orientation are set before begin, since they belong to the document that begin
    // opens.
    printer.setDocName(title.isEmpty() ? Application().Title() : title);
    const QPageLayout::Orientation wanted =
        orientation == TPrinterOrientation::poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    if (printer.pageLayout().orientation() != wanted)
        printer.setPageOrientation(wanted);
    if (painter.begin(&printer))
        return true;
    const QString name = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : printer.printerName();
    ShowPrinterError(QStringLiteral("Der Druckauftrag für \"%1\" konnte nicht begonnen werden.").arg(name));
    return false;
}

bool BeginPrintJob(QPrinter& printer, QPainter& painter, const QString& title)
{
    const TPrinterOrientation orientation = printer.pageLayout().orientation() == QPageLayout::Landscape
                                                ? TPrinterOrientation::poLandscape
                                                : TPrinterOrientation::poPortrait;
    return StartPrinting(printer, painter, title, orientation);
}

TListViewAction::TListViewAction(QObject* parent) : QAction(parent) {}

void TListViewAction::UpdateTarget(QObject* target)
{
    // An assigned list view wins, even an empty one, and the target is not looked at. Once that
    // list is destroyed the QPointer turns null and targets are tried again.
    if (m_listView) {
        setEnabled(true);
        return;
    }
    auto* list = qobject_cast<QTreeWidget*>(target);
    const bool usable = list && list->topLevelItemCount() > 0;
    setEnabled(usable);
    if (usable)
        m_listView = list;
}

TListViewPrint::TListViewPrint(QObject* parent) : TListViewAction(parent)
{
    setText(QStringLiteral("&Print List"));
    setToolTip(QStringLiteral("Print the contents of this list"));
    setStatusTip(toolTip());
}

void TListViewPrint::ExecuteTarget(QObject* target)
{
    // Runs before the settings below are read, so the handler can still change Header, FontHeight,
    // ShowPrintDialog or the list view.
    if (OnBeforePrint)
        OnBeforePrint(target);
    auto* list = qobject_cast<QTreeWidget*>(target);
    if (!list)
        list = ListView();
    if (!list)
        return;
    const std::unique_ptr<QPrinter> printer = PrinterFor(QString());
    OfferPdfFileName(*printer, QStringLiteral("Liste"));
    if (ShowPrintDialog && !ExecutePrintDialog(*printer, list->window()))
        return;
    PrintListView(*printer, *list, FontHeight, Header);
}

void TListViewPrint::PrintListView(QPrinter& printer, QTreeWidget& listView, int fontHeight, const QString& headerLine)
{
    QPainter painter;
    // The empty title names the job after the application; headerLine is drawn on the page
    // instead.
    if (!BeginPrintJob(printer, painter, QString()))
        return;
    try {
        ListPage page(printer, painter, listView, fontHeight);
        page.Title(headerLine);
        page.HeaderRow();
        for (int index = 0; index < listView.topLevelItemCount(); ++index)
            page.Item(index);
        page.Footer();
    } catch (...) {
        painter.end();
        throw;
    }
    painter.end();
}
