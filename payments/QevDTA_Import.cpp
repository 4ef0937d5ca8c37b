/*
 * Reads a DTAUS file in two steps that share m_input. PrepareImport loads the whole file, takes
 * the header values from the A record and the stated totals from the E record, so the count and
 * sums are known before any payment is delivered. Import then walks the C records from the second
 * block on, hands each payment to the handlers and compares its own totals with the stated ones.
 * The Read methods move a common position forward by fixed field widths, so each skip must match
 * the record layout. Problems go to ReportError, which may throw; when it returns, false ends the
 * step.
 */
#include "payments/QevDTA.h"

#include "payments/QevDTA_p.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/FormatSettings.h"

#include <QFile>

namespace {

const QString kFormatError = QStringLiteral("Datei entspricht nicht dem DTA-Format.");
const QString kFormatErrorPrefix = kFormatError + QStringLiteral("\r\n");
const QString kDataAfterERecord = QStringLiteral("Nach dem E-Satz folgen weitere Daten.");

// Near the end of the input the result is shorter than width, and beyond it empty. The readers can
// therefore run past the end: a missing number fails in ReadDigits and a missing text becomes
// empty.
QByteArray Slice(const QByteArray& bytes, int pos, int width)
{
    if (pos >= bytes.size())
        return {};
    return bytes.mid(pos, width);
}

// DTAUS numbers are unsigned decimal digits, right-aligned; blanks may pad them on the left.
// No sign, no hexadecimal, no blank inside or after the digits. The widest field has 17
// digits, so the value cannot overflow.
bool ReadDigits(const QByteArray& field, qint64& value)
{
    qsizetype i = 0;
    while (i < field.size() && field.at(i) == ' ')
        ++i;
    // An empty or all-blank field is no number, not zero. On this and the later failure value
    // stays untouched, so "  42" gives 42 while "4 2" leaves the caller's value as it was.
    if (i == field.size())
        return false;
    qint64 result = 0;
    for (; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
    }
    value = result;
    return true;
}

/// Text tools and mail programs end a file with a line break or the old end-of-file mark
/// 0x1A; after the E record nothing else may follow.
void DropTrailingLineEnds(QByteArray& input)
{
    // Blanks stay, because they are regular padding of a record. Cutting them would shorten the E
    // record, which ReadERecord looks for exactly one block before the end.
    qsizetype end = input.size();
    while (end > 0 && (input.at(end - 1) == '\r' || input.at(end - 1) == '\n' || input.at(end - 1) == '\x1a'))
        --end;
    input.truncate(end);
}

bool IsERecord(const QByteArray& input, int pos)
{
    return Slice(input, pos, 5).toUpper() == "0128E";
}

} // namespace

// ---- TQevDTA: reading ----

void TQevDTA::PrepareImport()
{
    const QString fileName = Path() + FileName;
    QFile file(fileName);
    if (!file.exists()) {
        ReportError(QStringLiteral("Der angegebene Dateiname existiert nicht."));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        ReportError(QStringLiteral("Die gewählte Datei wird bereits von einem anderen Prozess verwendet."));
        return;
    }
    m_input = file.readAll();
    // readAll gives back what it got even when reading broke off, so the error state has to be
    // asked separately and the partial content dropped.
    if (file.error() != QFileDevice::NoError) {
        m_input.clear();
        ReportError(QStringLiteral("Die gewählte Datei wird bereits von einem anderen Prozess verwendet."));
        return;
    }
    DropTrailingLineEnds(m_input);
    // The E record is looked at only when the A record was good. The result is not needed here,
    // since each failure has already been reported.
    ReadARecord() && ReadERecord();
}

// Takes the fields in file order and stores them as it goes, so a failure further on leaves the
// earlier properties already changed. The skips place the file date at offset 50, the account at
// 60 and the execution date at 95.
bool TQevDTA::ReadARecord()
{
    int pos = 0;
    if (Slice(m_input, pos, 5) != "0128A") {
        ReportError(QStringLiteral("Dateianfang entspricht nicht dem DTA-Format."));
        return false;
    }
    pos += 5;
    SetLastschriften(Slice(m_input, pos, 2) == "LK");
    pos += 2;
    qint64 blz = 0;
    if (!ReadNumber(pos, 8, QStringLiteral("Fehler beim Konvertieren einer Bankleitzahl."), blz))
        return false;
    SetAuftraggeberBLZ(int(blz));
    pos += 8;
    SetAuftraggeberName(ReadText(pos, 27));
    QDate date;
    if (!ReadDate(pos, 6, date))
        return false;
    m_fileDate = date;
    m_fileDateSet = true;
    pos += 4;
    qint64 konto = 0;
    if (!ReadNumber(pos, 10, QStringLiteral("Fehler beim Konvertieren einer Kontonummer."), konto))
        return false;
    SetAuftraggeberKontoNr(konto);
    pos += 25;
    if (!ReadDate(pos, 8, date))
        return false;
    SetAusfuehrungsdatum(date);
    return true;
}

bool TQevDTA::ReadERecord()
{
    // The E record is sought from the end, not by walking the records. A file of less than two
    // blocks cannot hold both A and E; that test comes first and keeps a negative start away from
    // IsERecord.
    const int start = int(m_input.size()) - kBlockSize;
    if (start < kBlockSize || !IsERecord(m_input, start)) {
        // Records fill whole blocks: an E record on a block boundary before the end has data after it.
        bool earlier = false;
        // This search only picks the better message. With 128-byte blocks, an E record at 384
        // followed by 10 stray bytes gives a start of 394; the search finds the record at 384 and
        // reports data after it instead of a missing one.
        for (int block = kBlockSize; block < start && !earlier; block += kBlockSize)
            earlier = IsERecord(m_input, block);
        ReportError(kFormatErrorPrefix
                    + (earlier ? kDataAfterERecord
                               : QStringLiteral("Der E-Satz fehlt am Dateiende: die Datei ist unvollständig oder beschädigt.")));
        return false;
    }
    struct
    {
        // Offset counts from the start of the E record. Seven digits fit the int of m_count and 17
        // digits fit a qint64. All four fields are parsed before a member is set, so a bad one
        // leaves the previous totals whole.
        int Offset;
        int Width;
        const char* Field;
        qint64 Value = 0;
    } fields[] = {{10, 7, "die Anzahl der C-Sätze"},
                  {30, 17, "die Summe der Kontonummern"},
                  {47, 17, "die Summe der Bankleitzahlen"},
                  {64, 13, "die Summe der Beträge"}};
    for (auto& field : fields)
        if (!ReadDigits(Slice(m_input, start + field.Offset, field.Width), field.Value)) {
            ReportError(kFormatErrorPrefix
                        + QStringLiteral("Im E-Satz ist %1 keine Zahl.").arg(QString::fromUtf8(field.Field)));
            return false;
        }
    m_count = int(fields[0].Value);
    m_sumKontoNr = fields[1].Value;
    m_sumBLZ = fields[2].Value;
    m_sumCents = fields[3].Value;
    return true;
}

void TQevDTA::Import()
{
    int pos = kBlockSize;
    TReadTotals read;
    // A file of an A and an E record only holds no payment.
    bool complete = true;
    // Past the end the slice is empty, which is not "E", so ReadCRecord reports the missing header
    // and the loop ends. Cancel takes effect after the payment being handled, and a cancelled run
    // skips the check of the totals.
    while (complete && Slice(m_input, pos + 4, 1).toUpper() != "E")
        complete = ReadCRecord(pos, read) && !Cancelled();
    // The handlers have received all payments by now, so a disagreement in the totals is reported
    // only after they ran.
    if (complete)
        CheckERecord(pos, read);
    // The content serves one run: another Import needs PrepareImport first.
    m_input.clear();
}

bool TQevDTA::CheckERecord(int pos, const TReadTotals& read)
{
    // The loop stops at the first record marked "E". Unless that is the last block, whose totals
    // ReadERecord took, more data follows it.
    if (pos != m_input.size() - kBlockSize) {
        ReportError(kFormatErrorPrefix + kDataAfterERecord);
        return false;
    }
    // The E record is the file's own check: a file that disagrees with it is damaged.
    const auto disagrees = [this](const QString& field, const QString& stated, const QString& found) {
        ReportError(kFormatErrorPrefix
                    + QStringLiteral("%1 im E-Satz (%2) stimmt nicht mit den C-Sätzen der Datei überein (%3).")
                          .arg(field, stated, found));
        return false;
    };
    const auto euros = [](qint64 cents) { return FormatFloat(QStringLiteral("#,##0.00"), double(cents) / 100.0); };
    if (read.Count != m_count)
        return disagrees(QStringLiteral("Die Anzahl der C-Sätze"), QString::number(m_count), QString::number(read.Count));
    // Sums are compared in whole cents, so no rounding of doubles can cause or hide a difference.
    if (read.Cents != m_sumCents)
        return disagrees(QStringLiteral("Die Summe der Beträge"), euros(m_sumCents), euros(read.Cents));
    if (read.KontoNr != m_sumKontoNr)
        return disagrees(QStringLiteral("Die Summe der Kontonummern"), QString::number(m_sumKontoNr),
                         QString::number(read.KontoNr));
    if (read.BLZ != m_sumBLZ)
        return disagrees(QStringLiteral("Die Summe der Bankleitzahlen"), QString::number(m_sumBLZ),
                         QString::number(read.BLZ));
    return true;
}

// Reads one payment and leaves pos at the start of the next record. The fixed part is 187 bytes,
// followed by extension slots of 29 bytes. Totals and handlers come last, so a record that fails a
// check is neither counted nor delivered.
bool TQevDTA::ReadCRecord(int& pos, TReadTotals& read)
{
    const int start = pos;
    if (Slice(m_input, pos + 4, 1) != "C") {
        ReportError(kFormatErrorPrefix + QStringLiteral("Fehler beim Einlesen eines C-Datensatz-Headers"));
        return false;
    }
    // Its two fixed blocks first: a record cut short is not read into the E record.
    if (!EndsBeforeERecord(pos + 2 * kBlockSize, read.Count + 1))
        return false;
    const QString blzError = QStringLiteral("Fehler beim Konvertieren einer Bankleitzahl.");
    const QString kontoError = QStringLiteral("Fehler beim Konvertieren einer Kontonummer.");
    const QString extensionsError = QStringLiteral("Fehler beim Konvertieren der Erweiterungen-Anzahl.");
    qint64 blz = 0, konto = 0, ownBlz = 0, ownKonto = 0, cents = 0, extensions = 0;
    pos += 5 + 8;
    if (!ReadNumber(pos, 8, blzError, blz) || !ReadNumber(pos, 10, kontoError, konto))
        return false;
    pos += 13;
    const QByteArray keyStart = Slice(m_input, pos, 2);
    const QString key = QString::fromLatin1(keyStart + Slice(m_input, pos + 2, 3));
    pos += 5 + 12;
    if (!ReadNumber(pos, 8, blzError, ownBlz) || !ReadNumber(pos, 10, kontoError, ownKonto)
        || !ReadNumber(pos, 11, QStringLiteral("Fehler beim Konvertieren des Betrages."), cents))
        return false;
    pos += 3;
    const QString name = ReadText(pos, 27);
    pos += 8;
    const QString ownName = ReadText(pos, 27);
    QStringList lines;
    const QString firstLine = ReadText(pos, 27);
    // An empty first purpose line is left out, so the handlers get no blank entries and the first
    // entry may come from an extension.
    if (!firstLine.isEmpty())
        lines << firstLine;
    pos += 3;
    if (!ReadNumber(pos, 2, extensionsError, extensions))
        return false;
    // Two digits can state up to 99 extensions, but ReadExtensions steps over 15 at most. A larger
    // count would leave pos inside the record.
    if (extensions > kMaxRecordLines - 1) {
        ReportError(kFormatErrorPrefix + extensionsError);
        return false;
    }
    ReadExtensions(pos, int(extensions), lines);
    // Needs the pos that ReadExtensions has moved on, since the extensions can take the record
    // beyond its two fixed blocks.
    if (!CheckCRecordLength(start, pos, extensions, read.Count + 1))
        return false;
    ++read.Count;
    read.KontoNr += konto;
    read.BLZ += blz;
    read.Cents += cents;
    // Key "04" marks the debit order; the handlers also get the full five-character key.
    const bool debitOrder = keyStart == "04";
    const double amount = double(cents) / 100.0;
    if (OnDTAImport)
        OnDTAImport(name, konto, blz, amount, lines, debitOrder, key);
    if (OnExtendedDTAImport)
        OnExtendedDTAImport(name, konto, blz, amount, ownName, ownKonto, ownBlz, lines, debitOrder, key);
    return true;
}

bool TQevDTA::CheckCRecordLength(int start, int end, qint64 extensions, int number)
{
    const QByteArray field = Slice(m_input, start, 4);
    // The stated length covers the content without the blanks that fill up the last block, so it
    // is worked out from the extension count and not from end - start.
    const qint64 content = kCRecordFixedBytes + kExtensionBytes * extensions;
    qint64 stated = 0;
    if (!ReadDigits(field, stated) || stated != content) {
        ReportError(kFormatErrorPrefix
                    + QStringLiteral("Die Satzlänge \"%1\" des C-Satzes %2 stimmt nicht mit seinem Inhalt überein "
                                     "(%3 Bytes mit %4 Erweiterungen).")
                          .arg(QString::fromLatin1(field))
                          .arg(number)
                          .arg(content)
                          .arg(extensions));
        return false;
    }
    return EndsBeforeERecord(end, number);
}

bool TQevDTA::EndsBeforeERecord(int end, int number)
{
    // Equality is the normal case for the last payment: it ends exactly where the E record begins.
    if (end <= m_input.size() - kBlockSize)
        return true;
    ReportError(kFormatErrorPrefix + QStringLiteral("Die Datei ist unvollständig: sie endet im C-Satz %1.").arg(number));
    return false;
}

// The count decides only how many blocks are stepped over; within a block all slots are read, and
// unused ones drop out because they lack type "02" or text.
void TQevDTA::ReadExtensions(int& pos, int count, QStringList& lines)
{
    const auto readOne = [&] {
        const QByteArray type = Slice(m_input, pos, 2);
        pos += 2;
        const QString text = ReadText(pos, 27);
        if (type == "02" && !text.isEmpty())
            lines << text;
    };
    readOne();
    readOne();
    pos += 11;
    // The second block holds two slots, each further one four. A count of 6 needs one round (6 >
    // 2, not 6 > 6), a count of 7 needs two. The skip of 12 completes 4 * 29 to 128 bytes.
    for (int block = 0; block < 3 && count > 2 + 4 * block; ++block) {
        for (int i = 0; i < 4; ++i)
            readOne();
        pos += 12;
    }
    // Three rounds cover 14 extensions; the fifteenth has a block of its own, 29 + 99 = 128 bytes.
    if (count == 15) {
        readOne();
        pos += 99;
    }
}

bool TQevDTA::ReadNumber(int& pos, int width, const QString& failure, qint64& value)
{
    const QByteArray field = Slice(m_input, pos, width);
    pos += width;
    if (!ReadDigits(field, value)) {
        ReportError(kFormatErrorPrefix + failure);
        return false;
    }
    return true;
}

QString TQevDTA::ReadText(int& pos, int width)
{
    const QByteArray bytes = Slice(m_input, pos, width);
    pos += width;
    return Trim(DecodeChars(bytes));
}

// Reads day, month and year without separators, the year taking the rest of the field. It returns
// true on every path: a bad date is replaced by today, set before ReportError so that the caller
// has a usable value if that returns.
bool TQevDTA::ReadDate(int& pos, int width, QDate& date)
{
    const QByteArray field = Slice(m_input, pos, width);
    pos += width;
    qint64 parts[3] = {0, 0, 0};
    const int starts[3] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) {
        const QByteArray part = field.mid(starts[i], i == 2 ? -1 : 2).trimmed();
        if (!part.isEmpty() && !ReadDigits(part, parts[i])) {
            date = Clock::Today();
            ReportError(kFormatErrorPrefix + QStringLiteral("Fehler beim Konvertieren eines Datums."));
            return true;
        }
    }
    int year = int(parts[2]);
    // Only the six-character form has a two-digit year: 79 becomes 2079, 80 becomes 1980.
    if (width - 4 <= 2 && year > 0)
        year += year < 80 ? 2000 : 1900;
    // A blank field leaves the parts at zero and gives today without a report, as a date may be
    // absent.
    if (parts[0] <= 0 || parts[1] <= 0 || parts[2] <= 0) {
        date = Clock::Today();
        return true;
    }
    date = QDate(year, int(parts[1]), int(parts[0]));
    // Catches numbers that form no calendar day, such as 31021999.
    if (!date.isValid()) {
        date = Clock::Today();
        ReportError(kFormatErrorPrefix + QStringLiteral("Fehler beim Konvertieren eines Datums."));
    }
    return true;
}
