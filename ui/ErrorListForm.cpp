/*
 * Shows the import errors as a table and lets the user print them or jump to a booking. The
 * constructor builds the widgets and subscribes to the error list, after which each change runs
 * Update. Update rebuilds all rows from the list, fits the columns and the window, and refreshes
 * the count and the print button. The close button empties the error list before it accepts the
 * dialog.
 */
#include "ui/ErrorListForm.h"

#include "framework/Qev.UI.ListView.h"
#include "platform/printing/CurrentPrinter.h"
#include "platform/rtl/Application.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMessageWidth = 300;
/// The window around the list: margins and scroll bar.
constexpr int kFrameWidth = 60;

}

TErrorListForm::TErrorListForm(TErrorList& errors, QWidget* owner) : QDialog(owner), m_errors(errors)
{
    setWindowTitle(Application().Title());
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setProperty("HelpKeyword", QStringLiteral("Datenimport"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Die folgenden Fehler traten beim Import der Daten auf."), this));
    auto* hint = new QLabel(QStringLiteral("Doppelklicken Sie auf einen Eintrag in der Transaktionsliste im Hauptfenster um "
                                           "zur fehlerhaften Buchung eine Fehlerbeschreibung zu erhalten."),
                            this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    m_list = new QTreeWidget(this);
    m_list->setHeaderLabels({QStringLiteral("Fehler"), QStringLiteral("IBAN / KTO"), QStringLiteral("BIC / BLZ"),
                             QStringLiteral("Empfänger"), QStringLiteral("ID")});
    // AccountColumnWidth measures with the list's font, so the list must exist by now.
    const int widths[] = {kMessageWidth, AccountColumnWidth(), 100, 250};
    for (int column = 0; column < 4; ++column)
        m_list->setColumnWidth(column, widths[column]);
    // The hidden fifth column carries the booking ID, which the double-click handler reads back as
    // a number. Moving the columns means changing that index too.
    m_list->setColumnHidden(4, true);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAlternatingRowColors(true);
    layout->addWidget(m_list);
    auto* bottom = new QHBoxLayout;
    m_count = new QLabel(this);
    bottom->addWidget(m_count);
    bottom->addStretch();
    m_print = new QPushButton(QStringLiteral("Drucken"), this);
    m_print->setToolTip(QStringLiteral("Drucken auf Standarddrucker"));
    connect(m_print, &QPushButton::clicked, this, [this] { PrintList(); });
    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    close->setDefault(true);
    bottom->addWidget(m_print);
    bottom->addWidget(close);
    layout->addLayout(bottom);
    resize(widths[0] + widths[1] + widths[2] + widths[3] + kFrameWidth, 420);
    connect(close, &QPushButton::clicked, this, [this] {
        m_errors.DeleteAllImportErrors();
        accept();
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (OnDoubleClick)
            OnDoubleClick(item->text(4).toInt());
    });
    // Subscribed only now because Update uses the list, the count label and the print button.
    m_errors.OnChanged = [this] { Update(); };
    Update();
}

int TErrorListForm::AccountColumnWidth() const
{
    // A German IBAN shows whole; a longer foreign one widens the column when it is listed.
    constexpr int kPadding = 16;
    return m_list->fontMetrics().horizontalAdvance(QStringLiteral("DE00000000000000000000")) + kPadding;
}

int TErrorListForm::ShowModal()
{
    // Refreshing first settles the window's size, on which the centring depends. For an owner at
    // 100,100 sized 800 x 600 the centre is 499,399; a dialog of 770 x 420 has its own at 384,209
    // and moves to 115,190.
    Update();
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    return exec();
}

void TErrorListForm::Update()
{
    // The rows are rebuilt from scratch, so selection and item pointers do not survive an update.
    m_list->clear();
    for (const TErrorList::TLine& line : m_errors.Lines()) {
        auto* item = new QTreeWidgetItem({line.Text, line.Account, line.Bank, line.Recipient, QString::number(line.BookingID)});
        for (int column = 0; column < 4; ++column)
            item->setToolTip(column, item->text(column));
        m_list->addTopLevelItem(item);
    }
    // A message is read whole: its column takes the longest one, and the window widens for it
    // as far as the screen allows (beyond that the list scrolls).
    m_list->resizeColumnToContents(0);
    // Fitting to the contents can also shrink a column, so the fixed width serves as the lower
    // limit: a fitted 180 becomes 300, a fitted 520 stays.
    m_list->setColumnWidth(0, std::max(kMessageWidth, m_list->columnWidth(0)));
    m_list->resizeColumnToContents(1);
    m_list->setColumnWidth(1, std::max(AccountColumnWidth(), m_list->columnWidth(1)));
    int wanted = kFrameWidth;
    // Only the four visible columns count. With widths of 900, 180, 100 and 250 plus the frame's
    // 60 the window wants 1490, which a screen with 1280 available pixels cuts to 1280.
    for (int column = 0; column < 4; ++column)
        wanted += m_list->columnWidth(column);
    if (const QScreen* screen = this->screen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    // The window only grows here, so a size the user has enlarged is kept when the list gets
    // shorter.
    if (wanted > width())
        resize(wanted, height());
    m_count->setText(QStringLiteral("Fehler: %1").arg(m_errors.Count()));
    // Printing needs at least one row and one installed printer.
    m_print->setEnabled(m_list->topLevelItemCount() > 0 && !CurrentPrinter().PrinterNames().isEmpty());
}

void TErrorListForm::PrintList()
{
    ICurrentPrinter& printer = CurrentPrinter();
    // The current printer is shared beyond this dialog, so its orientation is remembered and put
    // back both after a normal run and when printing throws; the exception is then passed on to
    // the caller.
    const TPrinterOrientation former = printer.Orientation();
    printer.SetOrientation(TPrinterOrientation::poLandscape);
    TListViewPrint print;
    print.Header = QStringLiteral("Velmo - Importfehler (%1)").arg(m_errors.FileName);
    print.ShowPrintDialog = true;
    try {
        print.ExecuteTarget(m_list);
    } catch (...) {
        printer.SetOrientation(former);
        throw;
    }
    printer.SetOrientation(former);
}
