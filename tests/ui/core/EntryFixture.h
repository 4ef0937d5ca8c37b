/*
 * Gives the booking entry tests a window and a store without any user interface. FakeEntryView
 * lays typed texts, keyed by column name, over the current row: field reads prefer the typed text,
 * and UpdateRecord moves all of it into the row and forgets it. Its public members record what the
 * tested code asked the window to do or preset what it answers. EntryTest acts as the
 * IBookingStore itself and wires view, store, data source and services into a TBookingEntry.
 */
#pragma once
// The booking entry's rules over a fresh bookings table: a view whose fields show the
// current row unless the user typed into them (as the window's field binder does), a
// store that posts and deletes directly, and a recording import-error list.

#include "ui/core/BookingEntry.h"

#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"

#include "payments/BookingsFixture.h"
#include "support/ScriptedDialogPresenter.h"

#include <QMap>

class FakeEntryView final : public IEntryView
{
public:
    explicit FakeEntryView(DataSet& bookings)
        : m_bookings(bookings)
    {
    }

    /// What the user typed; shown until UpdateRecord writes it into the row.
    void Type(TEntryField field, const QString& text)
    {
        m_typed[FieldName(field)] = text;
        // An edit starts on a browsed row only; a row already being inserted or edited keeps its
        // state.
        if (m_bookings.State() == TDataSetState::dsBrowse)
            m_bookings.Edit();
    }
    void TypePurpose(int line, const QString& text)
    {
        m_typed[QStringLiteral("Vwz%1").arg(line)] = text;
        if (m_bookings.State() == TDataSetState::dsBrowse)
            m_bookings.Edit();
    }

    QString Text(TEntryField field) const override { return Shown(FieldName(field)); }
    // Only stores the text; the row keeps its state until UpdateRecord. SetPurposeText differs: it
    // goes through TypePurpose and starts the edit at once.
    void SetText(TEntryField field, const QString& text) override { m_typed[FieldName(field)] = text; }
    QString PurposeText(int line) const override { return Shown(QStringLiteral("Vwz%1").arg(line)); }
    // Both dates come from the row alone, so a test sets them there; typed texts have no say.
    QVariant ExecutionDate() const override { return RowValue(QStringLiteral("Datum")); }
    QVariant MandateDate() const override { return RowValue(QStringLiteral("SEPAMandateDate")); }
    bool MultiMandate() const override { return m_multiMandate; }
    void SetMultiMandate(bool checked) override { m_multiMandate = checked; }
    bool KeepPurposeAmountDate() const override { return KeepValues; }
    bool MandateReferenceVisible() const override { return Look.MandateFieldsVisible; }
    bool WindowVisible() const override { return true; }
    void Focus(TEntryField field, bool) override { Focused = FieldName(field); }
    void FocusPurpose(int line) override { Focused = QStringLiteral("Vwz%1").arg(line); }
    void ShowTransactionType(const TTransactionTypeLook& look) override { Look = look; }
    void ShowPrintActionText(const TPrintActionText& text) override { PrintText = text; }
    void UpdateRecord() override
    {
        // With nothing typed the row is not even put into edit state.
        if (m_typed.isEmpty())
            return;
        if (m_bookings.State() == TDataSetState::dsBrowse)
            m_bookings.Edit();
        // Empty text is stored as null, so a cleared field and one never filled look alike in the
        // row.
        for (auto it = m_typed.cbegin(); it != m_typed.cend(); ++it)
            m_bookings.FieldByName(it.key()).SetValue(it.value().isEmpty() ? QVariant() : QVariant(it.value()));
        m_typed.clear();
    }

    void ShowBankName(const QString& text, bool unknown) override
    {
        BankName = text;
        BankUnknown = unknown;
    }
    void SetBankSearchInTabOrder(bool reachable) override { SearchReachable = reachable; }
    void ShowAmountIssue(const QString& issue) override { AmountIssue = issue; }
    int CursorPosition(TEntryField field) const override
    {
        // Until something has placed it, the caret stands behind the last character.
        return Caret.value(FieldName(field), int(Text(field).size()));
    }
    void SetSelection(TEntryField field, int start, int length) override
    {
        // The caret goes to the end of the selection: start 3 and length 8 put it at 11.
        Caret[FieldName(field)] = start + length;
        SelectionStart = start;
        SelectionLength = length;
    }
    void SetPurposeText(int line, const QString& text) override { TypePurpose(line, text); }
    void SetPurposeCursor(int line, int position) override { Caret[QStringLiteral("Vwz%1").arg(line)] = position; }
    void LayOutPurposeLines(int count, int panelHeight, int minimumHeight) override
    {
        ShownLines = count;
        PanelHeight = panelHeight;
        MinimumHeight = minimumHeight;
    }
    int MenuHeight() const override { return 50; }
    int ShownTransactionType() const override { return Look.Type; }
    void SetTemplateNames(const QStringList& names) override { TemplateNames = names; }
    QString DataEditText(int position) const override { return Shown(DataField(position)); }
    bool DataEditVisible(int position) const override
    {
        if (position >= 5 && position <= 18)
            return position - 4 <= VisiblePurposeLines;
        return position != 19 || Look.MandateFieldsVisible;
    }
    void SelectInDataEdit(int position, int start, int length) override
    {
        Selected = {position, start, length};
        Focused = DataField(position);
    }
    void DataEditSelection(int position, int& start, int& length) const override
    {
        // Only the field selected last has a selection; a different position reports start 0 and
        // length 0.
        const bool here = Selected.Position == position;
        start = here ? Selected.Start : 0;
        length = here ? Selected.Length : 0;
    }
    void SetDataEditText(int position, const QString& text) override
    {
        m_typed[DataField(position)] = text;
        Selected = {};
    }

    struct TSelection
    {
        // 0 stands for no field, as positions start at 1.
        int Position = 0;
        int Start = 0;
        int Length = 0;
    };
    /// What SelectInDataEdit selected last.
    TSelection Selected;
    int VisiblePurposeLines = 14;

    bool KeepValues = false;
    QString BankName;
    bool BankUnknown = false;
    bool SearchReachable = false;
    QString AmountIssue;
    QMap<QString, int> Caret;
    // Stays -1 until SetSelection is called, which tells no selection from one at the start of the
    // text.
    int SelectionStart = -1;
    int SelectionLength = 0;
    int ShownLines = 0;
    int PanelHeight = 0;
    int MinimumHeight = 0;
    QStringList TemplateNames;
    QString Focused;
    TTransactionTypeLook Look;
    TPrintActionText PrintText;

private:
    static QString FieldName(TEntryField field)
    {
        switch (field) {
        case TEntryField::Name: return QStringLiteral("EmpfaengerName");
        case TEntryField::Account: return QStringLiteral("EmpfaengerKtoNr");
        case TEntryField::BankCode: return QStringLiteral("EmpfaengerBLZ");
        case TEntryField::Amount: return QStringLiteral("Betrag");
        case TEntryField::MandateReference: return QStringLiteral("SEPAMandateReference");
        }
        return {};
    }
    // Maps a position to its column: 1 to 4 through the list, 5 to 18 to Vwz1 to Vwz14, anything
    // higher to the mandate reference. Positions below 1 are not allowed, since they would index
    // before the list.
    static QString DataField(int position)
    {
        static const QStringList fields{"EmpfaengerName", "EmpfaengerKtoNr", "EmpfaengerBLZ", "Betrag"};
        if (position <= 4)
            return fields.at(position - 1);
        return position <= 18 ? QStringLiteral("Vwz%1").arg(position - 4) : QStringLiteral("SEPAMandateReference");
    }
    QVariant RowValue(const QString& name) const
    {
        // A closed or empty dataset has no current row to read, so the answer is a null value.
        if (!m_bookings.Active() || m_bookings.RowCount() == 0)
            return {};
        return m_bookings.FieldByName(name).Value();
    }
    QString Shown(const QString& name) const
    {
        // Asks whether the key exists, not whether the text is filled: a field the user emptied
        // must show empty and not the row's old value.
        if (m_typed.contains(name))
            return m_typed.value(name);
        const QVariant value = RowValue(name);
        return value.isNull() ? QString() : m_bookings.FieldByName(name).AsString();
    }

    DataSet& m_bookings;
    QMap<QString, QString> m_typed;
    bool m_multiMandate = false;
};

class RecordingImportErrors final : public IImportErrorList
{
public:
    void RemoveImportError(int bookingId) override { Removed << bookingId; }
    void Clear() override { ++Cleared; }
    QList<int> Removed;
    int Cleared = 0;
};

class EntryTest : public BookingsTest, public IBookingStore
{
protected:
    static constexpr const char* Creditor = "DE98ZZZ09999999999";

    EntryTest()
    {
        // The same day as Datum in ValidTransfer, so that booking is dated today whenever the
        // tests run.
        clock.Set(QDateTime(QDate(2024, 6, 10), QTime(9, 30)));
        SetBookingsDataSet(&bookings);
        // Runs for an inserted row and reads KontoAktuell at that moment, so a test that switches
        // accounts gets its new rows in the new one.
        bookings.AfterInsert = [this](DataSet& row) {
            row.FieldByName(QStringLiteral("KontoID")).SetValue(options->KontoAktuell);
            row.FieldByName(QStringLiteral("Zahlungsschluessel")).SetValue(QStringLiteral("51000"));
        };
        auto errors = std::make_unique<RecordingImportErrors>();
        // The raw pointer is taken before the move, after which errors is empty; services owns the
        // list from then on.
        importErrors = errors.get();
        services.ImportErrors = std::move(errors);
        mandates.Collect(QString::fromLatin1(Creditor));
    }
    // Takes back the pointer set in the constructor, which must not outlast the dataset.
    ~EntryTest() override { SetBookingsDataSet(nullptr); }

    DataSet& Bookings() override { return bookings; }
    Connection& Database() override { return database.Db(); }
    void DoEdit() override { bookings.Edit(); }
    void DoPost() override { bookings.Post(); }
    void DoDelete() override { bookings.Delete(); }
    void DoBuchungsRequery() override { bookings.Requery(); }
    // Only counted; the dataset itself stays as it is.
    void BuchungenReopen() override { ++Reopened; }
    int AccountDefaultType() override { return DefaultType; }
    void SetAccountDefaultType(int type) override { DefaultType = type; }
    TSEPAMandateManager& MandateManager() override { return mandates; }

    QVariantMap ValidTransfer(const QString& name = QStringLiteral("MAX MUSTER"))
    {
        return {{"KontoID", options->KontoAktuell},
                {"EmpfaengerName", name},
                {"EmpfaengerKtoNr", "532013000"},
                {"EmpfaengerBLZ", "37040044"},
                {"Betrag", 10.0},
                {"Vwz1", "RECHNUNG 1"},
                {"Datum", QDateTime(QDate(2024, 6, 10), QTime(0, 0))},
                {"Zahlungsschluessel", "51000"},
                {"Lastschrift", 0}};
    }

    int RowsInTable()
    {
        // A dataset of its own leaves the position and state of bookings untouched and counts what
        // is in the table.
        DataSet all(database.Db());
        all.SetCommandText(QStringLiteral("SELECT ID FROM Buchungen"));
        all.Open();
        return all.RecordCount();
    }

    // Members are built in the order written here: the guard needs the clock, and entry needs
    // view, sync and services.
    ManualClock clock;
    ClockGuard clockGuard{clock};
    TOptionsPtr<TGlobalOptions> options = TQevGlobalOptions::Create<TGlobalOptions>();
    TSEPAMandateManager mandates{database.Db()};
    TMainWindowServices services;
    RecordingImportErrors* importErrors = nullptr;
    TDataSource sync{bookings};
    FakeEntryView view{bookings};
    TBookingEntry entry{view, *this, sync, services};
    int DefaultType = 0;
    int Reopened = 0;
};
