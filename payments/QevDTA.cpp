/*
 * Writes a DTA payment file of fixed-width records: an A record with the sender, a C record per
 * payment and an E record with the control totals. Start opens a run, Buchung adds payments and
 * Finish closes and stores it; m_state guards this order, and Abandon drops a run. The bytes
 * collect in TDTAOutputBuffer, which moves to a file stream once it grows large. Checks come in
 * two grades: ReportError may show a dialog and let the run go on, while ReportUnfitValue throws,
 * because the value would not fit its field. The totals outlive Finish, so the accompanying sheet
 * can be printed from them.
 */
#include "payments/QevDTA.h"

#include "payments/QevDTA_p.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.FileStream.h"
#include "framework/Qev.RegUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/shell/Brivel.h"
#include "platform/clock/Clock.h"
#include "platform/registry/RegistryStore.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/FormatSettings.h"

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QStorageInfo>

#include <algorithm>
#include <array>

namespace {

constexpr int kLineWidth = 27;
// The limit that Buchung reports under validation; kMaxRecordLines is the separate limit above
// which it throws.
constexpr int kMaxPurposeLines = 14;
constexpr int kMaxExecutionDaysAhead = 15;
constexpr qint64 kMaxCents = 99999999999;        // 11 digits
constexpr qint64 kMaxSumCents = 9999999999999;   // 13 digits
constexpr qint64 kMaxSum = 99999999999999999;    // 17 digits
constexpr int kMaxCount = 9999999;               // 7 digits
constexpr int kMaxFileNumber = 9999;
const QString kFileNumberKey = QStringLiteral("Software\\Qev Software\\TQevDTA");

// A C record with the most lines fills six blocks.
constexpr int kMaxCRecordBytes = 6 * kBlockSize;

// Records are put together in place: every field has its fixed width, so each Put writes
// at a position and returns the end of what it wrote.

/// "%.Nd". The checks before refuse every unfit value; should one slip through, it is
/// refused here rather than written as a shifted record.
char* PutDigits(char* at, qint64 value, int width)
{
    // Filled from the right. A rest left over after width digits means that the value was too
    // long: 1234 in three places leaves 234 and a rest of 1, and throws. The places have been
    // written by then, so the caller has to discard the record.
    char* const end = at + width;
    qint64 rest = value;
    for (char* digit = end; digit > at; rest /= 10)
        *--digit = char('0' + rest % 10);
    if (value < 0 || rest != 0)
        throw EDTAException(QStringLiteral("Der Wert %1 passt nicht in ein DTA-Feld mit %2 Stellen.").arg(value).arg(width));
    return end;
}

char* PutText(char* at, QByteArrayView text)
{
    // There is no bounds check here or in the other Put functions; the caller provides the room.
    return std::copy(text.begin(), text.end(), at);
}

char* PutBlanks(char* at, qsizetype count)
{
    return std::fill_n(at, count, ' ');
}

void AppendDigits(QByteArray& record, qint64 value, int width)
{
    // Room for a width of 20 at most; the widest field appended here has 17 digits.
    char digits[20];
    record.append(digits, PutDigits(digits, value, width) - digits);
}

constexpr bool IsBaseChar(char16_t c)
{
    // Small a to z are missing because callers convert to upper case first. ß is listed since
    // converting a single character leaves it as it is.
    switch (c) {
    case u' ': case u'$': case u'%': case u'&': case u'*': case u'+': case u',': case u'-': case u'.':
    case u'/': case u'Ä': case u'Ö': case u'Ü': case u'ß': case u'ä': case u'ö': case u'ü':
        return true;
    default:
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z');
    }
}

/// The file byte of a character of a name or purpose line: upper case, umlauts in the
/// DIN 66003 or the code page 850 convention; 0 where the character is dropped.
char FileByte(QChar c, bool din66003)
{
    // Upper case one character at a time; ASCII needs no table.
    const char16_t code = c.unicode();
    const char16_t upper = code >= 0x80 ? c.toUpper().unicode() : code >= u'a' && code <= u'z' ? char16_t(code - 0x20) : code;
    // An ä arrives as Ä and becomes [ under DIN 66003 or byte 8E under code page 850. What reaches
    // the default branch and is accepted there is ASCII, so the cast to char loses nothing.
    switch (upper) {
    case u'Ä': return din66003 ? '[' : '\x8E';
    case u'Ö': return din66003 ? '\\' : '\x99';
    case u'Ü': return din66003 ? ']' : '\x9A';
    case u'ß': return din66003 ? '~' : '\xE1';
    default: return IsBaseChar(upper) ? char(upper) : 0;
    }
}

/// A name or purpose line as RemoveInvalidChars gives it, cut or padded with blanks to 27 bytes.
char* PutField(char* at, const QString& text, bool din66003)
{
    char* const end = at + kLineWidth;
    // The limit counts bytes written, not characters read, so a dropped character takes no room.
    // "Müller#Co" under DIN 66003 gives M]LLERCO and 19 blanks.
    for (qsizetype i = 0; i < text.size() && at < end; ++i) {
        if (const char byte = FileByte(text[i], din66003))
            *at++ = byte;
    }
    return PutBlanks(at, end - at);
}

/// The character a file byte reads as; 0 where the byte is dropped.
using DecodeTable = std::array<char16_t, 256>;

DecodeTable MakeDecodeTable(bool validate)
{
    DecodeTable table{};
    for (int b = 0; b < 256; ++b) {
        // Relies on the conversion giving one character for each byte.
        char16_t c = FromCp1252(QByteArray(1, char(b))).at(0).unicode();
        if (c >= u'a' && c <= u'z')
            c = c - u'a' + u'A';
        // Without validation the byte keeps its Windows-1252 meaning instead of being dropped.
        table[b] = IsBaseChar(c) || !validate ? c : 0;
    }
    // Set after the loop to override its entries; 8E would otherwise read as Ž. Both umlaut
    // conventions are covered at once, so reading does not depend on the file name.
    table[u'['] = table[0x8E] = u'Ä';
    table[u'\\'] = table[0x99] = u'Ö';
    table[u']'] = table[0x9A] = u'Ü';
    table[u'~'] = table[0xE1] = u'ß';
    return table;
}

const DecodeTable& DecodeTableFor(bool validate)
{
    // Built once, on first use, and shared by later calls.
    static const DecodeTable strict = MakeDecodeTable(true);
    static const DecodeTable lenient = MakeDecodeTable(false);
    return validate ? strict : lenient;
}

} // namespace

QString UpperCaseKeepingLength(const QString& text)
{
    QString result = text;
    // Converts each character by itself, so ß does not grow to SS and positions in the text stay
    // valid.
    for (QChar& c : result)
        c = c.toUpper();
    return result;
}

// ---- TDTAOutputBuffer ----

TDTAOutputBuffer::TDTAOutputBuffer() = default;

TDTAOutputBuffer::~TDTAOutputBuffer() = default;

void TDTAOutputBuffer::Append(QByteArrayView bytes)
{
    // Counts the bytes on both paths, held in memory or handed to the stream.
    m_size += bytes.size();
    if (m_stream)
        m_stream->Append(bytes);
    else
        m_held.append(bytes);
}

void TDTAOutputBuffer::Clear()
{
    m_held = QByteArray();
    m_stream.reset();
    m_size = 0;
}

bool TDTAOutputBuffer::Outgrown() const
{
    // One MiB, that is 1048576 bytes. Once a stream exists the answer is false, so the switch
    // happens once per run.
    constexpr qsizetype kMostHeldBytes = qsizetype(1) << 20;
    return !m_stream && m_held.size() > kMostHeldBytes;
}

void TDTAOutputBuffer::StreamInto(const QString& fileName)
{
    m_stream = std::make_unique<TWholeFileWriter>(fileName);
    // What was held goes first, so the records keep their order in the file.
    m_stream->Append(m_held);
    m_held = QByteArray();
}

int TDTAOutputBuffer::WriteFile(const QString& fileName, bool callerSyncs)
{
    // A small run has no stream yet and gets one here, so both sizes end in the same commit. With
    // callerSyncs, syncing the file is left to the caller. The result is the error code, 0 for
    // success.
    if (!m_stream)
        StreamInto(fileName);
    const int error = callerSyncs ? m_stream->CommitUnsynced() : m_stream->Commit();
    m_stream.reset();
    return error;
}

// ---- TQevBaseDTA ----

TQevBaseDTA::TQevBaseDTA(QObject* owner) : QObject(owner)
{
}

void TQevBaseDTA::SetPath(const QString& value)
{
    // An empty value keeps the previous path. The closing slash matters because TargetFile simply
    // joins path and file name.
    if (value.isEmpty())
        return;
    m_path = value.endsWith(u'/') ? value : value + u'/';
}

QString TQevBaseDTA::Version() const
{
    // The class name comes from the meta object, so a derived class with its own meta object
    // reports its own name.
    return QString::fromLatin1(metaObject()->className()) + QStringLiteral(" 2.0");
}

bool TQevBaseDTA::ValidateBLZ(qint64 blz)
{
    if (!m_validateData)
        return true;
    // Eight digits without a leading zero: 1234567 is refused, 10000000 passes. This check can be
    // switched off; the width checks in Start and Buchung stay.
    if (blz >= 10000000 && blz <= 99999999)
        return true;
    ReportError(QStringLiteral("Die Bankleitzahl muss genau 8 Zeichen besitzen."));
    return false;
}

bool TQevBaseDTA::ValidateKontoDE(qint64 konto)
{
    if (!m_validateData)
        return true;
    if (konto >= 10 && konto <= 9999999999)
        return true;
    ReportError(QStringLiteral("Die Kontonummer muss zwischen 10 und 9999999999 liegen."));
    return false;
}

bool TQevBaseDTA::ValidateName(const QString& name)
{
    if (!m_validateData || !name.isEmpty())
        return true;
    ReportError(QStringLiteral("Der Buchungsempfänger muss angegeben werden."));
    return false;
}

bool TQevBaseDTA::ValidateBetrag(double betrag)
{
    if (!m_validateData)
        return true;
    if (betrag >= 0 && betrag < 1000000000)
        return true;
    ReportError(QStringLiteral("Der Betrag muss zwischen € 1 und € 999999999.99 liegen."));
    return false;
}

bool TQevBaseDTA::UsesDin66003() const
{
    // Decides the umlaut bytes for the whole file, so FileName has to stay the same from Start to
    // Finish. The comparison is case-sensitive.
    return FileName.startsWith(QStringLiteral("DTAUS0"));
}

QByteArray TQevBaseDTA::RemoveInvalidChars(const QString& text) const
{
    // The text's own characters are filtered first; the extra bytes come only from umlauts.
    const bool din66003 = UsesDin66003();
    QByteArray result;
    // A character gives at most one byte, so this is enough room.
    result.reserve(text.size());
    for (const QChar c : text) {
        if (const char byte = FileByte(c, din66003))
            result += byte;
    }
    return result;
}

void TQevBaseDTA::AppendField(QByteArray& record, const QString& text, bool din66003)
{
    char field[kLineWidth];
    PutField(field, text, din66003);
    record.append(field, kLineWidth);
}

QString TQevBaseDTA::DecodeChars(const QByteArray& bytes) const
{
    const DecodeTable& table = DecodeTableFor(m_validateData);
    QString result;
    result.reserve(bytes.size());
    for (const char b : bytes) {
        // The cast is needed where char is signed: byte 8E would otherwise be a negative index.
        if (const char16_t c = table[static_cast<unsigned char>(b)])
            result += QChar(c);
    }
    return result;
}

void TQevBaseDTA::ShowDTAMessage(const QString& title, const QString& text, bool error)
{
    TDialog::ShowMessageDialog(title, text, error ? TMsgDlgType::mtError : TMsgDlgType::mtWarning,
                               {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

void TQevBaseDTA::ReportError(const QString& message)
{
    // Depending on m_showWarnings this throws or returns after the dialog, so callers have to cope
    // with both.
    if (!m_showWarnings)
        throw EDTAException(message);
    ShowDTAMessage(QStringLiteral("Fehler"), message, true);
}

void TQevBaseDTA::ReportWarning(const QString& message)
{
    if (m_showWarnings)
        ShowDTAMessage(QStringLiteral("Warnung"), message, false);
}

void TQevBaseDTA::ReportUnfitValue(const QString& message)
{
    if (m_showWarnings)
        ShowDTAMessage(QStringLiteral("Fehler"), message, true);
    // Thrown even after the dialog, because going on would put a value into a field too narrow for
    // it.
    throw EDTAException(message);
}

// ---- TQevDTA: writing ----

TQevDTA::TQevDTA(QObject* owner) : TQevBaseDTA(owner), m_fileDate(Clock::Today())
{
    SetPath(DefaultPath());
    VolumeLabelLookup = [](const QString& path) { return QStorageInfo(path).name(); };
    PrinterProvider = [] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // An invalid printer gives a null device, which PrintBegleitzettel answers with a message.
        return printer->isValid() ? std::unique_ptr<QPagedPaintDevice>(std::move(printer)) : nullptr;
    };
}

TQevDTA::~TQevDTA() = default;

void TQevDTA::SetLastschriften(bool value)
{
    m_lastschriften = value;
    // The two flags are coupled: m_abbuchungsauftrag implies m_lastschriften, so clearing one here
    // and setting the other below both adjust their partner.
    if (!value)
        m_abbuchungsauftrag = false;
}

void TQevDTA::SetAbbuchungsauftrag(bool value)
{
    m_abbuchungsauftrag = value;
    if (value)
        m_lastschriften = true;
}

void TQevDTA::SetCustomZahlungsschluessel(const QString& key)
{
    const QString trimmed = Trim(key);
    // A key of another length counts as none, and PaymentKey falls back to the flags.
    const QString custom = trimmed.size() == 5 ? trimmed : QString();
    // Runs set the key of every booking, mostly the same one.
    if (custom == m_customKey)
        return;
    m_customKey = custom;
    // Converted once here, so that the C records can copy the bytes directly.
    m_customKeyBytes = ToCp1252(custom);
}

qint64 TQevDTA::toCents(double amount)
{
    return AmountToCents(amount);
}

void TQevDTA::Start()
{
    // Refuses a second Start directly after the first. Once Buchung has been called, a new Start
    // discards the payments held so far and begins again.
    if (m_state == State::Started) {
        ReportError(QStringLiteral("Die Methode Start() wurde bereits aufgerufen."));
        return;
    }
    m_state = State::Started;
    // May replace the date, so it has to run before the A record is built from it.
    CheckExecutionDate();
    if (AuftraggeberBLZ() < 0 || AuftraggeberBLZ() > 99999999)
        ReportUnfitValue(QStringLiteral("Die Bankleitzahl muss genau 8 Zeichen besitzen."));
    if (AuftraggeberKontoNr() < 0 || AuftraggeberKontoNr() > 9999999999)
        ReportUnfitValue(QStringLiteral("Die Kontonummer muss zwischen 10 und 9999999999 liegen."));
    ValidateBLZ(AuftraggeberBLZ());
    ValidateKontoDE(AuftraggeberKontoNr());
    ValidateName(AuftraggeberName());
    m_count = 0;
    m_sumKontoNr = 0;
    m_sumBLZ = 0;
    m_sumCents = 0;
    m_output.Clear();
    if (!m_fileDateSet)
        m_fileDate = Clock::Today();
    // Last, because taking a file number uses it up: a check that throws above costs none.
    m_output.Append(ARecord(m_zentralbank ? TakeFileNumber() : QString()));
}

void TQevDTA::CheckExecutionDate()
{
    const QDate date = Ausfuehrungsdatum();
    // No date is allowed and leaves blanks in the A record.
    if (!date.isValid())
        return;
    const QDate today = Clock::Today();
    // Both ends are allowed. If today is 1 March, 16 March stays and 17 March is replaced by
    // today.
    if (date < today || date > today.addDays(kMaxExecutionDaysAhead)) {
        SetAusfuehrungsdatum(today);
        ReportWarning(QStringLiteral("Das Ausführungsdatum darf das aktuelle Datum um höchstens 15 Tage überschreiten."));
    }
}

void TQevDTA::Buchung(const QString& Name, qint64 Konto, qint64 BLZ, double Betrag, QStringList& Vwz)
{
    if (m_state == State::Idle) {
        ReportError(QStringLiteral("Es muss zunächst die Methode Start() aufgerufen werden."));
        return;
    }
    m_state = State::HoldingPayments;
    const qint64 cents = toCents(Betrag);
    if (BLZ < 0 || BLZ > 99999999)
        ReportUnfitValue(QStringLiteral("Die Bankleitzahl muss genau 8 Zeichen besitzen."));
    if (Konto < 0 || Konto > 9999999999)
        ReportUnfitValue(QStringLiteral("Die Kontonummer muss zwischen 10 und 9999999999 liegen."));
    // Written as a negation so that a NaN amount is refused as well.
    if (!(Betrag >= 0) || cents > kMaxCents)
        ReportUnfitValue(QStringLiteral("Der Betrag muss zwischen € 1 und € 999999999.99 liegen."));
    // These results are not used: with warnings shown, a payment that fails here is still written
    // after the dialog.
    ValidateBLZ(BLZ);
    ValidateKontoDE(Konto);
    ValidateName(Name);
    ValidateBetrag(Betrag);
    const QStringList lines = CleanPurposeLines(Vwz);
    if (lines.size() > kMaxRecordLines)
        ReportUnfitValue(QStringLiteral("Es sind nicht mehr als 14 Verwendungszwecke erlaubt."));
    if (ValidateData() && lines.size() > kMaxPurposeLines)
        ReportError(QStringLiteral("Es sind nicht mehr als 14 Verwendungszwecke erlaubt."));
    // Counted once the record is whole: one that cannot be written leaves no trace.
    char record[kMaxCRecordBytes];
    const qsizetype size = CRecord(record, Name, Konto, BLZ, cents, lines);
    ++m_count;
    m_sumKontoNr += Konto;
    m_sumBLZ += BLZ;
    m_sumCents += cents;
    m_output.Append({record, size});
    // Without a FileName the records stay in memory, however many there are.
    if (m_output.Outgrown() && !FileName.isEmpty())
        m_output.StreamInto(TargetFile());
}

QStringList TQevDTA::CleanPurposeLines(QStringList& vwz)
{
    // Runs backwards so that a removal does not shift the lines still to be visited. The list
    // belongs to the caller and is changed in place.
    for (int i = vwz.size() - 1; i >= 0; --i) {
        if (Trim(vwz[i]).isEmpty())
            vwz.removeAt(i);
    }
    // A single long line is split: 60 characters become 27, 27 and 6. With several lines no split
    // takes place, and PutField cuts each to 27 bytes.
    if (vwz.size() == 1 && vwz[0].size() > kLineWidth) {
        const QString text = Trim(vwz.takeFirst());
        for (int start = 0; start < text.size(); start += kLineWidth)
            vwz << text.mid(start, kLineWidth);
    }
    // CRecord reads the first line unconditionally, so an empty list gives one empty line.
    return vwz.isEmpty() ? QStringList{QString()} : vwz;
}

void TQevDTA::Finish()
{
    // Built before anything is appended, so totals that are too large throw and leave the output
    // as it was.
    const QByteArray eRecord = ERecord();
    if (m_state == State::Idle) {
        ReportError(QStringLiteral("Die Methode Start() wurde noch nicht aufgerufen oder Finish() wurde bereits aufgerufen."));
        return;
    }
    m_output.Append(eRecord);
    if (!m_output.IsEmpty() && !FileName.isEmpty())
        WriteFile();
    m_state = State::Idle;
    // Comes after the file is written and the run is closed, so printer trouble does not affect
    // either.
    if (AnzahlBegleitzettel() > 0)
        PrintBegleitzettel();
}

void TQevBaseDTA::Abandon()
{
    // Count and sums are not cleared here; the next Start does that.
    m_output.Clear();
    m_state = State::Idle;
}

QString TQevDTA::TargetFile() const
{
    // OutputFile, when set, replaces path and name together, but UsesDin66003 still looks at
    // FileName.
    return OutputFile.isEmpty() ? Path() + FileName : OutputFile;
}

void TQevDTA::WriteFile()
{
    const int error = m_output.WriteFile(TargetFile(), CallerSyncs);
    if (error != 0)
        throw EFCreateError(QStringLiteral("%1.").arg(GermanSysErrorMessage(error)));
}

QByteArrayView TQevDTA::PaymentKey() const
{
    // A custom key goes before both flags. The returned view points into the member or a literal,
    // so it must be used before the key changes.
    if (m_customKey.size() == 5)
        return m_customKeyBytes;
    if (!m_lastschriften)
        return "51000";
    return m_abbuchungsauftrag ? "04000" : "05000";
}

QByteArray TQevDTA::ARecord(const QString& fileNumber)
{
    // A custom key alone decides the kind of file: 04000 and 05000 give LK even without
    // m_lastschriften, and another custom key gives GK even with it.
    const bool debits = (m_lastschriften && m_customKey.isEmpty()) || m_customKey == QLatin1String("04000")
        || m_customKey == QLatin1String("05000");
    QByteArray record;
    record.reserve(kBlockSize);
    // The field widths below add up to the 128 bytes announced here; a changed width has to be
    // made up for elsewhere.
    record += "0128A";
    record += debits ? "LK" : "GK";
    record += QByteArray::number(AuftraggeberBLZ()).rightJustified(8, ' ');
    record += "00000000";
    AppendField(record, AuftraggeberName(), UsesDin66003());
    record += m_fileDate.toString(QStringLiteral("ddMMyy")).toLatin1();
    if (fileNumber.isEmpty())
        record.append(4, ' ');
    else
        record += fileNumber.toLatin1();
    AppendDigits(record, AuftraggeberKontoNr(), 10);
    record += "0000000000";
    record.append(15, ' ');
    const QDate execution = Ausfuehrungsdatum();
    if (execution.isValid())
        record += execution.toString(QStringLiteral("ddMMyyyy")).toLatin1();
    else
        record.append(8, ' ');
    record.append(24, ' ');
    record += '1';
    return record;
}

qsizetype TQevDTA::CRecord(char* record, const QString& name, qint64 konto, qint64 blz, qint64 cents,
                           const QStringList& lines)
{
    const bool din66003 = UsesDin66003();
    const int extensions = int(lines.size()) - 1;
    // Needs at least one line and at most kMaxRecordLines, or the buffer of the caller is too
    // small. The length written here leaves out the filling blanks: three lines take 187 bytes and
    // two extensions of 29, so 245, while 256 bytes are stored.
    char* at = PutDigits(record, kCRecordFixedBytes + kExtensionBytes * (lines.size() - 1), 4);
    at = PutText(at, "C00000000");
    at = PutDigits(at, blz, 8);
    at = PutDigits(at, konto, 10);
    at = PutText(at, "0000000000000");
    at = PutText(at, PaymentKey());
    at = PutText(at, " 00000000000");
    at = PutDigits(at, AuftraggeberBLZ(), 8);
    at = PutDigits(at, AuftraggeberKontoNr(), 10);
    at = PutDigits(at, cents, 11);
    at = PutBlanks(at, 3);
    at = PutField(at, name, din66003);
    // Completes the first block of 128 bytes; the second begins with the sender.
    at = PutBlanks(at, 8);
    at = PutField(at, AuftraggeberName(), din66003);
    at = PutField(at, lines[0], din66003);
    at = PutText(at, "1  ");
    at = PutDigits(at, extensions, 2);
    // Extensions: two complete the second block, then blocks of four.
    for (int i = 1; i < lines.size(); ++i) {
        at = PutText(at, "02");
        at = PutField(at, lines[i], din66003);
        // The fixed part and two extensions make 245 bytes, so 11 blanks reach 256. Four more
        // extensions take 116 bytes and need 12 blanks, which happens after i = 6, 10 and so on.
        if (i == 2)
            at = PutBlanks(at, 11);
        else if (i > 2 && (i - 2) % 4 == 0)
            at = PutBlanks(at, 12);
    }
    // Fills a block that ended early; a full one gets no extra blanks.
    const qsizetype rest = (at - record) % kBlockSize;
    if (rest != 0)
        at = PutBlanks(at, kBlockSize - rest);
    return at - record;
}

QByteArray TQevDTA::ERecord()
{
    // The sums grow during the run without a check, so their field widths are tested here, before
    // the record is begun.
    if (m_count > kMaxCount || m_sumCents > kMaxSumCents || m_sumKontoNr > kMaxSum || m_sumBLZ > kMaxSum)
        ReportUnfitValue(QStringLiteral("Die Anzahl oder die Summe der Buchungen ist für eine DTA-Datei zu groß."));
    QByteArray record;
    record.reserve(kBlockSize);
    record += "0128E";
    record.append(5, ' ');
    AppendDigits(record, m_count, 7);
    record += "0000000000000";
    AppendDigits(record, m_sumKontoNr, 17);
    AppendDigits(record, m_sumBLZ, 17);
    AppendDigits(record, m_sumCents, 13);
    record.append(51, ' ');
    return record;
}

// ---- TQevDTA: the accompanying sheet ----

QString TQevDTA::TakeFileNumber()
{
    // Read, count on and write back in one transaction, so two runs never share a number.
    int number = 0;
    const int result = RegistryStore::Of(HKEY_CURRENT_USER).Batch([&number] {
        QString stored;
        TRegUtils::ReadString(kFileNumberKey, QStringLiteral("Nummer"), stored);
        // A missing or unreadable number counts as 0, so the first one given out is 1.
        const int previous = StrToIntDef(stored, 0);
        // After 9999 the count goes on with 0. A stored 41 gives 42, returned as 0042.
        number = previous < kMaxFileNumber ? previous + 1 : 0;
        TRegUtils::WriteString(kFileNumberKey, QStringLiteral("Nummer"), HKEY_CURRENT_USER, QString::number(number));
    });
    if (result != 0)
        throw EDTAException(SysErrorMessage(result));
    TDebug::Log(QStringLiteral("The volume label of %1 is not set to the file number: that needs root rights.").arg(Path()));
    return QString::number(number).rightJustified(4, u'0');
}

QString TQevDTA::VolumeLabel() const
{
    return VolumeLabelLookup ? VolumeLabelLookup(Path()) : QString();
}

QString TQevDTA::GetBegleitzettelText() const
{
    // Reads the current totals, so it describes the latest run, also after Finish.
    QStringList lines;
    if (!FileName.isEmpty()) {
        lines << QStringLiteral("Dateiname: ") + FileName;
        lines << QStringLiteral("Disketten-Nr: ") + VolumeLabel();
    }
    lines << QStringLiteral("Datum: ") + DateToStr(Date());
    lines << QStringLiteral("Anzahl Datensätze C: ") + QString::number(m_count);
    lines << QStringLiteral("Summe Datensätze C (EUR): ") + Format(QStringLiteral("%1.2f"), {SumBetrag()});
    // Padded to 17 digits, the same form as in the E record.
    lines << QStringLiteral("Summe Kontonummern: ") + Format(QStringLiteral("%.17d"), {m_sumKontoNr});
    lines << QStringLiteral("Summe Bankleitzahlen: ") + Format(QStringLiteral("%.17d"), {m_sumBLZ});
    lines << QStringLiteral("Bankleitzahl Absenderbank: ") + QString::number(AuftraggeberBLZ());
    lines << QStringLiteral("Kontonummer Absender: ") + QString::number(AuftraggeberKontoNr());
    lines << QStringLiteral("Absender: ") + AuftraggeberName();
    return lines.join(QStringLiteral("\r\n"));
}

std::vector<TBegleitzettelItem> TQevDTA::BegleitzettelPage() const
{
    using Kind = TBegleitzettelItem::Kind;
    std::vector<TBegleitzettelItem> page;
    // The page is a list of items in tenths of a millimetre, independent of the printer: 300 is 30
    // mm from the left. Text height is given in millimetres.
    const auto text = [&page](int x, int y, const QString& value, double height = 4.8) {
        page.push_back({Kind::Text, QPoint(x, y), QPoint(), value, height});
    };
    const auto row = [&text](int y, const QString& label, const QString& value) {
        text(300, y, label);
        text(900, y, value);
    };
    const auto line = [&page](int x1, int x2, int y) {
        page.push_back({Kind::Line, QPoint(x1, y), QPoint(x2, y), QString(), 0});
    };
    const QString kind = m_lastschriften ? QStringLiteral("für Lastschriften")
                                         : QStringLiteral("für Gutschriften (Überweisungen)");
    text(300, 200, QStringLiteral("Diskettenbegleitzettel vom ") + DateToStr(Date()));
    text(300, 260, FileName.isEmpty() ? QStringLiteral("Datei ") + kind
                                      : QStringLiteral("Datei ") + FileName + u' ' + kind);
    line(250, 1600, 400);
    if (!FileName.isEmpty())
        row(440, QStringLiteral("Disketten-Nr:"), VolumeLabel());
    row(500, QStringLiteral("Anzahl Datensätze C:"), QString::number(m_count));
    row(560, QStringLiteral("Summe Datensätze C:"), Format(QStringLiteral("%1.2f"), {SumBetrag()}));
    row(640, QStringLiteral("Summe Kontonummern:"), Format(QStringLiteral("%.17d"), {m_sumKontoNr}));
    row(700, QStringLiteral("Summe Bankleitzahlen:"), Format(QStringLiteral("%.17d"), {m_sumBLZ}));
    row(800, QStringLiteral("Bankleitzahl Absenderbank:"), QString::number(AuftraggeberBLZ()));
    row(860, QStringLiteral("Kontonummer Absender:"), QString::number(AuftraggeberKontoNr()));
    row(920, QStringLiteral("Absender:"), AuftraggeberName());
    line(500, 1100, 1200);
    text(700, 1210, QStringLiteral("Unterschrift"), 2.4);
    return page;
}

void TQevDTA::PrintBegleitzettel()
{
    std::unique_ptr<QPagedPaintDevice> device = PrinterProvider ? PrinterProvider() : nullptr;
    // Declared after the device, so it is destroyed first on each way out.
    QPainter painter;
    if (!device || !painter.begin(device.get())) {
        ShowDTAMessage(QStringLiteral("Fehler"),
                       QStringLiteral("Es erfolgte kein Ausdruck. Möglicherweise liegt ein Druckerproblem vor."), true);
        return;
    }
    for (quint32 copy = 0; copy < AnzahlBegleitzettel(); ++copy) {
        // Before each copy except the first, which leaves no blank page at the end.
        if (copy > 0)
            device->newPage();
        PaintBegleitzettel(painter, *device);
    }
    painter.end();
}

void TQevDTA::PaintBegleitzettel(QPainter& painter, const QPagedPaintDevice& device) const
{
    // Positions are in 0.1 mm; a text is anchored at its top-left corner.
    const double scale = device.logicalDpiY() / 254.0;
    QPen pen(Qt::black);
    pen.setWidthF(2 * scale);
    painter.setPen(pen);
    for (const TBegleitzettelItem& item : BegleitzettelPage()) {
        const QPointF at(item.position.x() * scale, item.position.y() * scale);
        if (item.kind == TBegleitzettelItem::Kind::Line) {
            painter.drawLine(at, QPointF(item.lineEnd.x() * scale, item.lineEnd.y() * scale));
            continue;
        }
        QFont font(QStringLiteral("Times New Roman"));
        // At least 1, because Qt does not accept a pixel size of zero.
        font.setPixelSize(qMax(1, qRound(item.fontHeightMM * 10 * scale)));
        painter.setFont(font);
        // drawText expects the baseline, so the ascent is added to reach it from the top edge.
        painter.drawText(at + QPointF(0, painter.fontMetrics().ascent()), item.text);
    }
}

QString TQevDTA::DefaultPath()
{
    const QString documents = GetSpecialFolderPath(TQevShellFolder::SF_PERSONAL);
    // Falls back to the profile folder when the system names no documents folder.
    return documents.isEmpty() ? GetUserProfileFolder() : documents;
}

