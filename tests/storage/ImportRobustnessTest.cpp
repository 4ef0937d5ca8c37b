/*
 * Feeds damaged copies of a CSV, a SEPA XML and a DTAUS file to their importers and fails when one
 * throws something other than EImportException. The factory passed in builds a new importer for
 * each damaged copy, and RunImport sorts the exceptions, so the loop has just one flag to look at.
 */
#include "ImportTestSupport.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Every copy, cut at ten places and with bytes flipped (fixed seed), gives rows or
// EImportException, and nothing else.
void ExpectOnlyRowsOrImportErrors(const QByteArray& bytes, const QString& name,
                                  const std::function<std::unique_ptr<TFileImporter>(const QString&)>& make)
{
    quint32 seed = 4711;
    for (int round = 0; round < 20; ++round) {
        // Rounds 0 to 9 keep that many tenths of the bytes, so round 0 is empty and round 9 lacks
        // the last tenth; rounds 10 to 19 keep the full length and get four flips.
        QByteArray damaged = round < 10 ? bytes.left(bytes.size() * round / 10) : bytes;
        // The empty check also keeps the modulo below from dividing by zero.
        for (int flip = 0; round >= 10 && flip < 4 && !damaged.isEmpty(); ++flip) {
            // Unsigned arithmetic wraps, so the sequence is the same on each run and a failing
            // round can be repeated.
            seed = seed * 1103515245u + 12345u;
            damaged[int(seed % quint32(damaged.size()))] ^= char(1 << (seed % 8));
        }
        auto importer = make(WriteTestFile(name, damaged));
        importer->SetImportFields(PlainFields(3));
        importer->ColumnChoices = {1, 2, 3};
        EXPECT_FALSE(RunImport(*importer).otherException) << name.toStdString() << " round " << round;
    }
}

TEST(ImportRobustness, DamagedCopiesOfEveryKind)
{
    // The sample has a delimiter inside quotes, a doubled quote and a thousands point, so that
    // damage also hits the quoting rules.
    ExpectOnlyRowsOrImportErrors("\"a;b\";1.234,50;x\r\n\"c\"\"d\";2;y\r\n", QStringLiteral("r.csv"), [](const QString& path) {
        return std::make_unique<TCSVFileImporter>(nullptr, TTransactionType::ttTransaction, path, u';', 0);
    });
    ExpectOnlyRowsOrImportErrors(Bytes(TestDataPath(QStringLiteral("sepa-samples/sepa_king/pain.008.003.02.xml"))),
                                 QStringLiteral("r.xml"), [](const QString& path) {
                                     return std::make_unique<TSEPAXMLImporter>(nullptr, TTransactionType::ttTransaction, path);
                                 });
    ExpectOnlyRowsOrImportErrors(Bytes(TestDataPath(QStringLiteral("dtaus-samples/king_dtaus/king_LK_six_bookings.dta"))),
                                 QStringLiteral("r.dta"), [](const QString& path) {
                                     return std::make_unique<TDTAFileImporter>(nullptr, TTransactionType::ttTransaction, path);
                                 });
}

} // namespace
