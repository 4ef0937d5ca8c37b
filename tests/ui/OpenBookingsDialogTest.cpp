/*
 * Shows the open-bookings dialog over rows inserted beforehand and checks what its grid, its OK
 * button and its destination edit make of them. Show creates the dialog and finds the grid, so the
 * helpers for titles, columns, names and colours can be used only after it. The tests then switch
 * modes, click or type, and read the visible columns, the painted cells, the stored PrintOptions
 * or the destination members.
 */
#include "ui/OpenBookingsDialog.h"

#include "WindowFixture.h"
#include "support/TestEnvironment.h"
#include "framework/shell/QevControls.h"
#include "support/ScriptedDialogPresenter.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QApplication>

namespace {

/// The dialog over the open bookings of Konto 1, shown.
class OffeneBuchungenFormTest : public WindowTest
{
protected:
    // Set before a dialog is built; the two Verwendungszweck columns expected below rest on it.
    OffeneBuchungenFormTest() { options->AnzVwz = 2; }

    // Can be called again: the new dialog replaces the old one, which is destroyed, and grid is
    // looked up anew because the old grid went with its dialog.
    void Show()
    {
        dialog = std::make_unique<TOffeneBuchungenForm>(host.database.Db());
        dialog->show();
        grid = dialog->findChild<QTableView*>("dbg_offene");
        ASSERT_NE(grid, nullptr);
    }

    // Walks the header by visual position and maps each to its model column, so the titles come in
    // the order the user sees, even if columns were moved.
    QStringList VisibleTitles() const
    {
        QStringList titles;
        const QHeaderView* header = grid->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (!grid->isColumnHidden(column))
                titles << grid->model()->headerData(column, Qt::Horizontal).toString();
        }
        return titles;
    }

    // A hidden column counts as missing and gives -1, just like an unknown title.
    int Column(const QString& title) const
    {
        for (int column = 0; column < grid->model()->columnCount(); ++column)
            if (!grid->isColumnHidden(column) && grid->model()->headerData(column, Qt::Horizontal).toString() == title)
                return column;
        return -1;
    }

    // In the model's row order, which sorting changes; a position in this list is therefore also
    // the model row, as CellBackground uses it.
    QStringList Names() const
    {
        QStringList names;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            names << grid->model()->index(row, Column("Name")).data().toString();
        return names;
    }

    /// The background the grid's delegate paints for a cell of Name's row.
    QColor CellBackground(const QString& name, const QString& title) const
    {
        const int row = int(Names().indexOf(name));
        QImage image(120, 20, QImage::Format_ARGB32);
        // A new QImage is uninitialised; white gives a defined result where the delegate paints no
        // background.
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        // Neither selected nor focused, so that no highlight covers the tint.
        option.state = QStyle::State_Enabled;
        option.palette = grid->palette();
        option.widget = grid;
        const QModelIndex index = grid->model()->index(row, Column(title));
        grid->itemDelegateForIndex(index)->paint(&painter, option, index);
        painter.end();
        // The pixel at (118, 1) lies near the top right corner, to meet background rather than
        // text.
        return image.pixelColor(image.width() - 2, 1);
    }

    // Reads the table and not the dialog, so it shows what was really stored. The name has to be
    // unique among the bookings.
    qint64 PrintOptions(const QString& name)
    {
        Command read(host.database.Db(), "SELECT PrintOptions FROM Buchungen WHERE EmpfaengerName = :name");
        read.Bind("name", name);
        return read.QuerySingleValue().toLongLong();
    }

    void ClickOk() { QTest::mouseClick(dialog->findChild<QPushButton*>("btn_offenebuchok"), Qt::LeftButton); }

    std::unique_ptr<TOffeneBuchungenForm> dialog;
    // Owned by the dialog as its child; null until Show has run.
    QTableView* grid = nullptr;
};

TEST_F(OffeneBuchungenFormTest, ColumnsInTheirOrderWithTheMandateOnlyForSepaDebits)
{
    host.AddBooking(ValidTransfer("Anna"));
    Show();
    const QStringList base{"Datum", "Name", "Kontonr. / IBAN", "Bankleitzahl / BIC", "Betrag"};
    EXPECT_EQ(VisibleTitles(), (base + QStringList{"Verwendungszweck 1", "Verwendungszweck 2"}));
    // SEPA mode puts the mandate between amount and purposes. DisableDebits takes it out again
    // although SEPA mode stays on.
    dialog->SetSEPAMode(true);
    EXPECT_EQ(VisibleTitles(), (base + QStringList{"SEPA Mandatref.", "Verwendungszweck 1", "Verwendungszweck 2"}));
    dialog->DisableDebits();
    EXPECT_EQ(VisibleTitles(), (base + QStringList{"Verwendungszweck 1", "Verwendungszweck 2"}));
    EXPECT_EQ(grid->model()->index(0, Column("Betrag")).data(Qt::EditRole).toDouble(), 10.0);
}

TEST_F(OffeneBuchungenFormTest, SortedByDateAndByAClickedColumnTitle)
{
    // Anna is inserted first but dated later, so neither insertion order nor name order can pass
    // for the date order expected first.
    QVariantMap later = ValidTransfer("Anna");
    later["Datum"] = "2024-06-12 00:00:00";
    host.AddBooking(later);
    host.AddBooking(ValidTransfer("Bernd"));
    Show();
    EXPECT_EQ(Names(), (QStringList{"Bernd", "Anna"})) << "the earlier date first";
    QHeaderView* header = grid->horizontalHeader();
    const int name = Column("Name");
    // Sent to the viewport, which receives a header's mouse events. The 5 pixels keep clear of the
    // border between two sections, where a press could start resizing.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(name) + 5, header->height() / 2));
    EXPECT_EQ(Names(), (QStringList{"Anna", "Bernd"}));
}

TEST_F(OffeneBuchungenFormTest, BookingsThatDoNotValidateAreTintedRedInEveryColumn)
{
    host.AddBooking(ValidTransfer("Anna"));
    QVariantMap broken = ValidTransfer("Bernd");
    // A German bank code has eight digits, so 1 cannot be one. Only account and bank code are
    // wrong, yet the tint has to cover the other columns of the row too.
    broken["EmpfaengerKtoNr"] = "123";
    broken["EmpfaengerBLZ"] = "1";
    host.AddBooking(broken);
    Show();
    const QColor red(255, 128, 128);
    for (const char* title : {"Name", "Betrag", "Verwendungszweck 1"}) {
        EXPECT_EQ(CellBackground("Bernd", title), red) << title;
        EXPECT_NE(CellBackground("Anna", title), red) << title;
    }
}

TEST_F(OffeneBuchungenFormTest, ABookingWithoutAnAmountIsNoZeroButAnErrorUnlessFormsArePrinted)
{
    // On from the start, yet the row is red until print mode is set: the option alone does not
    // excuse a missing amount.
    options->DruckLeereBetraege = true;
    QVariantMap blank = ValidTransfer("Bernd");
    blank["Betrag"] = QVariant();
    host.AddBooking(blank);
    Show();
    EXPECT_TRUE(grid->model()->index(0, Column("Betrag")).data(Qt::EditRole).isNull());
    const QColor red(255, 128, 128);
    EXPECT_EQ(CellBackground("Bernd", "Betrag"), red) << "a payment file cannot carry it";
    dialog->SetPrintFormsMode(true);
    EXPECT_NE(CellBackground("Bernd", "Betrag"), red) << "a printed form leaves the amount to be written by hand";
}

TEST_F(OffeneBuchungenFormTest, AnUntilDateThatIsNoDayTakesNothing)
{
    host.AddBooking(ValidTransfer("Anna"));
    Show();
    auto* ok = dialog->findChild<QPushButton*>("btn_offenebuchok");
    // Enabled at first, so the later disabled state can only come from the date choice.
    ASSERT_TRUE(ok->isEnabled());
    QTest::mouseClick(dialog->findChild<QAbstractButton*>("rdb_AllTransactionsuntildate"), Qt::LeftButton);
    // Focus changes need an active window, and leaving the edit with Tab is what makes it judge
    // the typed text.
    QApplication::setActiveWindow(dialog.get());
    auto* until = dialog->findChild<QLineEdit*>("OffeneDate");
    until->setFocus(Qt::TabFocusReason);
    until->selectAll();
    QTest::keyClicks(until, "31.02.2027");
    QTest::keyClick(until, Qt::Key_Tab);
    EXPECT_EQ(until->text(), "31.02.2027") << "kept as typed";
    EXPECT_EQ(until->toolTip(), "Das Datum „31.02.2027“ gibt es im Kalender nicht.");
    EXPECT_FALSE(ok->isEnabled()) << "no other day is taken in its place";
    until->setFocus(Qt::TabFocusReason);
    until->selectAll();
    // Digits without separators are read as day, month and year: 310127 becomes 31.01.2027, which
    // also clears the tooltip and enables OK again.
    QTest::keyClicks(until, "310127");
    QTest::keyClick(until, Qt::Key_Tab);
    EXPECT_EQ(until->text(), "31.01.2027");
    EXPECT_EQ(until->toolTip(), "");
    EXPECT_TRUE(ok->isEnabled());
}

TEST_F(OffeneBuchungenFormTest, OkInPrintFormsModeSetsTheSwapToTheBoxStateEachTime)
{
    host.AddBooking(ValidTransfer("Anna"));
    // True comes first, so the second round starts from a stored 1 and shows that OK also clears
    // the swap.
    for (const bool swap : {true, false}) {
        Show();
        dialog->SetPrintFormsMode(true);
        // Without a name findChild returns the first check box it meets, so the swap box has to
        // stay the first one in the dialog.
        dialog->findChild<QCheckBox*>()->setChecked(swap);
        ClickOk();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(PrintOptions("Anna"), swap ? 1 : 0) << "swap " << swap;
    }
}

TEST_F(OffeneBuchungenFormTest, ChosenFolderKeepsTheFileName)
{
    host.AddBooking(ValidTransfer("Anna"));
    const QString a = TestEnvironment::Root() + "/A/";
    const QString b = TestEnvironment::Root() + "/B";
    QDir().mkpath(b);
    Show();
    // The old folder ends in a slash and the chosen one does not: the dialog has to add the
    // separator itself to get B/ and B/DTAUS0.TXT.
    dialog->SetDestination(a + "DTAUS0.TXT");
    auto* destination = dialog->findChild<TQevPathEdit*>("EdDestination");
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->Button()->height(), destination->Edit()->height());
    TDialogAnswer chosen;
    chosen.ModalResult = mrOk;
    chosen.Files = QStringList{b};
    ScriptedDialogPresenter dialogs;
    // Queued before the click, because the folder dialog is answered inside it.
    dialogs.Expect(TDialogKind::FolderDialog, "", chosen);
    QTest::mouseClick(destination->Button(), Qt::LeftButton);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].FolderStyle, TFolderDialogStyle::Classic);
    EXPECT_EQ(dialogs.Requests()[0].FolderPath, a + "DTAUS0.TXT");
    EXPECT_EQ(dialog->GetDestination(), b + "/DTAUS0.TXT");
    EXPECT_EQ(dialog->DestinationFolder, b + "/");
    EXPECT_EQ(dialog->DestinationFileName, "DTAUS0.TXT");
}

TEST_F(OffeneBuchungenFormTest, TypedDestinationIsTakenWhenTheEditIsLeft)
{
    host.AddBooking(ValidTransfer("Anna"));
    const QString a = TestEnvironment::Root() + "/A/";
    Show();
    dialog->SetDestination(a + "DTAUS0.TXT");
    QLineEdit* edit = dialog->findChild<TQevPathEdit*>("EdDestination")->Edit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "/tmp/neu/LAUF.TXT");
    // While the edit is in use, the members keep the old path.
    EXPECT_EQ(dialog->DestinationFolder, a);
    EXPECT_EQ(dialog->DestinationFileName, "DTAUS0.TXT");
    // Sent by hand, so the test needs no other widget to take the focus. The path is then split
    // after its last slash.
    QFocusEvent leave(QEvent::FocusOut);
    QApplication::sendEvent(edit, &leave);
    EXPECT_EQ(dialog->DestinationFolder, "/tmp/neu/");
    EXPECT_EQ(dialog->DestinationFileName, "LAUF.TXT");
}

} // namespace
