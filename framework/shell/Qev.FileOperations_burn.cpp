// The burn kind of the file-operation engine: the list goes to the disc burner, whose
// progress the engine polls every 500 ms while events run.

#include "framework/Qev.PathUtils.h"
#include "framework/shell/Qev.DiscBurner.h"
#include "framework/shell/Qev.FileOperations_p.h"
#include "platform/mainthread/MainThread.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/ErrorCodes.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

using namespace FileOperations;
using Flag = TFileOperationFlag;

namespace {

// In milliseconds. Progress, status text and the cancel button are looked at once per interval, so
// a cancel can take about half a second to reach the burner.
constexpr int PollInterval = 500;

void ShowError(TFileOperationRun& run, const QString& text)
{
    // Prompt also writes the text to the log, and with fofNoErrors it shows no dialog.
    run.Prompt(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

/// Events and main-thread calls run while the burner works.
void PollWait()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(PollInterval);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        // Sleeps only when no main-thread call was waiting, so a burst of calls is worked off
        // without delay and an idle wait does not spin.
        if (!CheckSynchronize())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ConnectResults(TFileOperationRun& run, TQevDiscBurner& burner, QStringList& burned)
{
    // Both handlers hold references to run and burned, so these must outlive the burner; in
    // RunBurn the burner is the local object and they belong to the caller.
    burner.OnPathResult = [&run, &burned](const QString& path, int code) {
        if (run.Log())
            run.Log()->LogBurnedFile(nullptr, path, code);
        if (code == ERROR_SUCCESS) {
            burned << path;
            run.Properties.IncAffectedFiles();
            return;
        }
        // A failed path is counted and mapped here, while run.Result is left as it is; OnError is
        // the handler that sets it.
        run.Properties.IncFailedFiles();
        run.AddError(path, code);
    };
    burner.OnError = [&run](int code, const QString& text) {
        run.Result = code;
        // Written directly here, because ShowError would log a longer text with the destination in
        // it.
        if (run.Log() && run.Has(Flag::fofNoErrors)) {
            run.WriteLog(QStringLiteral("Error: ") + text);
            return;
        }
        ShowError(run, Fmt("Error while burning file \"%s\" to disk", {run.Destination}) + QStringLiteral("\r\n")
                           + (text.isEmpty() ? SysErrorMessage(code) : text));
    };
}

/// Chooses drive and medium; false when the run ends here.
bool PrepareBurner(TFileOperationRun& run, TQevDiscBurner& burner)
{
    try {
        burner.Prepare();
    } catch (const EQevDiscBurnerIMAPIException& error) {
        // The cause is shown, and its code is the result: it was no cancel.
        ShowError(run, error.Message());
        run.Result = error.ErrorCode();
        return false;
    }
    if (burner.Cancelled()) {
        run.Cancel();
        return false;
    }
    // Only a smaller medium is refused: with 700 free and a TotalSize of 700 the run goes on.
    if (burner.GetFreeSpace() < run.TotalSize) {
        ShowError(run, Res("The selected files and directories are too large. Cannot burn files or directories which "
                           "are larger than the inserted media."));
        run.Result = ERROR_END_OF_MEDIA;
        return false;
    }
    return true;
}

void FollowBurning(TFileOperationRun& run, TQevDiscBurner& burner)
{
    while (!burner.Finished()) {
        PollWait();
        if (run.Progress) {
            run.Progress->SetPosition(burner.GetProgress());
            run.Progress->SetTextLine1(burner.StatusText());
            // After a cancel the loop still waits for Finished, because RunBurn destroys the
            // burner soon after this function returns.
            if (run.Progress->IsCancelled() && !burner.Cancelled()) {
                burner.Cancel();
                run.Cancel();
            }
        }
    }
    // Takes over a cancel that did not come through the progress dialog, for instance in a run
    // that has none.
    if (burner.Cancelled())
        run.Cancel();
}

} // namespace

void FileOperations::RunBurn(TFileOperationRun& run, const TQevFileOperationPathList& sources, QStringList& burned)
{
    std::unique_ptr<TQevDiscBurner> burner;
    try {
        burner = std::make_unique<TQevDiscBurner>(run.Has(Flag::fofSilent));
    } catch (const EQevDiscBurnerIMAPIException& error) {
        ShowError(run, Res("Error while initializing burn component (libburn): ") + QStringLiteral("\r\n") + error.Message());
        run.Result = ERROR_INVALID_FUNCTION;
        return;
    }
    burner->SetTargetFolder(RemoveDriveFromPath(run.Destination));
    burner->SetTotalDataSize(run.TotalSize);
    if (!PrepareBurner(run, *burner))
        return;
    int options = 0;
    if (run.Has(Flag::fofPreserveDirStructure))
        options |= BurnPreserveDirStructure;
    if (run.Has(Flag::fofIncludeDriveInDestPath))
        options |= BurnIncludeDrive;
    burner->SetOptions(options);
    burner->SetTitle(Application().Title());
    // Connected before AddPaths and Burn, so that no result reported by either is missed.
    ConnectResults(run, *burner, burned);
    burner->AddPaths(sources.Strings());
    // The dialog appears only after drive and medium are settled, and a cancel seen right away
    // ends the run before Burn is called.
    if (run.Progress)
        run.Progress->Execute(run.Parent);
    if (run.Progress && run.Progress->IsCancelled()) {
        run.Cancel();
        return;
    }
    burner->Burn();
    FollowBurning(run, *burner);
    if (run.Progress)
        run.Progress->Close();
}
