/*
 * Exports chosen rows and fields of a dataset as CSV text or as a spreadsheet sheet. Both ways
 * take the header from Header and the values from one TRowValues object, which settles each date
 * column's format in its constructor and then serves the rows one by one. That object remembers
 * the last date of each column and, for the sheet, the widest text so far, so column widths can be
 * set only after the rows are filled. The dataset is read by row number and must outlive the
 * export object.
 */
#include "ui/core/DataSetExport.h"

#include "framework/Qev.XLSReadWrite.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SaveFile.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int kProgressStep = 200;

// The format a user sums amounts in; the grid shows them with two decimals too.
const QString kAmountFormat = QStringLiteral("#,##0.00");
const QString kDateCellFormat = QStringLiteral("dd.mm.yyyy");
const QString kDateTimeCellFormat = QStringLiteral("dd.mm.yyyy hh:mm:ss");

bool HasTime(TDateTime value)
{
    return std::fmod(std::round(value.Value * 86400.0), 86400.0) != 0.0;
}

/// A text's width in widths of a digit of the default font: capitals are wider, and a cell
/// has a margin.
double TextWidth(const QString& text)
{
    // Starts with the margin: "Ab" gives 2.0 + 1.5 + 1.1 = 4.6.
    double width = 2.0;
    for (const QChar c : text)
        width += c.isUpper() ? 1.5 : 1.1;
    return width;
}

/// The exported values of one export's rows. A date's value is costly (its local time) and
/// repeats down a list sorted or grouped by date, so it is made once for each run of equal
/// stored values. A date column has one format: with the time when any of its rows has one.
class TRowValues
{
public:
    // Keeps references to the dataset and the field list, so both must outlive this object; the
    // rows are needed only here. The format of every date column is fixed before the first text is
    // made, since a cached text would not follow a later change. The search in a column stops at
    // the first row with a time, but a column of pure dates is read to its end.
    TRowValues(const DataSet& data, const std::vector<int>& fields, const std::vector<int>& rows)
        : m_data(data), m_fields(fields), m_lastDates(fields.size()), m_withTime(fields.size(), false),
          m_widest(fields.size(), 0.0)
    {
        for (size_t index = 0; index < fields.size(); ++index) {
            if (!IsDate(index))
                continue;
            m_withTime[index] = std::any_of(rows.begin(), rows.end(), [&](int row) {
                const TLastDate& date = Date(row, index);
                return date.Value && HasTime(*date.Value);
            });
        }
    }

    QStringList Texts(int row)
    {
        QStringList texts;
        texts.reserve(qsizetype(m_fields.size()));
        for (size_t index = 0; index < m_fields.size(); ++index)
            texts << (IsDate(index) ? DateText(row, index) : Shown(row, m_fields[index]));
        return texts;
    }

    void Fill(SpreadsheetSheet& sheet, int sheetRow, int row)
    {
        for (size_t index = 0; index < m_fields.size(); ++index) {
            // Sheet columns count from 1, field indexes from 0.
            const int column = int(index) + 1;
            const int field = m_fields[index];
            if (IsDate(index)) {
                // A NULL date leaves its cell unset. Dates are not measured, because
                // SetColumnWidths derives their width from the format.
                if (const TLastDate& date = Date(row, index); date.Value)
                    sheet.SetDate(sheetRow, column, *date.Value, DateCellFormat(index));
            } else if (m_data.Fields(field).Kind() == FieldKind::Float) {
                if (const QVariant value = m_data.RowValue(row, field); !value.isNull()) {
                    sheet.SetNumber(sheetRow, column, value.toDouble(), kAmountFormat);
                    // Measures the formatted amount, as the cell displays it, not the bare number.
                    Measure(index, FormatFloat(kAmountFormat, value.toDouble()));
                }
            } else {
                const QString text = Shown(row, field);
                sheet.SetCell(sheetRow, column, text);
                Measure(index, text);
            }
        }
    }

    /// Each column as wide as its widest text, the header's included.
    void SetColumnWidths(SpreadsheetSheet& sheet, const QStringList& header) const
    {
        // Call it after the last Fill, which collects the widths; the cap keeps one long text from
        // stretching its column without limit.
        constexpr double kMaxWidth = 100.0;
        for (size_t index = 0; index < m_fields.size(); ++index) {
            // A date is as long as its format, in digits and separators.
            const double dates = IsDate(index) ? TextWidth(QString(DateCellFormat(index).size(), u'0')) : 0.0;
            const double widest = std::max({m_widest[index], TextWidth(header.value(qsizetype(index))), dates});
            sheet.SetColumnWidth(int(index) + 1, std::min(widest, kMaxWidth));
        }
    }

private:
    // The last date met in one column, with its converted value and, once asked for, its text. An
    // empty Value stands for NULL; an empty Text means that it has not been made yet.
    struct TLastDate
    {
        bool Known = false;
        QVariant Stored;
        std::optional<TDateTime> Value;
        std::optional<QString> Text;
    };

    /// As the grid shows it: through the field's display format, so amounts keep their cents;
    /// yes and no in words.
    QString Shown(int row, int field) const { return m_data.RowValue(row, field, true).toString(); }

    bool IsDate(size_t index) const { return m_data.Fields(m_fields[index]).Kind() == FieldKind::DateTime; }
    const QString& DateCellFormat(size_t index) const { return m_withTime[index] ? kDateTimeCellFormat : kDateCellFormat; }

    void Measure(size_t index, const QString& text) { m_widest[index] = std::max(m_widest[index], TextWidth(text)); }

    // Compares the cheap stored value first and converts only when it differs from the row before:
    // stored values A, A, B, A cost three conversions. The returned entry is overwritten by the
    // next different date of the same column, so use it before asking for another row.
    TLastDate& Date(int row, size_t index)
    {
        const int field = m_fields[index];
        TLastDate& last = m_lastDates[index];
        QVariant stored = m_data.RowStoredValue(row, field);
        if (!last.Known || stored != last.Stored) {
            const QVariant value = m_data.RowValue(row, field);
            // Replacing the whole entry also drops the old text, which would otherwise be shown
            // for the new date.
            last = {true, std::move(stored),
                    value.isNull() ? std::nullopt : std::optional(TDateTime::FromQDateTime(value.toDateTime())), std::nullopt};
        }
        return last;
    }

    QString DateText(int row, size_t index)
    {
        TLastDate& date = Date(row, index);
        if (!date.Text)
            date.Text = !date.Value         ? QString()
                        : m_withTime[index] ? DateToStr(*date.Value) + u' ' + TimeToStr(*date.Value)
                                            : DateToStr(*date.Value);
        return *date.Text;
    }

    const DataSet& m_data;
    const std::vector<int>& m_fields;
    std::vector<TLastDate> m_lastDates;
    std::vector<bool> m_withTime;
    std::vector<double> m_widest;
};

std::vector<int> FieldsWithout(const DataSet& data, const QStringList& excludedFields)
{
    std::vector<int> fields;
    for (int field = 0; field < data.FieldCount(); ++field) {
        if (!excludedFields.contains(data.Fields(field).FieldName(), Qt::CaseInsensitive))
            fields.push_back(field);
    }
    return fields;
}

} // namespace

TDataSetExport::TDataSetExport(const DataSet& data, QStringList captions, const QStringList& excludedFields,
                               TExportHeaderKind headerKind, std::vector<int> rows)
    : TDataSetExport(data, std::move(captions), FieldsWithout(data, excludedFields), headerKind, std::move(rows))
{
}

TDataSetExport::TDataSetExport(const DataSet& data, QStringList captions, std::vector<int> fields,
                               TExportHeaderKind headerKind, std::vector<int> rows)
    : m_data(data), m_captions(std::move(captions)), m_fields(std::move(fields)), m_headerKind(headerKind),
      m_rows(std::move(rows))
{
}

QStringList TDataSetExport::Header() const
{
    QStringList texts;
    for (const int field : m_fields) {
        // Captions are looked up by the field's position in the dataset, not by output column:
        // fields {3, 1} take captions 3 and 1. A position beyond the list falls back to the field
        // name.
        const bool caption = m_headerKind == TExportHeaderKind::Captions && field < m_captions.size();
        texts << (caption ? m_captions[field] : m_data.Fields(field).FieldName());
    }
    return texts;
}

QStringList TDataSetExport::RowTexts(int row) const
{
    // Each call builds a new TRowValues and so searches the date columns again; ToCsv shares one
    // object over all rows instead.
    return TRowValues(m_data, m_fields, m_rows).Texts(row);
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
    TRowValues values(m_data, m_fields, m_rows);
    for (const int row : m_rows)
        appendLine(values.Texts(row));
    QSaveFile file(fileName);
    // Each step runs only if the one before succeeded. Without the commit QSaveFile discards what
    // was written, and an existing file keeps its content.
    return file.open(QIODevice::WriteOnly) && file.write(ToCp1252(text)) >= 0 && CommitWhole(file);
}

bool TDataSetExport::ToExcel(const QString& filePath, IDataSetExportProgress* progress) const
{
    if (filePath.isEmpty())
        return false;
    // Runs on every way out from here, exceptions included, so Finish may come without a Start
    // when the workbook cannot be created.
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
        TRowValues values(m_data, m_fields, m_rows);
        bool cancelled = false;
        for (size_t index = 0; index < m_rows.size(); ++index) {
            // Cancelling only ends the loop; the widths are still set and the workbook is still
            // written with the rows done so far.
            if (progress && progress->IsCancelled()) {
                cancelled = true;
                break;
            }
            // Row 1 holds the header, so the first data row is sheet row 2.
            values.Fill(sheet, int(index) + 2, m_rows[index]);
            if (progress && (index + 1) % kProgressStep == 0)
                progress->Advance(kProgressStep);
        }
        values.SetColumnWidths(sheet, header);
        workbook->Write();
        return !cancelled;
    } catch (const EFCreateError&) {
        return false;
    } catch (const ESpreadsheetError&) {
        return false;
    }
}
