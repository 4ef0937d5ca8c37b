/*
 * Burns a queue of disk paths onto one or more optical discs, with a worker thread doing the slow
 * part. Prepare picks a drive on the main thread and opens an image; Burn then starts the thread,
 * which takes that image, fills it from m_paths and writes it. A path leaves m_paths once it has a
 * result, so what remains after a disc is the work for the next one, and NextDisc runs Prepare
 * again for it. The thread works directly on the burner's fields: progress and flags are atomic,
 * the status text has a mutex, and hooks and dialogs go through Synchronize.
 */
#include "framework/shell/Qev.DiscBurner.h"

#include "framework/Qev.FileUtils.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/shell/Qev.Enumerators.FileSystem.h"
#include "platform/burn/OpticalDisc.h"
#include "platform/mainthread/MainThread.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

using OpticalDisc::TMediumStatus;
using OpticalDisc::TWriteStatus;

namespace {

// Unit of the size estimates and length of the trial read in FileReadability.
constexpr qint64 BlockSize = 2048;
/// Volume descriptors and path tables, which the estimate of the image does not count.
constexpr qint64 ImageReserve = 256 * 1024;

/// The writable media in libburn's profile numbers, and the pseudo drive.
const QSet<int> WritableProfiles{0x08, 0x09, 0x0a, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x1a, 0x1b,
                                 0x2a, 0x2b, 0x41, 0x42, 0x43, 0x51, 0x52, OpticalDisc::PseudoDriveProfile};

// One prompt for the whole process, shared by the burners and created on first use. It is returned
// by reference so that SetInsertDiscPrompt can replace it in place.
TQevDiscBurner::TInsertDiscPrompt& InsertDiscPrompt()
{
    static TQevDiscBurner::TInsertDiscPrompt prompt = [](TQevDiscBurner& burner) {
        TInsertDiscForm form(burner, QApplication::activeWindow());
        return form.exec() == QDialog::Accepted;
    };
    return prompt;
}

QString Res(const char* text)
{
    return LoadResString(text);
}

QString TooLargeText()
{
    return Res("The selected files and directories are too large. Cannot burn files or directories which are "
               "larger than the inserted media.");
}

// Rounds the content up to whole blocks and adds one block for the file's own entry. A file of 1
// byte counts 4096, one of 2049 bytes 6144, and an empty one still 2048.
qint64 EstimateOf(qint64 fileSize)
{
    return (fileSize + BlockSize - 1) / BlockSize * BlockSize + BlockSize;
}

/// 0; 2 when the file is missing, 3 when its folder is missing too; 5 when it cannot be
/// opened or read.
int FileReadability(const QString& path)
{
    if (!QFileInfo::exists(path))
        return TDirectory::Exists(ExtractFileDir(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ERROR_ACCESS_DENIED;
    // Opening alone does not prove that the data can be read, so one block is tried. An empty file
    // reads 0 bytes and passes; only a negative result is a failure.
    char block[BlockSize];
    return file.read(block, BlockSize) < 0 ? int(ERROR_ACCESS_DENIED) : int(ERROR_SUCCESS);
}

} // namespace

/// An item of the image: a file or a folder of the disk with its options.
class TMediaItem
{
public:
    TMediaItem(QString path, int options) : m_path(std::move(path)), m_options(options) {}
    virtual ~TMediaItem() = default;
    QString Path() const { return m_path; }
    /// 0 when the item can be burned, else its code.
    virtual int Check() const = 0;
    /// The estimated bytes it takes in the image.
    virtual qint64 Size() const = 0;
    /// Adds it below the image folder; AddedItem is told of each file and folder.
    virtual void AddToFileSystem(OpticalDisc::IDiscImage& image, const QString& folder,
                                 const std::function<void()>& addedItem) const = 0;

protected:
    QString m_path;
    int m_options;
};

class TQevBurnerImageFileItem final : public TMediaItem
{
public:
    using TMediaItem::TMediaItem;
    int Check() const override { return FileReadability(m_path); }
    qint64 Size() const override { return EstimateOf(QFileInfo(m_path).size()); }
    // The item keeps its own name below the given folder. With an empty folder string the image
    // path becomes "/name", which is the root of the disc.
    void AddToFileSystem(OpticalDisc::IDiscImage& image, const QString& folder,
                         const std::function<void()>& addedItem) const override
    {
        image.Add(folder + u'/' + ExtractFileName(m_path), m_path);
        addedItem();
    }
};

class TQevBurnerImageDirectoryItem final : public TMediaItem
{
public:
    using TMediaItem::TMediaItem;
    int Check() const override
    {
        if (!TDirectory::Exists(m_path))
            return ERROR_PATH_NOT_FOUND;
        // Only the result 2 refuses the folder; other results let it through.
        return CheckFolderContents(m_path) == 2 ? int(ERROR_ACCESS_DENIED) : int(ERROR_SUCCESS);
    }
    qint64 Size() const override { return BlockSize + SizeBelow(m_path); }
    void AddToFileSystem(OpticalDisc::IDiscImage& image, const QString& folder,
                         const std::function<void()>& addedItem) const override
    {
        AddFolder(image, folder + u'/' + ExtractFileName(m_path), m_path, addedItem);
    }

private:
    // Sums the tree recursively, with one block for each folder. A folder holding a 1-byte file
    // and an empty subfolder gives 4096 + 2048 here, and Size adds 2048 for the folder itself,
    // 8192 in all.
    static qint64 SizeBelow(const QString& folder)
    {
        qint64 size = 0;
        TFileSystemEnumerator entries(folder, {});
        while (entries.Next())
            size += entries.IsFolder() ? BlockSize + SizeBelow(entries.GetFullPath()) : EstimateOf(entries.GetPlainSize());
        return size;
    }
    static void AddFolder(OpticalDisc::IDiscImage& image, const QString& imagePath, const QString& diskPath,
                          const std::function<void()>& addedItem)
    {
        // The folder goes in before its entries, so an empty folder reaches the disc too and
        // children find their parent already present.
        image.Add(imagePath, diskPath);
        TFileSystemEnumerator entries(diskPath, {});
        while (entries.Next()) {
            const QString child = imagePath + u'/' + entries.GetObjectName();
            if (entries.IsFolder()) {
                AddFolder(image, child, entries.GetFullPath(), addedItem);
            } else {
                image.Add(child, entries.GetFullPath());
                // Called after each file rather than once per path, so that the percentage also
                // moves while a large folder is being added.
                addedItem();
            }
        }
    }
};

/// Puts the paths into the image of each disc and writes it; alone on the image while
/// it works.
class TQevBurnerThread final : public TQevThread
{
public:
    explicit TQevBurnerThread(TQevDiscBurner& burner) : m_burner(burner) {}

protected:
    void Execute() override
    {
        while (!Terminated()) {
            // False means that the end was already reported, by OnCancelled or by Report, so
            // OnFinished is not fired a second time here.
            if (!BurnOneDisc())
                break;
            if (m_burner.m_paths.isEmpty()) {
                m_burner.Fire(m_burner.OnFinished);
                break;
            }
            m_burner.Fire(m_burner.OnDiscFinished);
            bool goOn = false;
            // NextDisc may show dialogs and therefore runs on the main thread. Meanwhile this
            // thread waits for goOn, so it does not touch the paths or the image while Prepare
            // replaces them.
            Synchronize([&] { goOn = m_burner.NextDisc(); });
            if (!goOn)
                break;
        }
        // Each way out of the loop passes here. A cancelled disc relies on it, as its branch fires
        // the hook but leaves m_finished unset.
        m_burner.m_busy = false;
        m_burner.m_finished = true;
    }

private:
    void SetStatus(int percent, const QString& text)
    {
        m_burner.m_progress = std::clamp(percent, 0, 100);
        // The percentage is atomic, but the text is a QString that StatusText copies from another
        // thread, so the assignment needs the lock.
        std::lock_guard lock(m_burner.m_statusMutex);
        m_burner.m_statusText = text;
    }

    QString ProgressText(int percent) const { return Format(Res("Progress: %d %%"), {percent}); }

    static int CountItems(const QStringList& paths)
    {
        int count = 0;
        for (const QString& path : paths)
            count += TDirectory::Exists(path) ? 1 + TDirectory::GetFileCount(path, true) : 1;
        return count;
    }

    // Without BurnPreserveDirStructure the paths land side by side in the target folder. With it
    // the parent's folders are inserted between; when nothing is left of the parent, no separator
    // is appended.
    QString ImageFolderOf(const QString& targetFolder, const QString& path) const
    {
        QString folder = targetFolder;
        if (m_burner.m_options & BurnPreserveDirStructure) {
            const QString parent = ExtractFileDir(path);
            const QString below = m_burner.m_options & BurnIncludeDrive ? PathToSubPath(parent) : RemoveDriveFromPath(parent);
            if (!below.isEmpty())
                folder += u'/' + ExcludeTrailingPathDelimiter(below);
        }
        return folder;
    }

    // Removing the path is what moves the loop in AddItems forward: a result given without it
    // would make the loop meet the same path again. It is removed before the hook runs, so the
    // hook already finds it gone.
    void ReportPath(const QString& path, int code)
    {
        m_burner.m_paths.removeOne(path);
        if (m_burner.OnPathResult)
            Synchronize([&] { m_burner.OnPathResult(path, code); });
    }

    /// Fills the image with what fits; false when the pass failed or nothing fits.
    bool AddItems(OpticalDisc::IDiscImage& image)
    {
        // Normalises the target: "Data//Photos/" becomes "/Data/Photos", and an empty one stays
        // empty. Later code appends '/' and a name, so there must be no trailing slash.
        const QStringList components = m_burner.m_targetFolder.split(u'/', Qt::SkipEmptyParts);
        const QString target = components.isEmpty() ? QString() : u'/' + components.join(u'/');
        image.MakeFolder(target);
        const int itemCount = std::max(1, CountItems(m_burner.m_paths));
        int added = 0;
        // Adding takes the first 30 percent of a disc's progress: 5 of 10 items give 50 * 0.3 =
        // 15. OnWriteProgress continues from 30.
        const auto addedItem = [&] {
            ++added;
            const int percent = int(std::lround(added * 100.0 / itemCount * 0.3));
            SetStatus(percent, ProgressText(percent));
        };
        qint64 estimate = ImageReserve;
        // Names already on this disc in lower case, since "Read.txt" and "READ.TXT" count as the
        // same. The set is new for each disc and takes a name only after the item was added, so a
        // failed path does not block a later one of that name.
        QSet<QString> names;
        int failedTries = 0;
        bool addedAny = false;
        // A cancel ends the loop between two paths and still returns true; BurnOneDisc checks the
        // flag afterwards and reports it.
        while (!m_burner.m_paths.isEmpty() && !m_burner.m_cancelled) {
            const QString path = m_burner.m_paths.first();
            std::unique_ptr<TMediaItem> item;
            if (QFileInfo(path).isDir())
                item = std::make_unique<TQevBurnerImageDirectoryItem>(path, m_burner.m_options);
            else
                item = std::make_unique<TQevBurnerImageFileItem>(path, m_burner.m_options);
            if (const int code = item->Check(); code != ERROR_SUCCESS) {
                ReportPath(path, code);
                continue;
            }
            const bool keepStructure = m_burner.m_options & BurnPreserveDirStructure;
            const QString name = ExtractFileName(path).toLower();
            // With the folder structure kept, equal names may come from different folders and so
            // are not compared.
            if (!keepStructure && names.contains(name)) {
                ReportPath(path, ERROR_ALREADY_EXISTS);
                continue;
            }
            const qint64 size = item->Size();
            // A path that does not fit moves to the end so that smaller ones get a chance; the
            // pass stops once all remaining paths missed in a row. With A, B, C and room only for
            // C: A and B miss and move back, C fits and resets the count, then A misses (1 < 2)
            // and B ends the pass (2 < 2 is false). A single path that is too large ends it at
            // once. An exact fit is accepted.
            if (estimate + size > m_burner.m_freeSpace) {
                if (m_burner.m_paths.size() > 1 && ++failedTries < m_burner.m_paths.size()) {
                    m_burner.m_paths.move(0, m_burner.m_paths.size() - 1);
                    continue;
                }
                return FullImage(addedAny);
            }
            failedTries = 0;
            try {
                const QString folder = ImageFolderOf(target, path);
                image.MakeFolder(folder);
                // An exception here costs only this path: it gets its code and the loop goes on
                // with the next.
                item->AddToFileSystem(image, folder, addedItem);
            } catch (const Exception& error) {
                ReportPath(path, ERROR_ACCESS_DENIED);
                continue;
            }
            estimate += size;
            names.insert(name);
            addedAny = true;
            ReportPath(path, ERROR_SUCCESS);
        }
        return true;
    }

    /// Nothing more fits: burn what is in the image, or fail when it is empty.
    bool FullImage(bool addedAny)
    {
        const QString text = TooLargeText() + QStringLiteral("\r\n")
            + (addedAny ? Res("Proceeding with files and directories of maximum possible size.")
                        : Res("Burning of disc aborted."));
        // Silent mode suppresses only the message; the failure below is reported either way.
        Synchronize([&] { m_burner.ShowMessage(text, true); });
        if (!addedAny)
            Fail(ERROR_END_OF_MEDIA, text);
        // True lets the disc be written with what it has. The paths that did not fit are still in
        // m_paths, which makes Execute ask for another disc.
        return addedAny;
    }

    // Report calls the hooks directly, without Synchronize, so it has to be brought to the main
    // thread here.
    void Fail(int code, const QString& text)
    {
        Synchronize([&] { m_burner.Report(code, text); });
    }

    void OnWriteProgress(const TWriteStatus& status)
    {
        using P = TWriteStatus::TPhase;
        // Maps the written share to 30..100: with StartSector 1000, Sectors 2000 and Sector 2000,
        // half is done and the result is 50 * 0.7 + 30 = 65. Without a sector count the division
        // is avoided and 0 is shown.
        const int percent = status.Sectors > 0
            ? int(std::lround(double(status.Sector - status.StartSector) * 100 / double(status.Sectors) * 0.7 + 30))
            : 0;
        switch (status.Phase) {
        case P::Preparing: SetStatus(percent, Res("Validating current media...")); break;
        case P::Starting: SetStatus(percent, Res("Initializing hardware...")); break;
        case P::Writing: SetStatus(percent, ProgressText(percent)); break;
        case P::Closing: SetStatus(percent, Res("Writing Lead-Out...")); break;
        // Formatting moves the percentage but leaves the previous text standing.
        case P::Formatting: m_burner.m_progress = std::clamp(percent, 0, 100); break;
        case P::Idle: SetStatus(100, Res("Burning completed")); break;
        }
    }

    /// One disc: add, write; false when the job ends here.
    bool BurnOneDisc()
    {
        m_burner.m_busy = true;
        m_burner.Fire(m_burner.OnStarting);
        // The thread takes over the image, leaving m_image null. Early returns thus release it,
        // and Prepare can store a new one for the next disc.
        std::unique_ptr<OpticalDisc::IDiscImage> image = std::move(m_burner.m_image);
        try {
            if (m_burner.m_paths.isEmpty())
                throw EQevDiscBurnerBurnException(QStringLiteral("No paths to burn"));
            if (!image)
                throw EQevDiscBurnerIMAPIException(QString());
            m_burner.Fire(m_burner.OnAddingFiles);
            if (!AddItems(*image))
                return false;
        } catch (const Exception& error) {
            // Failures before writing, including the two throws above, share this one code; a
            // failed write below keeps the code that Write returned.
            Fail(ERROR_BURNER_UNEXPECTED, error.Message());
            return false;
        }
        // Last exit before anything goes to the disc.
        if (m_burner.m_cancelled) {
            m_burner.Fire(m_burner.OnCancelled);
            return false;
        }
        m_burner.Fire(m_burner.OnWriting);
        // An empty label leaves the image's own volume name untouched.
        if (!m_burner.m_volumeLabel.isEmpty())
            image->SetVolumeId(m_burner.m_volumeLabel);
        QString error;
        const int code = image->Write(m_burner.m_closeMedium, [this](const TWriteStatus& status) { OnWriteProgress(status); },
                                      m_burner.m_cancelled, error);
        // Released before the outcome is reported, and so also before NextDisc ejects this disc
        // and opens another image.
        image.reset();
        // The flag outranks the code: a write that was aborted by a cancel may return some other
        // error, and that must not reach OnError.
        if (code == ERROR_CANCELLED || m_burner.m_cancelled) {
            m_burner.Fire(m_burner.OnCancelled);
            return false;
        }
        if (code != ERROR_SUCCESS) {
            Fail(code, error);
            return false;
        }
        SetStatus(100, Res("Burning completed"));
        ++m_burner.m_discsFinished;
        return true;
    }

    TQevDiscBurner& m_burner;
};

// TQevDiscBurner

TQevDiscBurner::TQevDiscBurner(bool silent) : m_silent(silent)
{
    // Library errors are turned into the burner's own exception type, so callers have one type to
    // catch.
    try {
        m_recorders = OpticalDisc::Drives().Addresses();
    } catch (const EOpticalDiscError& error) {
        throw EQevDiscBurnerIMAPIException(error.Message());
    }
    m_title = Application().Title();
    Reset();
}

TQevDiscBurner::~TQevDiscBurner()
{
    if (m_thread && m_thread->Started() && !m_thread->Finished()) {
        // The flag is set before the drives are aborted, so that the interrupted write counts as
        // cancelled and no next disc is asked for. The wait is needed because the thread holds a
        // reference to this object.
        Cancel();
        if (m_busy)
            OpticalDisc::AbortDrives();
        m_thread->WaitFor();
    }
}

// Clears the job but keeps the settings: target folder, volume label, options and CloseMedium
// survive, and so does m_noBurnerShown. Dropping the image makes the next Burn call Prepare again.
void TQevDiscBurner::Reset()
{
    m_cancelled = false;
    m_finished = false;
    m_busy = false;
    m_needBlankDisc = false;
    m_capacity = 0;
    m_freeSpace = 0;
    m_totalDataSize = 0;
    m_discsFinished = 0;
    m_progress = 0;
    m_lastErrorCode = 0;
    m_lastErrorText.clear();
    m_paths.clear();
    m_image.reset();
    std::lock_guard lock(m_statusMutex);
    m_statusText.clear();
}

// Nothing is checked here; missing, unreadable and duplicate paths get their result only when
// AddItems reaches them.
void TQevDiscBurner::AddPath(const QString& path)
{
    m_paths << path;
}

void TQevDiscBurner::AddPaths(const QStringList& paths)
{
    m_paths << paths;
}

int TQevDiscBurner::MediaStateOf(const QString& address, QString& message)
{
    // Preset for the early returns: no drive at this address, no medium, or an unsuitable one.
    message = Res("No media inserted or media not supported.");
    std::unique_ptr<OpticalDisc::IOpticalDrive> drive = OpticalDisc::Drives().Drive(address);
    if (!drive)
        return 1;
    OpticalDisc::TMedium medium;
    try {
        medium = drive->Medium();
    } catch (const EOpticalDiscError& error) {
        throw EQevDiscBurnerIMAPIException(error.Message());
    }
    if (medium.Status == TMediumStatus::NoMedium || medium.Status == TMediumStatus::Unsuitable)
        return 1;
    // Tested before the fill state, so a read-only disc is called not writable instead of
    // finalized.
    if (!WritableProfiles.contains(medium.Profile)) {
        message = Res("The media is not writable");
        return 1;
    }
    // A full rewritable disc is refused as well, with its own text; it is not erased here.
    if (medium.Status == TMediumStatus::Full) {
        message = medium.Erasable ? Res("The media is not empty.") : Res("The media is already finalized.");
        return 1;
    }
    if (medium.Status == TMediumStatus::Appendable) {
        message = Res("The media is not empty.");
        return 2;
    }
    message = Res("The media is ready");
    return 3;
}

int TQevDiscBurner::GetMediaState()
{
    return MediaState(true);
}

int TQevDiscBurner::MediaState(bool announceNoBurner)
{
    try {
        // The list is read anew on each call, so a drive connected while the prompt is open is
        // found.
        m_recorders = OpticalDisc::Drives().Addresses();
    } catch (const EOpticalDiscError& error) {
        throw EQevDiscBurnerIMAPIException(error.Message());
    }
    if (m_recorders.isEmpty()) {
        if (announceNoBurner && !m_noBurnerShown) {
            ShowMessage(Res("Fatal error. No burner device found on your system."), false);
            m_noBurnerShown = true;
        }
        m_currentRecorder.clear();
        return 0;
    }
    // The first drive with a blank disc, else the first that takes a session, else the first.
    int best = -1;
    QString bestMessage;
    for (const QString& address : std::as_const(m_recorders)) {
        QString message;
        const int state = MediaStateOf(address, message);
        // States 1, 2, 3 choose the third drive and states 1, 2 the second. When a blank disc is
        // required, 1, 2 stays with the first, because an appendable medium is then no gain.
        const bool better = best < 0 || (state == 3 && best != 3) || (state == 2 && best < 2 && !m_needBlankDisc);
        if (better) {
            best = state;
            bestMessage = message;
            m_currentRecorder = address;
        }
        if (state == 3)
            break;
    }
    m_mediaMessage = bestMessage;
    return best;
}

// Also renews m_currentRecorder and m_mediaMessage as a side effect; Prepare relies on the drive
// chosen by the last call. State 2 is enough for the first disc but not for further ones.
bool TQevDiscBurner::SomeRecorderReady()
{
    const int state = GetMediaState();
    return state == 3 || (state == 2 && !m_needBlankDisc);
}

QStringList TQevDiscBurner::InsertDiscLines() const
{
    QStringList lines;
    // The capacity is that of the last prepared medium, so the line is absent until one is known.
    // A total of 10 GB on discs of 4 GB gives 10 / 4 + 1 = 3.
    if (m_totalDataSize > 0 && m_capacity > 0)
        lines << Format(Res("%u disc(s) finished of %u estimated disc(s)."),
                        {int(m_discsFinished), int(m_totalDataSize / m_capacity + 1)});
    if (!m_mediaMessage.isEmpty())
        lines << m_mediaMessage;
    lines << Res("Please insert a writeable disc to continue or press \"Cancel\" to abort...");
    return lines;
}

bool TQevDiscBurner::AskForDisc()
{
    // An OK from the prompt is not taken as proof: the drives are checked again and the question
    // returns if none is ready. Having no drive at all ends the loop like a cancel.
    while (!SomeRecorderReady()) {
        if (m_recorders.isEmpty())
            return false;
        Fire(OnBeforeDialog);
        const bool ok = InsertDiscPrompt()(*this);
        Fire(OnAfterDialog);
        if (!ok)
            return false;
    }
    return true;
}

void TQevDiscBurner::Prepare()
{
    // The caller shows the exception's text: the message is not shown twice.
    if (MediaState(false) == 0)
        throw EQevDiscBurnerIMAPIException(Res("Fatal error. No burner device found on your system."));
    // A refused disc is no exception. Callers must test m_cancelled after Prepare returns, as
    // m_image is then not opened.
    if (!AskForDisc()) {
        m_cancelled = true;
        return;
    }
    std::unique_ptr<OpticalDisc::IOpticalDrive> drive = OpticalDisc::Drives().Drive(m_currentRecorder);
    try {
        const OpticalDisc::TMedium medium = drive->Medium();
        m_image = drive->OpenImage();
        // A label set by the caller wins; a blank one takes over the medium's name, so an added
        // session keeps it. The result stays in m_volumeLabel for later discs too.
        if (m_volumeLabel.trimmed().isEmpty())
            m_volumeLabel = medium.VolumeId.trimmed();
        m_capacity = medium.FreeBytes + medium.UsedBytes;
        // The limit that AddItems compares its estimate with.
        m_freeSpace = medium.FreeBytes;
    } catch (const EOpticalDiscError& error) {
        throw EQevDiscBurnerIMAPIException(error.Message(), ERROR_READ_FAULT);
    }
}

bool TQevDiscBurner::NextDisc()
{
    if (std::unique_ptr<OpticalDisc::IOpticalDrive> drive = OpticalDisc::Drives().Drive(m_currentRecorder))
        drive->Eject();
    // Set before Prepare, since the disc just written may still be appendable and would otherwise
    // be accepted again.
    m_needBlankDisc = true;
    try {
        Prepare();
    } catch (const EQevDiscBurnerIMAPIException& error) {
        Report(error.ErrorCode(), error.Message());
        return false;
    }
    if (m_cancelled) {
        Fire(OnCancelled);
        return false;
    }
    return true;
}

void TQevDiscBurner::Burn()
{
    // The drives are queried only when the list from an earlier check is empty; GetMediaState then
    // also shows the message.
    if (m_recorders.isEmpty() && GetMediaState() == 0) {
        Fire(OnFinished);
        m_finished = true;
        return;
    }
    // An image is already there when the caller ran Prepare itself, for example to read the free
    // space first.
    if (!m_image) {
        try {
            Prepare();
        } catch (const EQevDiscBurnerIMAPIException& error) {
            Report(error.ErrorCode(), error.Message());
            return;
        }
        if (m_cancelled) {
            Fire(OnFinished);
            m_finished = true;
            return;
        }
    }
    m_finished = false;
    // Set before the thread starts, so Busy is true as soon as Burn returns.
    m_busy = true;
    if (!m_thread) {
        m_thread = std::make_shared<TQevBurnerThread>(*this);
        m_thread->Start();
    }
}

// Only raises the flag and does not wait. The thread notices it between two paths, before writing
// and once Write returns.
void TQevDiscBurner::Cancel()
{
    m_cancelled = true;
}

QString TQevDiscBurner::StatusText() const
{
    std::lock_guard lock(m_statusMutex);
    return m_statusText;
}

void TQevDiscBurner::Report(int errorCode, const QString& errorText)
{
    // Stored before the hooks run, so they can read LastErrorCode and LastErrorText; Finished
    // turns true only after them.
    m_lastErrorCode = errorCode;
    m_lastErrorText = errorText;
    if (OnError)
        OnError(errorCode, errorText);
    if (OnFinished)
        OnFinished();
    m_finished = true;
}

// Used from the worker and from the main thread alike; a hook that is not set is skipped.
void TQevDiscBurner::Fire(const std::function<void()>& hook)
{
    if (hook)
        Synchronize(hook);
}

void TQevDiscBurner::ShowMessage(const QString& text, bool warning)
{
    if (m_silent)
        return;
    TDialog::ShowMessage(text, warning ? TMsgDlgType::mtWarning : TMsgDlgType::mtError, {TMsgDlgBtn::mbOK},
                         TMsgDlgBtn::mbOK);
}

// Gives back the previous prompt, so a caller can restore it later.
TQevDiscBurner::TInsertDiscPrompt TQevDiscBurner::SetInsertDiscPrompt(TInsertDiscPrompt prompt)
{
    return std::exchange(InsertDiscPrompt(), std::move(prompt));
}

// TInsertDiscForm

TInsertDiscForm::TInsertDiscForm(TQevDiscBurner& burner, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint)
    , m_burner(burner)
    , m_label(new QLabel(this))
    , m_timer(new QTimer(this))
{
    setWindowTitle(burner.Title());
    const QStringList lines = burner.InsertDiscLines();
    m_label->setText(lines.join(u'\n'));
    m_label->setAlignment(Qt::AlignCenter);
    // The window fits the widest line, with at least 100 pixels for the text and a margin of 10 on
    // both sides.
    int widest = 100;
    for (const QString& line : lines)
        widest = std::max(widest, m_label->fontMetrics().horizontalAdvance(line));
    const int width = widest + 20;
    setFixedSize(width, 120);
    // Height grows by 15 for each further line: three lines take 60 and end at 80, just above the
    // button at 90.
    m_label->setGeometry(10, 20, width - 20, 30 + 15 * (int(lines.size()) - 1));
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setGeometry((width - 90) / 2, 90, 90, cancel->sizeHint().height());
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Accepting ends exec in the default prompt with true, after which AskForDisc repeats the
    // check. The text is set once and does not follow media changes while the form is open.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_burner.SomeRecorderReady())
            accept();
    });
    m_timer->start(2000);
}

void TInsertDiscForm::SetCheckInterval(int milliseconds)
{
    m_timer->setInterval(milliseconds);
}
