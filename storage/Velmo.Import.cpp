/*
 * Turns CSV text, Excel sheets and database tables into rows of field values and hands them to
 * callbacks. The caller sets the import fields, constants and column choices, then runs Prepare
 * and after it Import: Prepare loads the source and fixes the line limit, Import walks the loaded
 * records. The importers share one row path: BeginRow empties the shared row and counts,
 * OutputFields fills it through CleanedValue and SetValue, OutputRow passes it on. In header mode
 * the raw cells go out instead, without field mapping. Helpers for reading whole files, checking
 * amounts and recognising a file's type stand beside them.
 */
#include "storage/Velmo.Import.h"

#include "framework/Qev.FileStream.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.ProgressPanel.h"
#include "payments/VelmoOptions.h"
#include "payments/validation.h"
#include "platform/dbsource/DbSource.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/spreadsheet/Spreadsheet.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const QChar kQuote = u'"';
const QString kNullBytesReason = QStringLiteral("sie ist keine Textdatei (sie enthält Null-Bytes)");


/// The records of a text: how many, and the 1-based number of the record whose quote is
/// not closed, or 0.
struct TRecordCount
{
    // Counts the records of the whole text, so it can exceed the size of the span list when only
    // the first ones are kept.
    qsizetype Records = 0;
    // Counts from the start of the text, rows to be ignored included: three complete records
    // followed by an open quote give 4.
    int Unclosed = 0;
};

// Records, not lines: a line break inside quotes belongs to the field. Every quote
// character toggles, as the field splitter reads them, so a doubled quote changes nothing.
// Line ends are CR LF, LF or CR; a break at the very end opens no further record. Keeps the
// first Keep records (every one when Keep is negative) and only counts the rest: the whole
// text is checked, also when only its head is read.
char16_t CodeUnit(QChar c)
{
    return c.unicode();
}

// Goes through unsigned char because plain char may be signed: the byte 0xE4 would otherwise widen
// to 0xFFE4 instead of 0x00E4.
char16_t CodeUnit(char c)
{
    return static_cast<unsigned char>(c);
}

// One pass for decoded text and for raw bytes; the spans are offsets into the view given here. For
// a;"x LF y" CR LF b the first break lies inside quotes and is passed over, so two records result:
// the first ends before CR, the second is b.
template <typename TextView>
TRecordCount SplitRecords(TextView text, qsizetype keep, std::vector<TRecordSpan>& records)
{
    TRecordCount count;
    const auto add = [&](qsizetype from, qsizetype length) {
        if (keep < 0 || count.Records < keep)
            records.push_back({from, length});
        ++count.Records;
    };
    bool quoted = false;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = CodeUnit(text[i]);
        if (c == kQuote.unicode()) {
            quoted = !quoted;
        } else if (!quoted && (c == u'\r' || c == u'\n')) {
            add(start, i - start);
            // CR LF is one line end: without skipping the LF here, it would close an extra, empty
            // record.
            if (c == u'\r' && i + 1 < text.size() && CodeUnit(text[i + 1]) == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // An open quote swallows everything up to the end of the text, so that rest is not added as a
    // record; only its number is reported, and the caller refuses the file.
    if (quoted)
        count.Unclosed = int(count.Records) + 1;
    else if (start < text.size())
        add(start, text.size() - start);
    return count;
}

// Thousands separators out of an amount: the user's, unless the run uses it as decimal
// separator; then the other of "." and ",". Only separators that really group thousands
// (a digit before, three after) go: "12.50" in a file with decimal commas is no 1250 but
// stays as it is, for the amount check to refuse.
QString WithoutThousandsSeparators(const QString& amount, QChar decimalSeparator)
{
    // If the user's separator is "." and the run's decimal separator is "." too, "," is taken as
    // the thousands separator.
    QChar thousands = FormatSettings().ThousandSeparator;
    if (thousands == decimalSeparator)
        thousands = decimalSeparator == u'.' ? u',' : u'.';
    if (thousands.isNull() || !amount.contains(thousands))
        return amount;
    const QString separator = QRegularExpression::escape(QString(thousands));
    // The inner lookahead demands exactly three digits after the separator, so "1.2345" does not
    // count as grouped.
    const QRegularExpression grouping(QStringLiteral("(?<=\\d)%1(?=\\d{3}(?!\\d))").arg(separator));
    const QString decimal = QRegularExpression::escape(QString(decimalSeparator));
    const QRegularExpression afterDecimal(QStringLiteral("%1.*%2").arg(decimal, separator));
    // All or nothing: one separator that does not group, or one standing after the decimal
    // separator, leaves the amount unchanged. With a decimal comma, "1.234.567,89" has two
    // separators, both grouping, and becomes "1234567,89"; "1,234.567" stays as it is because its
    // point follows the comma.
    if (amount.count(grouping) != amount.count(thousands) || afterDecimal.match(amount).hasMatch())
        return amount;
    return QString(amount).remove(thousands);
}

} // namespace

// Success is told by error alone, which is left untouched when nothing fails: pass it in empty and
// test it before using the bytes. An empty result with no error is an empty file.
QByteArray ReadWholeFile(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return {};
    }
    // The room for the whole file at once: a big file is copied in whole.
    QByteArray bytes;
    bytes.reserve(file.size());
    bytes.resize(file.size());
    // read returns -1 on failure; the max turns that into an empty array, and a short read cuts
    // off the unfilled tail.
    bytes.resize(std::max<qint64>(file.read(bytes.data(), bytes.size()), 0));
    // What a file grown meanwhile has more.
    bytes += file.readAll();
    if (file.error() != QFileDevice::NoError)
        error = file.errorString();
    // After a read error this may be only part of the file.
    return bytes;
}

// Returns the refusal text, or an empty string for an acceptable amount. Zero passes here, so a
// caller that needs at least one cent must check that itself. The written form serves only the
// message.
QString AmountRefusal(double amount, const QString& written)
{
    // Must come first: NaN fails every comparison, so the line below would report it as too large
    // instead of as no number.
    if (!std::isfinite(amount))
        return QStringLiteral("Der Betrag \"%1\" ist keine Zahl.").arg(written);
    // Beyond a trillion the double is not turned into cents: that could overflow.
    const qint64 cents = amount < 1e12 ? AmountToCents(amount) : kLargestAmountCents + 1;
    if (cents > kLargestAmountCents)
        return QStringLiteral("Der Betrag \"%1\" ist größer als 999.999.999,99.").arg(written);
    if (cents < 0)
        return QStringLiteral("Der Betrag \"%1\" ist negativ.").arg(written);
    return {};
}

// Expects only the digits after the decimal separator. Zeros beyond the second place are harmless:
// "500" passes, "505" is refused, and "5" or an empty string never enters the loop.
QString DecimalsRefusal(const QString& decimals, const QString& written)
{
    for (qsizetype i = 2; i < decimals.size(); ++i) {
        if (decimals[i] != u'0')
            return QStringLiteral("Der Betrag \"%1\" hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein "
                                  "Cent.")
                .arg(written);
    }
    return {};
}

// ---- TImportField, TImportFields ----

void TImportField::Assign(const TImportField& source)
{
    // Caption, database field name and invalid characters are not copied here; the list's
    // assignment passes those to Add and calls this for the rest.
    Width = source.Width;
    DefaultValue = source.DefaultValue;
}

// Rebuilds the string from the bit set, so it comes back in code order and without duplicates, not
// as it was once given.
QString TImportField::InvalidChars() const
{
    QByteArray codes;
    for (int code = 0; code < 256; ++code)
        if (m_invalidChars.test(code))
            codes += char(code);
    return FromCp1252(codes);
}

// Replaces the earlier set. Characters without a Windows-1252 code are dropped, as the set has one
// bit for each of the 256 codes.
void TImportField::SetInvalidChars(const QString& chars)
{
    m_invalidChars.reset();
    for (const QChar c : chars)
        if (const int code = Cp1252Byte(c.unicode()); code >= 0)
            m_invalidChars.set(size_t(code));
}

// A character outside Windows-1252 has no bit in the set and therefore counts as valid.
bool TImportField::IsInvalid(QChar c) const
{
    const int code = Cp1252Byte(c.unicode());
    return code >= 0 && m_invalidChars.test(size_t(code));
}

QString TImportField::RemoveInvalidChars(const QString& value) const
{
    const auto invalid = [this](QChar c) { return IsInvalid(c); };
    // Most values hold none: they are passed on without a copy.
    if (m_invalidChars.none() || std::none_of(value.cbegin(), value.cend(), invalid))
        return value;
    QString result;
    result.reserve(value.size());
    for (const QChar c : value) {
        if (!invalid(c))
            result += c;
    }
    return result;
}

TImportFields::TImportFields(const TImportFields& other)
    : m_owner(other.m_owner)
{
    *this = other;
}

TImportFields& TImportFields::operator=(const TImportFields& other)
{
    // Needed because the items are cleared before copying: assigning a list to itself would empty
    // it.
    if (this == &other)
        return *this;
    m_owner = other.m_owner;
    m_items.clear();
    for (const auto& item : other.m_items) {
        // Makes a new field for each one, so the two lists share no field and can be changed
        // independently.
        TImportField& copy = Add(item->Caption, item->DBFieldName, item->InvalidChars());
        copy.Assign(*item);
    }
    return *this;
}

TImportField& TImportFields::Add(const QString& pCaption, const QString& pDataFieldName, const QString& pInvalidChars)
{
    auto item = std::make_unique<TImportField>(this);
    item->Caption = pCaption;
    item->DBFieldName = pDataFieldName;
    item->SetInvalidChars(pInvalidChars);
    m_items.push_back(std::move(item));
    // The field lives on the heap, so the reference stays valid when later additions make the list
    // grow.
    return *m_items.back();
}

TImportField& TImportFields::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return *m_items[std::size_t(index)];
}

// The order matters: a field's index also selects its constant, its column choice and its place in
// the row, and CleanedValue finds the amount by its index. Insert or move a field only together
// with those.
std::unique_ptr<TImportFields> TImportFields::CreateDefaultImportFields(QObject* pOwner, TTransactionType pTransactionType)
{
    auto fields = std::make_unique<TImportFields>(pOwner);
    const bool debit = pTransactionType == TTransactionType::ttDirectDebit;
    fields->Add(debit ? QStringLiteral("Zahlungspflichtiger") : QStringLiteral("Empfänger"), QStringLiteral("EmpfaengerName"));
    // Deliberately the same database field as the name above: two entries of the list lead to
    // EmpfaengerName.
    fields->Add(QStringLiteral("Vorname"), QStringLiteral("EmpfaengerName"));
    fields->Add(QStringLiteral("Kontonr. / IBAN"), QStringLiteral("EmpfaengerKtoNr"));
    fields->Add(QStringLiteral("BLZ / BIC"), QStringLiteral("EmpfaengerBLZ"), QStringLiteral(" -/"));
    fields->Add(QStringLiteral("Betrag"), QStringLiteral("Betrag"));
    fields->Add(QStringLiteral("Termin"), QStringLiteral("Datum"));
    // Width 0 for the mandate fields when debits are not run as SEPA debits; the fields stay in
    // the list, so the indexes after them do not shift.
    const TWidth mandateWidth = GlobalOptions().DebitAsSEPADebit ? 140 : 0;
    fields->Add(QStringLiteral("SEPA Mandatreferenz"), QStringLiteral("SEPAMandateReference")).Width = mandateWidth;
    fields->Add(QStringLiteral("SEPA Mandatsdatum"), QStringLiteral("SEPAMandateDate")).Width = mandateWidth;
    for (int n = 1; n <= GlobalOptions().AnzVwz; ++n)
        fields->Add(QStringLiteral("Verwendungszweck %1").arg(n), QStringLiteral("Vwz%1").arg(n));
    return fields;
}

// ---- TFileImporter ----

TFileImporter::TFileImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pPath,
                             int pIgnoreTopRows)
    : DecimalSeparator(FormatSettings().DecimalSeparator)
    , m_owner(pOwner)
    , m_defaultTransactionType(pDefaultTransactionType)
    , m_path(pPath)
    , m_ignoreTopRows(pIgnoreTopRows)
{
    // An unattended run counts silently.
    if (!TProgressDialog::CanBeShown()) {
        // Either branch sets m_progress, so the other methods use it without a null check.
        m_progress = std::make_unique<TNoGuiProgress>();
        return;
    }
    auto dialog = std::make_unique<TProgressDialog>();
    dialog->SetCancelCaption(QStringLiteral("Abbrechen"));
    dialog->Panel()->SetCaptionDone(QStringLiteral("Importiert:"));
    dialog->SetCaptionForm(QStringLiteral("Import ") + ExtractFileName(pPath));
    dialog->SetCaption(QStringLiteral("Fortschritt"));
    dialog->Panel()->SetCaptionLeft(QStringLiteral("Zu erledigen:"));
    dialog->Panel()->SetCaptionTimeLeft(QStringLiteral("Restdauer:"));
    dialog->Panel()->SetCaptionTimeNeeded(QStringLiteral("Dauer bisher:"));
    dialog->SetDelay(100);
    // A plain pointer taken before the move; m_progress owns the dialog, so the pointer is valid
    // only as long as that object is kept.
    m_progressDialog = dialog.get();
    m_progress = std::move(dialog);
}

TFileImporter::~TFileImporter()
{
    m_progress->Close();
}

// Zero and negative limits are ignored and the earlier limit stays.
void TFileImporter::SetLineLimit(int limit)
{
    if (limit > 0)
        m_lineLimit = limit;
}

void TFileImporter::SetImportFields(const TImportFields& fields)
{
    // Works on a copy: later changes to the caller's list do not reach the importer.
    m_importFields = std::make_unique<TImportFields>(fields);
}

void TFileImporter::Prepare()
{
    m_counter = 0;
    // An empty path skips the check; the table importer relies on this, as it has no file.
    if (!m_path.isEmpty() && !QFileInfo::exists(m_path))
        throw EImportException(Format(
            QStringLiteral("Die Datei '%s' existiert nicht. Möglicherweise wurde sie bereits gelöscht."), {m_path}));
}

// Only sets up the run. The importers call it first and then loop over their own records.
void TFileImporter::Import()
{
    StartRun();
}

QString TFileImporter::UnreadableText(const QString& path, const QString& reason)
{
    return Format(QStringLiteral("Die Datei '%s' kann nicht gelesen werden: %s"), {path, reason});
}

void TFileImporter::RaiseUnreadable(const QString& reason) const
{
    throw EImportException(UnreadableText(m_path, reason));
}

void TFileImporter::StartRun()
{
    if (!m_importFields)
        throw EImportException(QStringLiteral("ImportFields property not assigned"));
    // One slot per field, which SetValue indexes without a bounds check; this must therefore run
    // before the first row.
    m_row.assign(std::size_t(m_importFields->Count()), QVariant());
    // Takes the limit that Prepare has worked out, so Prepare has to come before Import.
    m_progress->SetMax(m_lineLimit);
    if (!HeaderMode)
        m_progress->Show();
}

void TFileImporter::ClearRow()
{
    std::fill(m_row.begin(), m_row.end(), QVariant());
}

// Call once per source row before its values are set; false means the user has cancelled and the
// loop must end. Rows later found to be empty have been counted as well, so the number given to
// OnNewRow follows the source rows from 0, not the rows handed on.
bool TFileImporter::BeginRow()
{
    ClearRow();
    m_progress->StepIt();
    if (m_progress->IsCancelled()) {
        m_cancelled = true;
        return false;
    }
    if (OnNewRow)
        OnNewRow(m_counter);
    ++m_counter;
    return true;
}

// A row without any cells counts as empty too.
bool TFileImporter::IsEmptyRow(const QStringList& cells)
{
    return std::all_of(cells.begin(), cells.end(), [](const QString& cell) { return Trim(cell).isEmpty(); });
}

QString TFileImporter::CleanedValue(int fieldIndex, const QString& value) const
{
    // The invalid characters go first, so that one of them between digits cannot hide a thousands
    // group.
    const QString cleaned = m_importFields->GetItem(fieldIndex).RemoveInvalidChars(value);
    return fieldIndex == kAmountField && m_removeThousandsSeparators ? WithoutThousandsSeparators(cleaned, DecimalSeparator)
                                                                     : cleaned;
}

// Stores the value and reports it at once, so a field set twice in a row is reported twice and
// keeps the second value.
void TFileImporter::SetValue(int fieldIndex, const QVariant& value)
{
    m_row[std::size_t(fieldIndex)] = value;
    if (OnCellOutput)
        OnCellOutput(value, fieldIndex);
}

// Column choices count from 1 and 0 means none; constant and choice lists shorter than the fields
// are allowed. With the constant "Miete" and choice 3, constantWins yields "Miete"; without it,
// column 3 overwrites the constant, even with an empty value. The default value is used only when
// a field has neither a constant nor a column.
void TFileImporter::OutputFields(const std::function<QString(int column)>& column, bool constantWins)
{
    for (int field = 0; field < m_importFields->Count(); ++field) {
        const QString constant = field < Constants.size() ? Constants[field] : QString();
        const int choice = std::size_t(field) < ColumnChoices.size() ? ColumnChoices[std::size_t(field)] : 0;
        if (!constant.isEmpty()) {
            SetValue(field, constant);
            if (constantWins)
                continue;
        }
        if (choice >= 1) {
            SetValue(field, CleanedValue(field, column(choice)));
        } else if (constant.isEmpty()) {
            const QVariant& defaultValue = m_importFields->GetItem(field).DefaultValue;
            if (!defaultValue.isNull() && !defaultValue.toString().isEmpty())
                SetValue(field, defaultValue);
        }
    }
}

void TFileImporter::OutputHeader(const QStringList& cells)
{
    if (!OnCellOutput)
        return;
    // Here the second argument is the column of the source, counted from 0, not the index of an
    // import field.
    for (int i = 0; i < cells.size(); ++i)
        OnCellOutput(cells[i], i);
}

void TFileImporter::OutputRow()
{
    // Notes a cancel that came while the row was being filled. This row is still handed on; the
    // loops stop before the next one.
    if (m_progress->IsCancelled())
        m_cancelled = true;
    // A fresh copy for each row, so a handler that changes it does not affect the rows after it.
    TTransactionType type = m_defaultTransactionType;
    if (OnRowOutput)
        OnRowOutput(m_owner, m_row, type);
}

// ---- TCSVFileImporter ----

TCSVFileImporter::TCSVFileImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pPath,
                                   QChar pSeparator, int pIgnoreTopRows)
    : TFileImporter(pOwner, pDefaultTransactionType, pPath, pIgnoreTopRows)
    , m_separator(pSeparator)
{
}

void TCSVFileImporter::Prepare()
{
    TFileImporter::Prepare();
    QString error;
    QByteArray bytes = ReadWholeFile(Path(), error);
    if (!error.isEmpty())
        RaiseUnreadable(error);
    // Clears what an earlier Prepare left: only one of m_text and m_bytes is filled below, and the
    // spans fit only that one.
    m_records.clear();
    m_text.clear();
    m_bytes.clear();
    const int ignored = std::max(IgnoreTopRows(), 0);
    // A limited run (the header's few lines) keeps only the records it reads.
    const qsizetype keep = LineLimit() > 0 ? qsizetype(ignored) + LineLimit() : -1;
    // The records are cut from the bytes and each is decoded when it is read: the header
    // needs no decoding of the whole file. Only UTF-16 and the like are decoded whole first.
    m_decoding = PartwiseDecoding(bytes);
    TRecordCount split;
    if (m_decoding) {
        m_bytes = std::move(bytes);
        const QByteArrayView text = EncodedText();
        // Tested on the raw bytes only in this branch; UTF-16 text is full of null bytes, so the
        // other branch tests after decoding.
        if (text.contains('\0'))
            RaiseUnreadable(kNullBytesReason);
        split = SplitRecords(text, keep, m_records);
    } else {
        m_text = DecodeText(bytes);
        if (m_text.contains(QChar(u'\0')))
            RaiseUnreadable(kNullBytesReason);
        split = SplitRecords(QStringView(m_text), keep, m_records);
    }
    if (split.Unclosed)
        RaiseUnreadable(QStringLiteral("ein Anführungszeichen in Datensatz %1 wird nicht geschlossen").arg(split.Unclosed));
    // Nothing is left after the ignored rows: no error, but a limit of 0 and no records, so that
    // Import hands on nothing.
    if (ignored >= split.Records) {
        m_records.clear();
        ForceLineLimit(0);
        return;
    }
    m_records.erase(m_records.begin(), m_records.begin() + ignored);
    // Taken from the full count, as m_records may hold only the first few. With 10 records, 2
    // ignored and a limit of 5, the limit stays 5; without a limit it becomes 8.
    const int count = int(split.Records - ignored);
    ForceLineLimit(LineLimit() > 0 ? std::min(LineLimit(), count) : count);
}

// Callable only while m_decoding is set. The spans were measured in this view, after the skipped
// bytes, so they must be applied to it and not to m_bytes.
QByteArrayView TCSVFileImporter::EncodedText() const
{
    return QByteArrayView(m_bytes).sliced(m_decoding->Skip);
}

// Cuts and decodes a record anew at each call; the index counts from the first record after the
// ignored rows.
QString TCSVFileImporter::RecordText(size_t index) const
{
    const TRecordSpan& span = m_records[index];
    return m_decoding ? m_decoding->Decode(EncodedText().sliced(span.From, span.Length))
                      : m_text.mid(span.From, span.Length);
}

QStringList TCSVFileImporter::SplitRecord(const QString& record) const
{
    QStringList pieces = SplitQuotedText(Trim(record), m_separator, kQuote, true);
    for (QString& piece : pieces) {
        piece = UnquoteText(piece, kQuote);
        // A piece that still consists of two quotes after unquoting stands for an empty field.
        if (piece == QLatin1String("\"\""))
            piece.clear();
    }
    return pieces;
}

void TCSVFileImporter::Import()
{
    TFileImporter::Import();
    if (HeaderMode) {
        // The first record after the ignored rows is the header; no row is begun or counted for
        // it.
        if (!m_records.empty())
            OutputHeader(SplitRecord(RecordText(0)));
        return;
    }
    for (int i = 0; i < LineLimit() && size_t(i) < m_records.size() && !Cancelled(); ++i) {
        if (!BeginRow())
            break;
        const QString record = RecordText(size_t(i));
        // Tested after BeginRow: a blank line uses up a row number and a part of the line limit,
        // but no row is handed on.
        if (Trim(record).isEmpty())
            continue;
        const QStringList pieces = SplitRecord(record);
        // A record may have fewer pieces than the chosen column: column 5 of a record with 4
        // pieces gives an empty value. Passing false lets a chosen column override the constant.
        OutputFields([&](int column) { return column <= pieces.size() ? pieces[column - 1] : QString(); }, false);
        OutputRow();
    }
}

// ---- TXLSFileImporter ----

TXLSFileImporter::TXLSFileImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pPath,
                                   const QString& pSheetName, int pIgnoreTopRows)
    : TFileImporter(pOwner, pDefaultTransactionType, pPath, pIgnoreTopRows)
    , m_sheetName(pSheetName)
{
}

TXLSFileImporter::~TXLSFileImporter() = default;

void TXLSFileImporter::Prepare()
{
    TFileImporter::Prepare();
    // Drops the earlier sheet first, so a failed Prepare leaves none behind for Import.
    m_sheet.reset();
    try {
        const auto workbook = SpreadsheetWorkbook::Open(Path());
        if (auto sheet = workbook->ReadSheet(m_sheetName))
            m_sheet = std::make_unique<SpreadsheetSheet>(std::move(*sheet));
    } catch (const ESpreadsheetError& error) {
        RaiseUnreadable(error.Message());
    }
    // Unlike the CSV importer, which ends quietly, this raises an exception also when the sheet
    // has no row beyond the ignored ones.
    if (!m_sheet || m_sheet->LastRow() <= IgnoreTopRows()) {
        m_sheet.reset();
        ForceLineLimit(0);
        throw EImportException(Format(QStringLiteral("The Excel-Sheet with name \"%s\" does not exist"), {m_sheetName}));
    }
    const int rows = m_sheet->LastRow();
    ForceLineLimit(LineLimit() > 0 ? std::min(LineLimit(), rows) : rows);
}

void TXLSFileImporter::Import()
{
    TFileImporter::Import();
    if (!m_sheet)
        return;
    const int lastColumn = m_sheet->LastColumn();
    // Sheet rows count from 1: with 2 ignored rows the reading starts at row 3.
    const int firstRow = std::max(IgnoreTopRows(), 0) + 1;
    // The limit counts from the first row read, and the end of the sheet stops the loop as well:
    // 10 rows with 2 ignored give rows 3 to 10 at most.
    for (int row = firstRow; row <= m_sheet->LastRow() && row - firstRow < LineLimit() && !Cancelled(); ++row) {
        if (!BeginRow())
            break;
        QStringList cells;
        for (int column = 1; column <= lastColumn; ++column)
            cells << m_sheet->Cell(row, column);
        if (IsEmptyRow(cells))
            continue;
        // Header mode goes on through the rows up to the limit, so each row with content is
        // reported; the line limit decides how many that are.
        if (HeaderMode) {
            OutputHeader(cells);
            continue;
        }
        // Passing true makes a constant win over the chosen column, the opposite of the CSV
        // importer.
        OutputFields([&](int column) { return m_sheet->Cell(row, column); }, true);
        OutputRow();
    }
}

// ---- TADOImporter ----

TADOImporter::TADOImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pConString,
                           const QString& pTableName, int /*pIgnoreTopRows: rows of a table are not skipped*/)
    : TFileImporter(pOwner, pDefaultTransactionType, QString(), 0)
    , m_connectionString(pConString)
    , m_tableName(pTableName)
{
    KeepThousandsSeparators();
}

TADOImporter::~TADOImporter() = default;

void TADOImporter::Prepare()
{
    TFileImporter::Prepare();
    m_table.reset();
    try {
        // The source is needed only inside this block; Import works from the table kept in
        // m_table.
        const auto source = DbSource::Open(m_connectionString);
        m_table = std::make_unique<DbSourceTable>(source->ReadTable(m_tableName));
    } catch (const EDbSourceTableError&) {
        // A table that cannot be queried gets a text naming it; other database errors keep their
        // own message.
        throw EImportException(Format(
            QStringLiteral("Die Tabelle '%s' kann nicht abgefragt werden. Entweder ist sie durch einen anderen "
                           "Benutzer geöffnet oder der Name enthält ungültige Zeichen."),
            {m_tableName}));
    } catch (const EDbSourceError& error) {
        throw EImportException(error.Message());
    }
    const int count = int(m_table->rows.size());
    ForceLineLimit(LineLimit() > 0 ? std::min(LineLimit(), count) : count);
}

void TADOImporter::Import()
{
    TFileImporter::Import();
    if (!m_table)
        return;
    if (HeaderMode) {
        OutputHeader(m_table->columns);
        return;
    }
    for (const QStringList& record : m_table->rows) {
        // The limit is tested before BeginRow, which would otherwise step the progress and report
        // a row that is not read.
        if (RowCounter() >= LineLimit() || Cancelled() || !BeginRow())
            break;
        if (IsEmptyRow(record))
            continue;
        OutputFields([&](int column) { return column <= record.size() ? record[column - 1] : QString(); }, true);
        OutputRow();
    }
    // Frees the records after the run. Another Import without a new Prepare finds no table and
    // returns without rows; header mode leaves earlier and keeps the table.
    m_table.reset();
}

// ---- TImportFile ----

TFileFilters TImportFile::GetFileType(const QString& pFilePath)
{
    // Only text and undefined files are looked into; the other kinds are returned as recognised.
    const TFileFilters kind = TFileFilter::GetFileType(pFilePath);
    if (kind != TFileFilters::ffText && kind != TFileFilters::ffUndefined)
        return kind;
    // DTAUS files have no line breaks: only the first five bytes are read.
    QFile file(pFilePath);
    // A file that cannot be opened counts as no DTAUS file and raises no error here. Upper-casing
    // lets a small "a" match too.
    const bool dtaus = file.open(QIODevice::ReadOnly) && file.read(5).toUpper() == "0128A";
    if (dtaus)
        return TFileFilters::ffText;
    // ffText is thus left to DTAUS files: other text files become ffCsv, and an undefined file
    // stays undefined.
    return kind == TFileFilters::ffText ? TFileFilters::ffCsv : kind;
}
