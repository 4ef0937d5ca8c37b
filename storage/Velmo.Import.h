#pragma once
// The importers: they read rows from a source and hand them on as values per import field
// (CSV and text files, spreadsheets, database tables), or turn payment files into payment
// records (SEPA XML, DTAUS: Velmo.Import.TransactionFiles.h). Prepare reads and checks the
// whole source, so that every fault of the file is raised as EImportException before the
// first row is handed on; Import then hands the rows on one by one and stops after the
// current row when the user cancels.

#include "payments/Transaction.h"
#include "payments/Velmo.SEPA.h"
#include "framework/Qev.FileStream.h"
#include "framework/Qev.UI.FileFilters.h"
#include "platform/rtl/Exception.h"

#include <QChar>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct DbSourceTable;
class SpreadsheetSheet;
class IQevProgressControl;
class TProgressDialog;

VELMO_DECLARE_EXCEPTION(EImportException, Exception)
VELMO_DECLARE_EXCEPTION(EImportPredictableException, EImportException)

/// Why an amount cannot become a booking, "" when it can: not a finite number, below zero,
/// or above the largest amount a payment file carries (999.999.999,99). Written is the
/// amount as the source gives it, for the message.
QString AmountRefusal(double amount, const QString& written);
/// Why an amount whose digits after the decimal separator are Decimals cannot be taken: a
/// digit other than 0 after the second, which would be rounded away; "" when it can.
QString DecimalsRefusal(const QString& decimals, const QString& written);

/// The whole file, read at once; Error names what went wrong, else stays as it is.
QByteArray ReadWholeFile(const QString& path, QString& error);

using TWidth = int;

/// Positions of the fields that TImportFields::CreateDefaultImportFields makes, in its order.
namespace DefaultImportField {
constexpr int kName = 0;
constexpr int kSecondName = 1;
constexpr int kAccount = 2;
constexpr int kBank = 3;
constexpr int kAmount = 4;
constexpr int kDate = 5;
constexpr int kMandateReference = 6;
constexpr int kMandateDate = 7;
constexpr int kFirstPurpose = 8;
} // namespace DefaultImportField

class TImportFields;

/// One booking field an import fills.
class TImportField
{
public:
    explicit TImportField(TImportFields* collection = nullptr) : m_collection(collection) {}

    TImportFields* Collection() const { return m_collection; }
    /// Copies Width and DefaultValue only.
    void Assign(const TImportField& source);

    /// The characters removed from a value read for this field; reading lists them in
    /// code order.
    QString InvalidChars() const;
    void SetInvalidChars(const QString& chars);
    QString RemoveInvalidChars(const QString& value) const;

    /// 0 hides the field in the wizard; 120 is what a stream without the value holds.
    TWidth Width = 140;
    QString Caption;
    QVariant DefaultValue;
    QString DBFieldName;

private:
    bool IsInvalid(QChar c) const;

    TImportFields* m_collection;
    // Windows-1252 codes: the set holds 8-bit characters.
    std::bitset<256> m_invalidChars;
};

class TImportFields
{
public:
    explicit TImportFields(QObject* owner = nullptr) : m_owner(owner) {}
    TImportFields(const TImportFields& other);
    TImportFields& operator=(const TImportFields& other);

    QObject* Owner() const { return m_owner; }
    TImportField& Add(const QString& pCaption, const QString& pDataFieldName, const QString& pInvalidChars = {});
    TImportField& GetItem(int index) const;
    int Count() const { return int(m_items.size()); }

    /// Payee, first name, account, bank, amount, date, the two mandate fields (hidden
    /// unless SEPA direct debits are on) and AnzVwz purpose lines.
    static std::unique_ptr<TImportFields> CreateDefaultImportFields(QObject* pOwner, TTransactionType pTransactionType);

private:
    QObject* m_owner;
    std::vector<std::unique_ptr<TImportField>> m_items;
};

/// One imported row: one value per import field, in field order; the handler may change
/// the values and the payment type.
using TDataSetEvent = std::function<void(QObject* Sender, std::vector<QVariant>& RowValues, TTransactionType& pTransactionType)>;
using TNewRowEvent = std::function<void(int row)>;
using TCellOutputEvent = std::function<void(const QVariant& value, int fieldIndex)>;

/// The common base: progress display, row events and the rules for constants and defaults.
class TFileImporter
{
public:
    /// The field that holds the amount.
    static constexpr int kAmountField = 4;

    TFileImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pPath, int pIgnoreTopRows);
    virtual ~TFileImporter();
    TFileImporter(const TFileImporter&) = delete;
    TFileImporter& operator=(const TFileImporter&) = delete;

    virtual void Prepare();
    virtual void Import();

    QObject* Owner() const { return m_owner; }
    QString Path() const { return m_path; }
    TTransactionType DefaultTransactionType() const { return m_defaultTransactionType; }
    int IgnoreTopRows() const { return m_ignoreTopRows; }
    /// 0 = all rows.
    int LineLimit() const { return m_lineLimit; }
    /// Only a value above 0 changes the limit.
    void SetLineLimit(int limit);
    int RowCounter() const { return m_counter; }
    bool Cancelled() const { return m_cancelled; }

    /// The importer keeps its own copy.
    void SetImportFields(const TImportFields& fields);
    const TImportFields* ImportFields() const { return m_importFields.get(); }
    /// One text per field, in field order; a non-empty text is the field's value.
    QStringList Constants;
    /// Per field: 0 = "Nicht importieren", i = source column i.
    std::vector<int> ColumnChoices;
    /// The wizard's column preview: every source column goes to OnCellOutput.
    bool HeaderMode = false;
    /// The decimal separator of this run's amounts; the user's unless the caller says.
    QChar DecimalSeparator;

    TNewRowEvent OnNewRow;
    TCellOutputEvent OnCellOutput;
    TDataSetEvent OnRowOutput;

    /// "Die Datei '<path>' kann nicht gelesen werden: <reason>".
    static QString UnreadableText(const QString& path, const QString& reason);

    /// The run's progress: a dialog under a GUI application, a silent counter without one.
    IQevProgressControl& Progress() const { return *m_progress; }
    /// The progress dialog; null in a run without a GUI.
    TProgressDialog* ProgressDialog() const { return m_progressDialog; }
    const std::vector<QVariant>& Row() const { return m_row; }

protected:
    /// The one German text of a source that cannot be read.
    [[noreturn]] void RaiseUnreadable(const QString& reason) const;
    void StartRun();
    void ClearRow();
    /// The value with the field's invalid characters removed, and for the amount the
    /// thousands separators.
    QString CleanedValue(int fieldIndex, const QString& value) const;
    void SetValue(int fieldIndex, const QVariant& value);
    /// Constants, column choices and defaults for one source row; columns are 1-based.
    void OutputFields(const std::function<QString(int column)>& column, bool constantWins);
    void OutputHeader(const QStringList& cells);
    void OutputRow();
    /// Starts every row: clears it, steps the progress and tells OnNewRow; false when the user
    /// cancelled.
    bool BeginRow();
    static bool IsEmptyRow(const QStringList& cells);

    void ForceLineLimit(int limit) { m_lineLimit = limit; }
    /// Database sources hand amounts on as they are: their thousands separators stay.
    void KeepThousandsSeparators() { m_removeThousandsSeparators = false; }
    void SetDefaultTransactionType(TTransactionType type) { m_defaultTransactionType = type; }
    void IncCounter() { ++m_counter; }
    void ResetCounter() { m_counter = 0; }

private:
    QObject* m_owner;
    TTransactionType m_defaultTransactionType;
    QString m_path;
    int m_ignoreTopRows;
    int m_lineLimit = 0;
    int m_counter = 0;
    bool m_cancelled = false;
    bool m_removeThousandsSeparators = true;
    std::unique_ptr<TImportFields> m_importFields;
    std::vector<QVariant> m_row;
    std::unique_ptr<IQevProgressControl> m_progress;
    TProgressDialog* m_progressDialog = nullptr;
};

/// Where a record of a text lies, in its code units.
struct TRecordSpan
{
    qsizetype From = 0;
    qsizetype Length = 0;
};

class TCSVFileImporter : public TFileImporter
{
public:
    TCSVFileImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pPath,
                     QChar pSeparator, int pIgnoreTopRows);

    void Prepare() override;
    void Import() override;

private:
    /// The fields of a record, unquoted (the header's names too).
    QStringList SplitRecord(const QString& record) const;

    /// The file's bytes after the byte-order mark.
    QByteArrayView EncodedText() const;
    QString RecordText(size_t index) const;

    QChar m_separator;
    /// The file's bytes when its records decode one by one, else its whole text.
    std::optional<TPartwiseDecoding> m_decoding;
    QByteArray m_bytes;
    QString m_text;
    /// The records to read after Prepare, in the bytes or else the text; a record may span
    /// lines inside quotes.
    std::vector<TRecordSpan> m_records;
};

class TXLSFileImporter : public TFileImporter
{
public:
    TXLSFileImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pPath,
                     const QString& pSheetName, int pIgnoreTopRows);
    ~TXLSFileImporter() override;

    void Prepare() override;
    void Import() override;

private:
    QString m_sheetName;
    std::unique_ptr<SpreadsheetSheet> m_sheet;
};

class TADOImporter : public TFileImporter
{
public:
    TADOImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pConString,
                 const QString& pTableName, int pIgnoreTopRows);
    ~TADOImporter() override;

    void Prepare() override;
    void Import() override;

private:
    QString m_connectionString;
    QString m_tableName;
    std::unique_ptr<DbSourceTable> m_table;
};

class TImportFile
{
public:
    TImportFile() = delete;

    /// The kind by name; a text file or a file without a known kind whose first five bytes
    /// are "0128A" is a DTAUS file (ffText), another text file ffCsv.
    static TFileFilters GetFileType(const QString& pFilePath);
};
