#include "ui/core/DataSetExport.h"

#include "framework/Qev.XLSReadWrite.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SaveFile.h"

#include <QScopeGuard>

namespace {

constexpr int kProgressStep = 200;

void FillRow(SpreadsheetSheet& sheet, int row, const QStringList& texts)
{
    for (int column = 0; column < texts.size(); ++column)
        sheet.SetCell(row, column + 1, texts[column]);
}

/// The exported texts of one export's rows. A date's text is costly (its local time) and
/// repeats down a list sorted or grouped by date, so it is made once for each run of equal
/// stored values.
class TRowTexts
{
public:
    TRowTexts(const DataSet& data, const std::vector<int>& fields) : m_data(data), m_fields(fields), m_lastDates(fields.size()) {}

    QStringList Of(int row)
    {
        QStringList texts;
        texts.reserve(qsizetype(m_fields.size()));
        for (size_t index = 0; index < m_fields.size(); ++index)
            texts << Text(row, index);
        return texts;
    }

private:
    struct TLastDate
    {
        bool Known = false;
        QVariant Stored;
        QString Text;
    };

    QString Text(int row, size_t index)
    {
        const int field = m_fields[index];
        if (m_data.Fields(field).Kind() != FieldKind::DateTime)
            return m_data.RowString(row, field);
        TLastDate& last = m_lastDates[index];
        QVariant stored = m_data.RowStoredValue(row, field);
        if (!last.Known || stored != last.Stored)
            last = {true, std::move(stored), m_data.RowString(row, field)};
        return last.Text;
    }

    const DataSet& m_data;
    const std::vector<int>& m_fields;
    std::vector<TLastDate> m_lastDates;
};

} // namespace

TDataSetExport::TDataSetExport(const DataSet& data, QStringList captions, const QStringList& excludedFields,
                               TExportHeaderKind headerKind, std::vector<int> rows)
    : m_data(data), m_captions(std::move(captions)), m_headerKind(headerKind), m_rows(std::move(rows))
{
    for (int field = 0; field < data.FieldCount(); ++field) {
        if (!excludedFields.contains(data.Fields(field).FieldName(), Qt::CaseInsensitive))
            m_fields.push_back(field);
    }
}

QStringList TDataSetExport::Header() const
{
    QStringList texts;
    for (const int field : m_fields) {
        const bool caption = m_headerKind == TExportHeaderKind::Captions && field < m_captions.size();
        texts << (caption ? m_captions[field] : m_data.Fields(field).FieldName());
    }
    return texts;
}

QStringList TDataSetExport::RowTexts(int row) const
{
    return TRowTexts(m_data, m_fields).Of(row);
}

bool TDataSetExport::ToCsv(const QString& fileName, QChar delimiter) const
{
    if (fileName.isEmpty())
        return false;
    QString text;
    const auto appendLine = [&](const QStringList& texts) {
        for (const QString& value : texts) {
            text += value;
            text += delimiter;
        }
        text += QStringLiteral("\r\n");
    };
    appendLine(Header());
    TRowTexts rowTexts(m_data, m_fields);
    for (const int row : m_rows)
        appendLine(rowTexts.Of(row));
    QSaveFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(ToCp1252(text)) >= 0 && CommitWhole(file);
}

bool TDataSetExport::ToExcel(const QString& filePath, IDataSetExportProgress* progress) const
{
    if (filePath.isEmpty())
        return false;
    const auto finish = qScopeGuard([progress] {
        if (progress)
            progress->Finish();
    });
    try {
        const auto workbook = TQEVXLSReadWrite::CreateForFile(filePath);
        workbook->SetExcel2007(filePath.endsWith(QStringLiteral(".XLSX"), Qt::CaseInsensitive));
        SpreadsheetSheet& sheet = workbook->AddSheetWithUniqueName({});
        if (progress)
            progress->Start(int(m_rows.size()) + 1);
        FillRow(sheet, 1, Header());
        TRowTexts rowTexts(m_data, m_fields);
        bool cancelled = false;
        for (size_t index = 0; index < m_rows.size(); ++index) {
            if (progress && progress->IsCancelled()) {
                cancelled = true;
                break;
            }
            FillRow(sheet, int(index) + 2, rowTexts.Of(m_rows[index]));
            if (progress && (index + 1) % kProgressStep == 0)
                progress->Advance(kProgressStep);
        }
        workbook->Write();
        return !cancelled;
    } catch (const EFCreateError&) {
        return false;
    } catch (const ESpreadsheetError&) {
        return false;
    }
}
