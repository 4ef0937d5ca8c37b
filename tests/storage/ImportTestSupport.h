#pragma once
// Running an importer and collecting what it hands on.

#include "storage/Velmo.Import.h"
#include "storage/Velmo.Import.TransactionFiles.h"

#include <QString>
#include <QStringList>

#include <vector>

/// Fields "F1".."Fn"; field i reads source column i + 1 unless told otherwise.
TImportFields PlainFields(int count);
void ChooseColumnsInOrder(TFileImporter& importer, int count);

struct ImportOutcome
{
    std::vector<QStringList> rows;     // every row handed on, as texts
    QStringList cells;                 // OnCellOutput values in order
    int newRows = 0;
    QString error;                     // EImportException's message, "" when none
    bool otherException = false;
};

/// Prepare and Import; the rows and cells the importer handed on, or its error.
ImportOutcome RunImport(TFileImporter& importer);

/// A file below the test root with the given bytes.
QString WriteTestFile(const QString& name, const QByteArray& bytes);
