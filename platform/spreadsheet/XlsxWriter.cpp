/*
 * Turns sheets held in memory into an .xlsx file through libxlsxwriter. WriteXlsxWorkbook reserves
 * a temporary name, opens a library workbook on it, and passes each sheet to WriteSheet, which
 * hands non-empty cells to WriteCell. One NumberFormats object serves the whole workbook, so
 * sheets share their formats. The order at the end matters: the library must close the workbook
 * before Commit syncs and renames the file, and an exception before that leaves the target as it
 * was.
 */
#include "platform/spreadsheet/XlsxWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <xlsxwriter.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

struct WorkbookDeleter
{
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookDeleter>;

[[noreturn]] void RaiseLibraryError(lxw_error error, const QString& path)
{
    throw ESpreadsheetError(QStringLiteral("Die Arbeitsmappe %1 konnte nicht geschrieben werden: %2")
                                .arg(path, QString::fromUtf8(lxw_strerror(error))));
}

/// A file beside the target for the workbook, removed unless it was renamed into place.
class SiblingFile
{
public:
    // mkostemp needs the six X at the very end of the name and overwrites them in m_name. Staying
    // in the target's folder keeps both names on one file system, which rename requires.
    explicit SiblingFile(const QString& target) : m_name(QFile::encodeName(target + QStringLiteral(".tmp-XXXXXX")))
    {
        const int fd = ::mkostemp(m_name.data(), O_CLOEXEC);
        if (fd < 0)
            throw EFCreateError(QStringLiteral("Cannot create a file beside '%1'").arg(target));
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // mkostemp creates the file with mode 0600, which the rename would carry over to the
        // target. With a umask of 022 this gives 0666 & ~022 = 0644, as for a normally created
        // file.
        const bool ready = ::fchmod(fd, 0666 & ~mask) == 0;
        ::close(fd);
        // A constructor that throws gets no destructor call, so the file is removed here.
        if (!ready) {
            ::unlink(m_name.constData());
            throw EFCreateError(QStringLiteral("Cannot create a file beside '%1'").arg(target));
        }
    }
    ~SiblingFile()
    {
        if (!m_renamed)
            ::unlink(m_name.constData());
    }
    SiblingFile(const SiblingFile&) = delete;
    SiblingFile& operator=(const SiblingFile&) = delete;

    const QByteArray& Name() const { return m_name; }
    /// Syncs what libxlsxwriter wrote and renames it over the target.
    void Commit(const QString& target)
    {
        const int fd = ::open(m_name.constData(), O_RDONLY | O_CLOEXEC);
        // The data must reach the disk before the rename; otherwise a crash could leave the
        // target's name on an incomplete file.
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!synced || ::rename(m_name.constData(), QFile::encodeName(target).constData()) != 0)
            throw EFCreateError(QStringLiteral("Cannot write '%1'").arg(target));
        m_renamed = true;
    }

private:
    QByteArray m_name;
    bool m_renamed = false;
};

/// The workbook's formats by number format code, made once each.
class NumberFormats
{
public:
    explicit NumberFormats(lxw_workbook* workbook) : m_workbook(workbook) {}
    lxw_format* For(const QString& code)
    {
        // A null format makes libxlsxwriter use the cell's default, General.
        if (code.isEmpty())
            return nullptr;
        // A code seen for the first time is inserted with a null pointer. The reference points
        // into the hash, so the assignment below also fills the entry for later cells.
        lxw_format*& format = m_formats[code];
        if (!format) {
            format = workbook_add_format(m_workbook);
            format_set_num_format(format, code.toUtf8().constData());
        }
        return format;
    }

private:
    lxw_workbook* m_workbook;
    QHash<QString, lxw_format*> m_formats;
};

lxw_error WriteCell(lxw_worksheet* worksheet, const SpreadsheetSheet& sheet, int row, int column, NumberFormats& formats)
{
    // Sheets count from 1, libxlsxwriter from 0: row 1, column 1 becomes 0, 0, the cell A1.
    const auto r = lxw_row_t(row - 1);
    const auto c = lxw_col_t(column - 1);
    // Text goes out as a string whatever it looks like, so "007" keeps its zeros and "=A1" does
    // not become a formula.
    if (sheet.CellKind(row, column) == TSpreadsheetCellKind::Text)
        return worksheet_write_string(worksheet, r, c, sheet.Cell(row, column).toUtf8().constData(), nullptr);
    // A date is its day number, the same count from 30 December 1899 as the 1900 date system's.
    return worksheet_write_number(worksheet, r, c, sheet.CellNumber(row, column),
                                  formats.For(sheet.CellFormat(row, column)));
}

void WriteSheet(lxw_workbook* workbook, const SpreadsheetSheet& sheet, const QString& path, NumberFormats& formats)
{
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, sheet.name.toUtf8().constData());
    if (!worksheet)
        throw ESpreadsheetError(QStringLiteral("Das Tabellenblatt \"%1\" kann nicht angelegt werden.").arg(sheet.name));
    for (int column = 1; column <= sheet.LastColumn(); ++column) {
        // A width of 0 or less leaves the column at the library's default.
        if (const double width = sheet.ColumnWidth(column); width > 0) {
            const auto c = lxw_col_t(column - 1);
            if (const lxw_error error = worksheet_set_column(worksheet, c, c, width, nullptr); error != LXW_NO_ERROR)
                RaiseLibraryError(error, path);
        }
    }
    for (int row = 1; row <= sheet.LastRow(); ++row) {
        for (int column = 1; column <= sheet.LastColumn(); ++column) {
            if (sheet.Cell(row, column).isEmpty())
                continue;
            const lxw_error error = WriteCell(worksheet, sheet, row, column, formats);
            // One refused cell ends the whole export, for example a text longer than the 32,767
            // characters the library accepts.
            if (error != LXW_NO_ERROR)
                RaiseLibraryError(error, path);
        }
    }
}

} // namespace

bool IsValidXlsxSheetName(const QString& name)
{
    // The check needs a workbook, never written: it is only freed.
    const WorkbookPtr workbook(workbook_new(nullptr));
    return workbook && workbook_validate_sheet_name(workbook.get(), name.toUtf8().constData()) == LXW_NO_ERROR;
}

void WriteXlsxWorkbook(const QString& path, const std::vector<SpreadsheetSheet>& sheets)
{
    const QFileInfo target(path);
    // A rename would replace a file its owner made read-only.
    if (target.exists() && !target.isWritable())
        throw EFCreateError(QStringLiteral("Cannot write '%1'").arg(path));
    SiblingFile file(path);
    // Kept as a plain pointer because workbook_close frees the workbook itself; a WorkbookPtr
    // would free it a second time. Only the catch block below, which ends before the close, frees
    // it by hand.
    lxw_workbook* workbook = workbook_new(file.Name().constData());
    if (!workbook)
        throw EFCreateError(QStringLiteral("Cannot write '%1'").arg(path));
    try {
        NumberFormats formats(workbook);
        for (const SpreadsheetSheet& sheet : sheets)
            WriteSheet(workbook, sheet, path, formats);
    } catch (...) {
        lxw_workbook_free(workbook);
        throw;
    }
    // Closing writes the file and frees the workbook.
    const lxw_error error = workbook_close(workbook);
    // These two errors concern files, not content, so they are raised like the other file
    // failures; the rest become ESpreadsheetError.
    if (error == LXW_ERROR_CREATING_XLSX_FILE || error == LXW_ERROR_CREATING_TMPFILE)
        throw EFCreateError(QStringLiteral("Cannot write '%1'").arg(path));
    if (error != LXW_NO_ERROR)
        RaiseLibraryError(error, path);
    file.Commit(path);
}
