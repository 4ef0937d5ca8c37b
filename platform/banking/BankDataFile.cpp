/*
 * Finds bank-code files by the date in their names, reads one into memory and cuts it into
 * fixed-length records. records() checks the length, bank code and feature of every line, and
 * entryOf and bicOf rely on those checks when they pick fields by position. The records are views,
 * so the buffer from readContent must outlive them, while a BankEntry holds strings of its own.
 * Any failure is raised as BankDataFileError, and no partial result is returned.
 */
#include "platform/banking/BankDataFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// What QString::trimmed removes, of the Latin-1 characters.
bool isLatin1Space(char c)
{
    // Where char is signed, 0x85 and 0xA0 would be negative and never match without the cast.
    const auto u = static_cast<unsigned char>(c);
    return u == ' ' || (u >= '\t' && u <= '\r') || u == 0x85 || u == 0xA0;
}

// Field at 1-based Position with Length characters, blanks around it removed.
QString field(QByteArrayView record, int position, int length)
{
    // The caller must make sure that the field lies inside the record; sliced does not shorten it.
    // Position 68 with length 5 takes the bytes at index 67 to 71.
    QByteArrayView text = record.sliced(position - 1, length);
    while (!text.isEmpty() && isLatin1Space(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isLatin1Space(text.back()))
        text.chop(1);
    return QString::fromLatin1(text);
}

// Reads the first nine bytes, so the record length has to be checked before this is called.
void checkRecord(QByteArrayView record, int lineNumber)
{
    const QByteArrayView blz = record.first(8);
    const char feature = record.at(8);
    if (!std::all_of(blz.begin(), blz.end(), isDigit))
        throw BankDataFileError(
            QStringLiteral("line %1: bank code \"%2\" is not eight digits").arg(lineNumber).arg(QString::fromLatin1(blz))
                .toStdString());
    if (feature != '1' && feature != '2')
        throw BankDataFileError(
            QStringLiteral("line %1: unknown feature \"%2\"").arg(lineNumber).arg(QChar(QLatin1Char(feature)))
                .toStdString());
}

std::vector<QByteArrayView> recordLines(const QByteArray& content)
{
    std::vector<QByteArrayView> lines;
    // The condition includes the end of the content, so a file that ends in a line break gives one
    // more, empty line: "A\r\nB\r\n" starts lines at 0, 3 and 6.
    for (qsizetype start = 0; start <= content.size();) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        QByteArrayView line(content.constData() + start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.push_back(line);
        start = end + 1;
    }
    // Drops that last empty line and any blank ones before it. A blank line between records stays
    // and then fails the length check under its own line number.
    while (!lines.empty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

} // namespace

BankEntry BankDataFile::entryOf(QByteArrayView record)
{
    BankEntry entry;
    entry.blz = QString::fromLatin1(record.first(8));
    entry.mainEntry = record.at(8) == '1';
    entry.name = field(record, 10, 58);
    entry.postCode = field(record, 68, 5);
    entry.city = field(record, 73, 35);
    entry.shortName = field(record, 108, 27);
    entry.pan = field(record, 135, 5);
    entry.bic = bicOf(record);
    entry.checkMethod = field(record, 151, 2);
    entry.recordNumber = field(record, 153, 6);
    entry.changeFlag = field(record, 159, 1);
    // Index 159 is position 160, the deletion flag; the change flag just before it is read with a
    // 1-based position.
    entry.deletionFlagged = record.at(159) == '1';
    const QString successor = field(record, 161, 8);
    // Eight zeros stand for no successor and become an empty string, so callers need to test only
    // for empty.
    entry.successor = successor == QStringLiteral("00000000") ? QString() : successor;
    // In a public record of 168 characters this field would lie past the end.
    if (record.size() == kExtendedRecordLength)
        entry.ibanRule = field(record, 169, 6);
    return entry;
}

QString BankDataFile::bicOf(QByteArrayView record)
{
    return field(record, 140, 11);
}

std::vector<QByteArrayView> BankDataFile::records(const QByteArray& content)
{
    const std::vector<QByteArrayView> lines = recordLines(content);
    if (lines.empty())
        throw BankDataFileError("no records");
    // The first line decides which of the two formats the file has. Every other line must have the
    // same length, so a mixture of both is refused.
    const qsizetype recordLength = lines.front().size();
    if (recordLength != kPublicRecordLength && recordLength != kExtendedRecordLength)
        throw BankDataFileError(
            QStringLiteral("record length %1, expected %2 or %3")
                .arg(recordLength).arg(kPublicRecordLength).arg(kExtendedRecordLength)
                .toStdString());
    int lineNumber = 0;
    for (const QByteArrayView line : lines) {
        ++lineNumber;
        // This comes before checkRecord, which reads fixed positions without testing the length.
        if (line.size() != recordLength)
            throw BankDataFileError(QStringLiteral("line %1: record length %2, expected %3")
                                        .arg(lineNumber).arg(line.size()).arg(recordLength)
                                        .toStdString());
        checkRecord(line, lineNumber);
    }
    return lines;
}

// The entries copy their text out of the records, so they stay usable after the content is gone;
// read() depends on this when its buffer ends with the call.
std::vector<BankEntry> BankDataFile::parse(const QByteArray& content)
{
    const std::vector<QByteArrayView> lines = records(content);
    std::vector<BankEntry> entries;
    entries.reserve(lines.size());
    for (const QByteArrayView line : lines)
        entries.push_back(entryOf(line));
    return entries;
}

LargePageBuffer BankDataFile::readContent(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BankDataFileError(file.errorString().toStdString());
    // Room of its own: faulting in the small pages of a fresh buffer took longer than reading.
    LargePageBuffer content(std::size_t(file.size()));
    // A short read, or -1 on an error, refuses the file, so a partly filled buffer never reaches
    // records().
    if (file.read(content.data(), qint64(content.size())) != qint64(content.size()))
        throw BankDataFileError(QStringLiteral("not read whole: %1").arg(file.errorString()).toStdString());
    return content;
}

std::vector<BankEntry> BankDataFile::read(const QString& path)
{
    const LargePageBuffer content = readContent(path);
    return parse(content.bytes());
}

std::vector<BankDataFileName> BankDataFile::candidates(const QString& systemFolder,
                                                       const QString& userFolder)
{
    static const QRegularExpression pattern(QStringLiteral("^blz_(\\d{8})\\.txt$"));
    std::vector<BankDataFileName> found;
    // The user's folder first, so that the stable sort keeps its file ahead on equal dates.
    for (const QString& folder : {userFolder, systemFolder}) {
        // QDir would take an empty name as the current directory and search there.
        if (folder.isEmpty())
            continue;
        const QDir dir(folder);
        // The wildcard is only a first selection: it also lets through blz_2024.txt, which the
        // pattern below refuses.
        for (const QString& name : dir.entryList({QStringLiteral("blz_*.txt")}, QDir::Files,
                                                 QDir::Name)) {
            const auto match = pattern.match(name);
            const QDate date = QDate::fromString(match.captured(1), QStringLiteral("yyyyMMdd"));
            // Eight digits need not be a date: blz_20240230.txt fits the pattern but is dropped,
            // since 30 February is not valid.
            if (match.hasMatch() && date.isValid())
                found.push_back({dir.filePath(name), date});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const BankDataFileName& a, const BankDataFileName& b) {
                         // Later dates come first. The strict comparison treats equal dates as
                         // equivalent, which leaves them in the order they were found.
                         return a.date > b.date;
                     });
    return found;
}
