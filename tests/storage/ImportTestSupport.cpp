/*
 * Gives the import tests numbered fields, files on disk and a runner that turns an importer's
 * callbacks into plain text. RunImport attaches the callbacks, calls Prepare and then Import, and
 * returns what arrived; fields and column choices are set on the importer beforehand.
 */
#include "ImportTestSupport.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

TImportFields PlainFields(int count)
{
    TImportFields fields;
    for (int i = 0; i < count; ++i)
        fields.Add(QStringLiteral("F%1").arg(i + 1), QStringLiteral("F%1").arg(i + 1));
    return fields;
}

void ChooseColumnsInOrder(TFileImporter& importer, int count)
{
    importer.SetImportFields(PlainFields(count));
    importer.ColumnChoices.clear();
    for (int i = 0; i < count; ++i)
        importer.ColumnChoices.push_back(i + 1);
}

ImportOutcome RunImport(TFileImporter& importer)
{
    ImportOutcome outcome;
    // The callbacks refer to the local outcome, so they serve this run alone.
    importer.OnNewRow = [&](int) { ++outcome.newRows; };
    importer.OnCellOutput = [&](const QVariant& value, int) { outcome.cells << value.toString(); };
    importer.OnRowOutput = [&](QObject*, std::vector<QVariant>& values, TTransactionType&) {
        QStringList row;
        for (const QVariant& value : values)
            row << value.toString();
        outcome.rows.push_back(row);
    };
    // Importers of this type also report whole records; each becomes a row of owner name and
    // amount with two decimals, 12.5 as "12.50".
    if (auto* payments = dynamic_cast<TTransactionFileImporter*>(&importer))
        payments->OnTransaction = [&](TTransaction& record) {
            outcome.rows.push_back({record.RecipientAccount->OwnerName, QString::number(record.Amount, 'f', 2)});
        };
    try {
        importer.Prepare();
        importer.Import();
    } catch (const EImportException& error) {
        // Rows handed on before the error stay in the outcome.
        outcome.error = error.Message();
    } catch (...) {
        outcome.otherException = true;
    }
    return outcome;
}

QString WriteTestFile(const QString& name, const QByteArray& bytes)
{
    const QString folder = TestEnvironment::Root() + QStringLiteral("/import");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    QFile file(path);
    // Truncating matters when a name is reused: shorter content would otherwise keep the tail of
    // the previous file.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}
