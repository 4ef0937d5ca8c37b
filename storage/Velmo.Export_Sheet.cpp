#include "storage/Velmo.Export.h"

#include "framework/Qev.GlobalOptions.h"
#include "platform/rtl/ErrorCodes.h"

#include <cerrno>
#include <cstdio>
#include <utility>

namespace {

ISheetTextClipboard*& InstalledSheetTextClipboard()
{
    static ISheetTextClipboard* clipboard = nullptr;
    return clipboard;
}

} // namespace

ISheetTextClipboard* SetSheetTextClipboard(ISheetTextClipboard* clipboard)
{
    return std::exchange(InstalledSheetTextClipboard(), clipboard);
}

int PutAccompanyingSheetText(const QString& text)
{
    // A program without a user interface ends right after the run, and its clipboard with it.
    if (ISheetTextClipboard* clipboard = InstalledSheetTextClipboard(); clipboard && TQevGlobalOptions::IsGuiAllowed()) {
        clipboard->SetText(text);
        return ERROR_SUCCESS;
    }
    // The last line ends as the sheet's others do.
    const QByteArray bytes = text.toUtf8() + "\r\n";
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) || std::fflush(stdout) != 0)
        return errno != 0 ? WinErrorFromErrno(errno) : ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}
