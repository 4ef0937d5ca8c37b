#pragma once
// Optical discs through libisoburn, libisofs and libburn, the only place that calls them:
// the drives (libburn's scan plus pseudo drives "stdio:<file>", whose disc is an ISO image
// in that file), a drive's medium, the image of a new session (growing: an appendable
// disc's last session is read in and the new files join it), and writing with progress
// and cancel. Discs get ISO 9660 level 3 with Rock Ridge and Joliet. The libraries'
// messages never reach standard error; they are kept for the error texts. libburn's own
// signal handling stays off: the crash reporter owns the fatal signals.
// Drives and media are interfaces so that tests can stand in for a drive.

#include "platform/rtl/Exception.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

VELMO_DECLARE_EXCEPTION(EOpticalDiscError, Exception)

namespace OpticalDisc {

enum class TMediumStatus { NoMedium, Unsuitable, Blank, Appendable, Full };

/// libburn's profile number of a pseudo drive.
constexpr int PseudoDriveProfile = 0xffff;

struct TMedium
{
    TMediumStatus Status = TMediumStatus::NoMedium;
    int Profile = 0;
    bool Erasable = false;
    /// Bytes a new session can take.
    qint64 FreeBytes = 0;
    /// Bytes the earlier sessions take.
    qint64 UsedBytes = 0;
    /// The volume id of the last session; "" on a blank disc.
    QString VolumeId;
};

/// What a writing drive reports.
struct TWriteStatus
{
    enum class TPhase { Preparing, Starting, Writing, Closing, Formatting, Idle };
    TPhase Phase = TPhase::Preparing;
    qint64 StartSector = 0;
    qint64 Sectors = 0;
    qint64 Sector = 0;
};

/// The tree of a session being put together. Paths are "/"-separated below the root.
class IDiscImage
{
public:
    virtual ~IDiscImage() = default;
    /// Makes the folder and its missing parents; raises EOpticalDiscError.
    virtual void MakeFolder(const QString& imagePath) = 0;
    virtual bool Contains(const QString& imagePath) = 0;
    /// Adds a file (or an empty folder) of the disk under ImagePath, whose folder exists;
    /// raises EOpticalDiscError.
    virtual void Add(const QString& imagePath, const QString& diskPath) = 0;
    virtual QString VolumeId() const = 0;
    /// Cut to 32 characters.
    virtual void SetVolumeId(const QString& volumeId) = 0;
    /// Writes the session. Progress is told while the drive works; Cancelled is polled and
    /// stops the drive once. Returns 0, 1223 when cancelled, 1100 when the image does not
    /// fit (nothing written), or another code with Error.
    virtual int Write(bool closeMedium, const std::function<void(const TWriteStatus&)>& progress,
                      const std::atomic<bool>& cancelled, QString& error) = 0;
};

class IOpticalDrive
{
public:
    virtual ~IOpticalDrive() = default;
    /// libburn's persistent address; the drive's unique id.
    virtual QString Address() const = 0;
    virtual TMedium Medium() = 0;
    /// The image of the next session; raises EOpticalDiscError when the drive or the last
    /// session cannot be read.
    virtual std::unique_ptr<IDiscImage> OpenImage() = 0;
    /// Opens the tray; nothing for a pseudo drive.
    virtual void Eject() = 0;
};

class IOpticalDrives
{
public:
    virtual ~IOpticalDrives() = default;
    /// The addresses of the drives the user may read and write, pseudo drives after them.
    virtual QStringList Addresses() = 0;
    /// Null when there is no such drive.
    virtual std::unique_ptr<IOpticalDrive> Drive(const QString& address) = 0;
};

/// The drives in force: libburn's unless others were installed.
IOpticalDrives& Drives();
/// Installs drives (null: libburn's again) and returns the ones it replaces.
IOpticalDrives* SetDrives(IOpticalDrives* drives);

/// libburn's drives: the pseudo drives ("stdio:<file>") listed after the scanned ones, each
/// holding at most CapacityLimit bytes when positive. Scanning real drives can be switched
/// off (tests).
void SetPseudoDrives(const QStringList& addresses, qint64 capacityLimit = 0);
void SetScanRealDrives(bool value);

/// The libraries' messages since the last call, one a line.
QString TakeMessages();
/// Stops every drive at work (the program ends while one writes).
void AbortDrives();

} // namespace OpticalDisc
