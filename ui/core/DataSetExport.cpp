#include "ui/core/DataSetExport.h"

#include "framework/Qev.XLSReadWrite.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SaveFile.h"

#include <QScopeGuard>

#include <optional>

namespace {

constexpr int kProgressStep = 200;

// The format a user sums amounts in; the grid shows them with two decimals too.
const QString kAmountFormat = QStringLiteral("#,##0.00");

/// The exported values of one export's rows. A date's value is costly (its local time) and
/// repeats down a list sorted or grouped by date, so it is made once for each run of equal
/// stored values.
class TRowValues
{
public:
    TRowValues(const DataSet& data, const std::vector<int>& fields) : m_data(data), m_fields(fields), m_lastDates(fields.size()) {}

    QStringList Texts(int row)
    {
        QStringList texts;
        texts.reserve(qsizetype(m_fields.size()));
        for (size_t index = 0; index < m_fields.size(); ++index)
            texts << (IsDate(index) ? Date(row, index).Text : Shown(row, m_fields[index]));
        return texts;
    }

    void Fill(SpreadsheetSheet& sheet, int sheetRow, int row)
    {
        for (size_t index = 0; index < m_fields.size(); ++index) {
            const int column = int(index) + 1;
            const int field = m_fields[index];
            if (IsDate(index)) {
                if (const TLastDate& date = Date(row, index); date.Value)
                    sheet.SetDate(sheetRow, column, *date.Value);
            } else if (m_data.Fields(field).Kind() == FieldKind::Float) {
                if (const QVariant value = m_data.RowValue(row, field); !value.isNull())
                    sheet.SetNumber(sheetRow, column, value.toDouble(), kAmountFormat);
            } else {
                sheet.SetCell(sheetRow, column, Shown(row, field));
            }
        }
    }

private:
    struct TLastDate
    {
        bool Known = false;
        QVariant Stored;
        QString Text;
        std::optional<TDateTime> Value;
    };

    /// As the grid shows it: through the field's display format, so amounts keep their cents.
    QString Shown(int row, int field) const
    {
        return m_data.Fields(field).DisplayFormat().isEmpty() ? m_data.RowString(row, field)
                                                              : m_data.RowValue(row, field, true).toString();
    }

    bool IsDate(size_t index) const { return m_data.Fields(m_fields[index]).Kind() == FieldKind::DateTime; }

    const TLastDate& Date(int row, size_t index)
    {
        const int field = m_fields[index];
        TLastDate& last = m_lastDates[index];
        QVariant stored = m_data.RowStoredValue(row, field);
        if (!last.Known || stored != last.Stored) {
            const QVariant value = m_data.RowValue(row, field);
            last = {true, std::move(stored), m_data.RowString(row, field),
                    value.isNull() ? std::nullopt : std::optional(TDateTime::FromQDateTime(value.toDateTime()))};
        }
        return last;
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
    return TRowValues(m_data, m_fields).Texts(row);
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
    TRowValues values(m_data, m_fields);
    for (const int row : m_rows)
        appendLine(values.Texts(row));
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
        const QStringList header = Header();
        for (int column = 0; column < header.size(); ++column)
            sheet.SetCell(1, column + 1, header[column]);
        TRowValues values(m_data, m_fields);
        bool cancelled = false;
        for (size_t index = 0; index < m_rows.size(); ++index) {
            if (progress && progress->IsCancelled()) {
                cancelled = true;
                break;
            }
            values.Fill(sheet, int(index) + 2, m_rows[index]);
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
