#include "platform/banking/BankDataFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {

bool isDigits(const QString& text)
{
    return !text.isEmpty()
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Field at 1-based Position with Length characters, trailing blanks removed.
QString field(const QString& record, int position, int length)
{
    return record.mid(position - 1, length).trimmed();
}

BankEntry entryOfRecord(const QString& record, int lineNumber)
{
    const QString blz = record.left(8);
    const QChar feature = record.at(8);
    if (!isDigits(blz))
        throw BankDataFileError(
            QStringLiteral("line %1: bank code \"%2\" is not eight digits").arg(lineNumber).arg(blz)
                .toStdString());
    if (feature != QLatin1Char('1') && feature != QLatin1Char('2'))
        throw BankDataFileError(
            QStringLiteral("line %1: unknown feature \"%2\"").arg(lineNumber).arg(feature)
                .toStdString());
    BankEntry entry;
    entry.blz = blz;
    entry.mainEntry = feature == QLatin1Char('1');
    entry.name = field(record, 10, 58);
    entry.postCode = field(record, 68, 5);
    entry.city = field(record, 73, 35);
    entry.shortName = field(record, 108, 27);
    entry.pan = field(record, 135, 5);
    entry.bic = field(record, 140, 11);
    entry.checkMethod = field(record, 151, 2);
    entry.recordNumber = field(record, 153, 6);
    entry.changeFlag = field(record, 159, 1);
    entry.deletionFlagged = record.at(159) == QLatin1Char('1');
    const QString successor = field(record, 161, 8);
    entry.successor = successor == QStringLiteral("00000000") ? QString() : successor;
    if (record.size() == BankDataFile::kExtendedRecordLength)
        entry.ibanRule = field(record, 169, 6);
    return entry;
}

QList<QByteArray> recordLines(const QByteArray& content)
{
    QList<QByteArray> lines = content.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

std::vector<BankEntry> BankDataFile::parse(const QByteArray& content)
{
    const QList<QByteArray> lines = recordLines(content);
    if (lines.isEmpty())
        throw BankDataFileError("no records");
    const qsizetype recordLength = lines.first().size();
    if (recordLength != kPublicRecordLength && recordLength != kExtendedRecordLength)
        throw BankDataFileError(
            QStringLiteral("record length %1, expected %2 or %3")
                .arg(recordLength).arg(kPublicRecordLength).arg(kExtendedRecordLength)
                .toStdString());
    std::vector<BankEntry> entries;
    entries.reserve(static_cast<size_t>(lines.size()));
    int lineNumber = 0;
    for (const QByteArray& line : lines) {
        ++lineNumber;
        if (line.size() != recordLength)
            throw BankDataFileError(QStringLiteral("line %1: record length %2, expected %3")
                                        .arg(lineNumber).arg(line.size()).arg(recordLength)
                                        .toStdString());
        entries.push_back(entryOfRecord(QString::fromLatin1(line), lineNumber));
    }
    return entries;
}

std::vector<BankEntry> BankDataFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BankDataFileError(file.errorString().toStdString());
    return parse(file.readAll());
}

std::vector<BankDataFileName> BankDataFile::candidates(const QString& systemFolder,
                                                       const QString& userFolder)
{
    static const QRegularExpression pattern(QStringLiteral("^blz_(\\d{8})\\.txt$"));
    std::vector<BankDataFileName> found;
    // The user's folder first, so that the stable sort keeps its file ahead on equal dates.
    for (const QString& folder : {userFolder, systemFolder}) {
        if (folder.isEmpty())
            continue;
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("blz_*.txt")}, QDir::Files,
                                                 QDir::Name)) {
            const auto match = pattern.match(name);
            const QDate date = QDate::fromString(match.captured(1), QStringLiteral("yyyyMMdd"));
            if (match.hasMatch() && date.isValid())
                found.push_back({dir.filePath(name), date});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const BankDataFileName& a, const BankDataFileName& b) {
                         return a.date > b.date;
                     });
    return found;
}
