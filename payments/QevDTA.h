#pragma once
// DTAUS files: the German disk-exchange format for domestic credit transfers and direct
// debits. TQevDTA writes a file (Start, Buchung per payment, Finish), reads one back
// (PrepareImport, Import) and produces the accompanying sheet the bank wants with it.
//
// Errors go through one routine: with ShowWarnings a "Fehler" box and the work goes on,
// otherwise EDTAException. A value that does not fit its field always raises, so a file
// whose bytes would shift is never written.

#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class TWholeFileWriter;
class QPagedPaintDevice;
class QPainter;

VELMO_DECLARE_EXCEPTION(EDTAException, Exception)

/// Upper case one character at a time, so the length stays: "ß" stays "ß".
QString UpperCaseKeepingLength(const QString& text);

/// One element of the accompanying sheet, positions in 0.1 mm from the top-left corner.
struct TBegleitzettelItem
{
    enum class Kind { Text, Line };
    Kind kind = Kind::Text;
    QPoint position;
    QPoint lineEnd;
    QString text;
    double fontHeightMM = 4.8;
};

/// The bytes of a file being written: held in memory while they are few, then, once the
/// writer names their file, written on into it, so a large file never sits in memory.
class TDTAOutputBuffer
{
public:
    TDTAOutputBuffer();
    ~TDTAOutputBuffer();

    void Append(QByteArrayView bytes);
    /// Drops the bytes, and the unfinished file they were going into.
    void Clear();
    bool IsEmpty() const { return m_size == 0; }
    /// The bytes are many enough to go on into their file.
    bool Outgrown() const;
    /// From now on the bytes go into FileName, those held first. Only WriteFile with the
    /// same name puts that file in place.
    void StreamInto(const QString& fileName);
    /// Puts the whole content at FileName, replacing a file there whole or not at all; a
    /// Windows error code, 0 on success. With CallerSyncs the caller waits for the disk
    /// (TWholeFileWriter::CommitUnsynced).
    int WriteFile(const QString& fileName, bool callerSyncs);

private:
    QByteArray m_held;
    std::unique_ptr<TWholeFileWriter> m_stream;
    qint64 m_size = 0;
};

class TQevBaseDTA : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString AuftraggeberName READ AuftraggeberName WRITE SetAuftraggeberName)
    Q_PROPERTY(int AuftraggeberBLZ READ AuftraggeberBLZ WRITE SetAuftraggeberBLZ)
    Q_PROPERTY(qint64 AuftraggeberKontoNr READ AuftraggeberKontoNr WRITE SetAuftraggeberKontoNr)
    Q_PROPERTY(QDate Ausfuehrungsdatum READ Ausfuehrungsdatum WRITE SetAusfuehrungsdatum)
    Q_PROPERTY(quint32 AnzahlBegleitzettel READ AnzahlBegleitzettel WRITE SetAnzahlBegleitzettel)
    Q_PROPERTY(bool Cancelled READ Cancelled)
    Q_PROPERTY(QString Path READ Path WRITE SetPath)
    Q_PROPERTY(bool ShowWarnings READ ShowWarnings WRITE SetShowWarnings)
    Q_PROPERTY(QString Version READ Version)
    Q_PROPERTY(bool ValidateData READ ValidateData WRITE SetValidateData)

public:
    explicit TQevBaseDTA(QObject* owner = nullptr);

    QString AuftraggeberName() const { return m_auftraggeberName; }
    void SetAuftraggeberName(const QString& value) { m_auftraggeberName = value; }
    int AuftraggeberBLZ() const { return m_auftraggeberBLZ; }
    void SetAuftraggeberBLZ(int value) { m_auftraggeberBLZ = value; }
    qint64 AuftraggeberKontoNr() const { return m_auftraggeberKontoNr; }
    void SetAuftraggeberKontoNr(qint64 value) { m_auftraggeberKontoNr = value; }
    /// An invalid date means none.
    QDate Ausfuehrungsdatum() const { return m_ausfuehrungsdatum; }
    void SetAusfuehrungsdatum(const QDate& value) { m_ausfuehrungsdatum = value; }
    quint32 AnzahlBegleitzettel() const { return m_anzahlBegleitzettel; }
    void SetAnzahlBegleitzettel(quint32 value) { m_anzahlBegleitzettel = value; }
    bool Cancelled() const { return m_cancelled; }
    /// The folder of the file, always ending in "/"; an empty value is ignored.
    QString Path() const { return m_path; }
    void SetPath(const QString& value);
    bool ShowWarnings() const { return m_showWarnings; }
    void SetShowWarnings(bool value) { m_showWarnings = value; }
    QString Version() const;
    bool ValidateData() const { return m_validateData; }
    void SetValidateData(bool value) { m_validateData = value; }

    QString FileName = QStringLiteral("DTAUS0.TXT");
    /// Where Finish writes the file when not at Path + FileName (the export run's temporary
    /// file beside it); the name still decides the character convention. Set before the
    /// first Buchung: a large file is written into it while the payments come.
    QString OutputFile;
    /// Finish only sends the file on its way to the disk: the caller syncs it
    /// (TWrittenFile) and its folder before relying on it.
    bool CallerSyncs = false;

    void Cancel() { m_cancelled = true; }
    /// Drops what Start and Buchung wrote, and the file it was going into; back to idle.
    void Abandon();
    bool ValidateBLZ(qint64 blz);
    bool ValidateKontoDE(qint64 konto);
    bool ValidateName(const QString& name);
    bool ValidateBetrag(double betrag);
    /// The file bytes of a name or purpose line: upper case, the allowed characters only,
    /// umlauts in the convention that FileName selects.
    QByteArray RemoveInvalidChars(const QString& text) const;
    /// The inverse of RemoveInvalidChars, for either umlaut convention.
    QString DecodeChars(const QByteArray& bytes) const;

protected:
    enum class State { Idle, Started, HoldingPayments };

    /// "Fehler" box with ShowWarnings (and on), else EDTAException.
    void ReportError(const QString& message);
    /// "Warnung" box with ShowWarnings, else silent.
    void ReportWarning(const QString& message);
    [[noreturn]] void ReportUnfitValue(const QString& message);
    static void ShowDTAMessage(const QString& title, const QString& text, bool error);
    /// Umlauts as "[", "\\", "]" and "~" (a file named DTAUS0...), else as code page 850 bytes.
    bool UsesDin66003() const;
    /// Appends a name or purpose line as RemoveInvalidChars gives it, cut or padded with
    /// blanks to 27 bytes.
    static void AppendField(QByteArray& record, const QString& text, bool din66003);

    State m_state = State::Idle;
    TDTAOutputBuffer m_output;

private:
    QString m_auftraggeberName;
    int m_auftraggeberBLZ = 0;
    qint64 m_auftraggeberKontoNr = 0;
    QDate m_ausfuehrungsdatum;
    quint32 m_anzahlBegleitzettel = 0;
    bool m_cancelled = false;
    QString m_path;
    bool m_showWarnings = false;
    bool m_validateData = true;
};

class TQevDTA : public TQevBaseDTA
{
    Q_OBJECT
    Q_PROPERTY(bool Lastschriften READ Lastschriften WRITE SetLastschriften)
    Q_PROPERTY(bool Abbuchungsauftrag READ Abbuchungsauftrag WRITE SetAbbuchungsauftrag)
    Q_PROPERTY(bool Zentralbank READ Zentralbank WRITE SetZentralbank)

public:
    using TImportEvent = std::function<void(const QString& Name, qint64 Konto, qint64 BLZ, double Betrag,
                                            const QStringList& Vwz, bool Abbuchungsauftrag,
                                            const QString& CustomZahlungsschluessel)>;
    using TExtendedImportEvent = std::function<void(
        const QString& pEmpfaenger, qint64 pEmpfaengerKontonummer, qint64 pEmpfaengerBankleitzahl,
        double pBetrag, const QString& pAuftraggeber, qint64 pAuftraggeberKontonummer,
        qint64 pAuftraggeberBankleitzahl, const QStringList& pVerwendungszwecke, bool pAbbuchungsauftrag,
        const QString& pCustomZahlungsschluessel)>;
    /// Gives the printer for the accompanying sheets; null when none can be had.
    using TPrinterProvider = std::function<std::unique_ptr<QPagedPaintDevice>()>;
    /// The label of the medium that holds a folder ("Disketten-Nr").
    using TVolumeLabelLookup = std::function<QString(const QString& path)>;

    explicit TQevDTA(QObject* owner = nullptr);
    ~TQevDTA() override;

    bool Lastschriften() const { return m_lastschriften; }
    void SetLastschriften(bool value);
    bool Abbuchungsauftrag() const { return m_abbuchungsauftrag; }
    void SetAbbuchungsauftrag(bool value);
    bool Zentralbank() const { return m_zentralbank; }
    void SetZentralbank(bool value) { m_zentralbank = value; }

    TImportEvent OnDTAImport;
    TExtendedImportEvent OnExtendedDTAImport;
    TPrinterProvider PrinterProvider;
    TVolumeLabelLookup VolumeLabelLookup;

    // Writing.
    void Start();
    /// Vwz loses its blank lines, and a single long line is cut into lines of 27.
    void Buchung(const QString& Name, qint64 Konto, qint64 BLZ, double Betrag, QStringList& Vwz);
    void Finish();
    void SetCustomZahlungsschluessel(const QString& key);
    QString CustomZahlungsschluessel() const { return m_customKey; }

    // Reading.
    void PrepareImport();
    void Import();

    // The accompanying sheet.
    QString GetBegleitzettelText() const;
    std::vector<TBegleitzettelItem> BegleitzettelPage() const;
    void PrintBegleitzettel();

    QDate FileDate() const { return m_fileDate; }
    int Count() const { return m_count; }
    qint64 SumKontoNr() const { return m_sumKontoNr; }
    qint64 SumBLZ() const { return m_sumBLZ; }
    /// Euros; always the written cents / 100.
    double SumBetrag() const { return double(m_sumCents) / 100.0; }

    /// Whole cents of an amount, half away from zero from the value as typed.
    static qint64 toCents(double amount);

private:
    void CheckExecutionDate();
    static QString DefaultPath();
    QString TakeFileNumber();
    QString VolumeLabel() const;
    QByteArray ARecord(const QString& fileNumber);
    /// Puts the record of one payment at Record, which has room for the longest; returns
    /// its size.
    qsizetype CRecord(char* record, const QString& name, qint64 konto, qint64 blz, qint64 cents,
                      const QStringList& lines);
    QByteArray ERecord();
    QByteArrayView PaymentKey() const;
    QStringList CleanPurposeLines(QStringList& vwz);
    /// Path + FileName, or OutputFile when set.
    QString TargetFile() const;
    void WriteFile();

    /// What the C records read so far add up to, for the E record's check.
    struct TReadTotals
    {
        int Count = 0;
        qint64 KontoNr = 0;
        qint64 BLZ = 0;
        qint64 Cents = 0;
    };

    // Reading works on the whole file in memory by position; false ends the read step.
    bool ReadARecord();
    bool ReadERecord();
    bool ReadCRecord(int& pos, TReadTotals& read);
    bool CheckCRecordLength(int start, int end, qint64 extensions, int number);
    /// False, reported, when the C record Number ends after the file's last block but one.
    bool EndsBeforeERecord(int end, int number);
    bool CheckERecord(int pos, const TReadTotals& read);
    void ReadExtensions(int& pos, int count, QStringList& lines);
    bool ReadNumber(int& pos, int width, const QString& failure, qint64& value);
    bool ReadDate(int& pos, int width, QDate& date);
    QString ReadText(int& pos, int width);
    void PaintBegleitzettel(QPainter& painter, const QPagedPaintDevice& device) const;

    bool m_lastschriften = false;
    bool m_abbuchungsauftrag = false;
    bool m_zentralbank = false;
    QString m_customKey;
    QByteArray m_customKeyBytes;
    QDate m_fileDate;
    bool m_fileDateSet = false;
    int m_count = 0;
    qint64 m_sumKontoNr = 0;
    qint64 m_sumBLZ = 0;
    qint64 m_sumCents = 0;
    QByteArray m_input;
};
