/*
 * Reads, grows and writes optical discs and "stdio:" image files through libburn, libisofs and
 * libisoburn. A drive object holds just an address and grabs the drive anew for each operation,
 * while an opened image takes over its grab and keeps the drive until it is destroyed. Writing
 * turns the image tree into a prepared disc, checks that it fits, starts the drive and polls it
 * until it is idle. One recursive lock guards the libraries and the shared settings, and is held
 * for a whole write. Library messages gather in a queue that is drained into error texts or
 * dropped.
 */
#include "platform/burn/OpticalDisc.h"

#include "platform/rtl/ErrorCodes.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

// libburn's header puts its C declarations into a namespace "burn" for C++, but
// libisoburn's declares the same structs at global scope. Its documentation mode leaves
// the namespace out, so both headers name one set of types.
#include <cstdint>
#define DOXYGEN
extern "C" {
#include <libburn/libburn.h>
}
#undef DOXYGEN
namespace burn {
using ::burn_disc_status;
}
#include <libisofs/libisofs.h>
#include <libisoburn/libisoburn.h>

namespace OpticalDisc {
namespace {

// Turns sector counts into bytes: 1000 sectors are 2,048,000 bytes.
constexpr qint64 BlockSize = 2048;
constexpr int VolumeIdLength = 32;
const QString PseudoPrefix = QStringLiteral("stdio:");

/// The libraries are used by one thread at a time.
std::recursive_mutex g_lock;
// Set after the libraries have started and not reset here; Messages and AbortDrives do nothing
// before that.
bool g_initialized = false;
QStringList g_pseudoDrives;
// Zero or less means no limit.
qint64 g_capacityLimit = 0;
bool g_scanRealDrives = true;
// Not owned; null selects the libburn drives.
IOpticalDrives* g_installed = nullptr;

// Empties the library's queue, so each message is handed out once. The caller holds the lock.
QString Messages()
{
    QStringList lines;
    if (!g_initialized)
        return {};
    int code = 0;
    int osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN] = {};
    char severity[80] = {};
    while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &osErrno, severity) > 0)
        lines << QString::fromLocal8Bit(text);
    return lines.join(u'\n');
}

// A failed start throws before the flag is set, so the next call tries again. The caller holds the
// lock.
void Initialize()
{
    if (g_initialized)
        return;
    char message[1024] = {};
    if (isoburn_initialize(message, 0) <= 0)
        throw EOpticalDiscError(QStringLiteral("libisoburn: ") + QString::fromLocal8Bit(message));
    // Queued for our texts, never printed on standard error.
    burn_msgs_set_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"), const_cast<char*>("velmo: "));
    iso_set_msgs_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"), const_cast<char*>("velmo: "));
    g_initialized = true;
}

// Builds the exception without throwing it, because Write needs just its text. Draining the queue
// here ties the messages to this failure and keeps them out of the next one.
EOpticalDiscError Failure(const QString& what)
{
    const QString messages = Messages();
    return EOpticalDiscError(messages.isEmpty() ? what : what + QStringLiteral("\r\n") + messages);
}

bool IsPseudo(const QString& address)
{
    return address.startsWith(PseudoPrefix);
}

/// A drive held for the lifetime of the object.
class TGrab
{
public:
    // Does not throw: a drive that cannot be acquired shows as a null Drive(), which callers check
    // before use.
    explicit TGrab(const QString& address)
    {
        QByteArray adr = address.toLocal8Bit();
        if (isoburn_drive_aquire(&m_infos, adr.data(), 0) <= 0) {
            m_infos = nullptr;
            return;
        }
        m_drive = m_infos[0].drive;
    }
    ~TGrab()
    {
        // The drive is released before the info array it was taken from is freed. After a failed
        // grab both pointers are null and nothing happens.
        if (m_drive)
            isoburn_drive_release(m_drive, m_eject ? 1 : 0);
        if (m_infos)
            burn_drive_info_free(m_infos);
    }
    // A copy would release the same drive twice.
    TGrab(const TGrab&) = delete;
    TGrab& operator=(const TGrab&) = delete;
    burn_drive* Drive() const { return m_drive; }
    void EjectOnRelease() { m_eject = true; }

private:
    burn_drive_info* m_infos = nullptr;
    burn_drive* m_drive = nullptr;
    bool m_eject = false;
};

TMediumStatus StatusOf(burn_disc_status status)
{
    switch (status) {
    case BURN_DISC_BLANK: return TMediumStatus::Blank;
    case BURN_DISC_APPENDABLE: return TMediumStatus::Appendable;
    case BURN_DISC_FULL: return TMediumStatus::Full;
    case BURN_DISC_UNSUITABLE: return TMediumStatus::Unsuitable;
    // States without a case of their own count as no medium.
    default: return TMediumStatus::NoMedium;
    }
}

// The next writable address marks the end of the earlier sessions: an address of 5000 gives
// 10,240,000 bytes. Other media, and a query that fails, give 0.
qint64 UsedBytes(burn_drive* drive, TMediumStatus status)
{
    int lba = 0;
    int nwa = 0;
    if (status != TMediumStatus::Appendable && status != TMediumStatus::Full)
        return 0;
    return isoburn_disc_track_lba_nwa(drive, nullptr, 0, &lba, &nwa) > 0 ? qint64(nwa) * BlockSize : 0;
}

QString LastVolumeId(burn_drive* drive)
{
    int lba = 0;
    int blocks = 0;
    // Room for the 32 characters of the id and a terminating zero.
    char info[VolumeIdLength + 2] = {};
    // The first call finds where the last session starts, the second reads the volume id from the
    // ISO header there. If either fails the id is empty.
    if (isoburn_disc_get_msc1(drive, &lba) <= 0 || isoburn_read_iso_head(drive, lba, &blocks, info, 1) <= 0)
        return {};
    return QString::fromLatin1(info).trimmed();
}

/// The free bytes, within a pseudo drive's capacity limit.
qint64 FreeBytes(burn_drive* drive, const QString& address, qint64 used, burn_write_opts* options)
{
    qint64 free = isoburn_disc_available_space(drive, options);
    // With a limit of 1,000,000 and 300,000 used, at most 700,000 remain. Usage beyond the limit
    // gives 0, not a negative size.
    if (IsPseudo(address) && g_capacityLimit > 0)
        free = std::min(free, std::max<qint64>(0, g_capacityLimit - used));
    return free;
}

TWriteStatus::TPhase PhaseOf(burn_drive_status status)
{
    using P = TWriteStatus::TPhase;
    switch (status) {
    case BURN_DRIVE_SPAWNING:
    case BURN_DRIVE_GRABBING: return P::Preparing;
    case BURN_DRIVE_WRITING_LEADIN:
    case BURN_DRIVE_WRITING_PREGAP: return P::Starting;
    case BURN_DRIVE_WRITING: return P::Writing;
    case BURN_DRIVE_WRITING_LEADOUT:
    case BURN_DRIVE_CLOSING_TRACK:
    case BURN_DRIVE_CLOSING_SESSION: return P::Closing;
    case BURN_DRIVE_FORMATTING: return P::Formatting;
    case BURN_DRIVE_IDLE: return P::Idle;
    // Remaining busy states, such as erasing, are shown as formatting.
    default: return P::Formatting;
    }
}

// Empty parts are skipped, so "/a//b/" gives "a" and "b", and "/" gives an empty list, for which
// MakeFolder does nothing.
QStringList ComponentsOf(const QString& imagePath)
{
    return imagePath.split(u'/', Qt::SkipEmptyParts);
}

// Owns one reference to the image tree and the grab of the drive it was read from.
class TBurnImage final : public IDiscImage
{
public:
    TBurnImage(std::unique_ptr<TGrab> grab, IsoImage* image, QString address)
        : m_grab(std::move(grab)), m_image(image), m_address(std::move(address))
    {
    }
    ~TBurnImage() override
    {
        std::lock_guard lock(g_lock);
        // The tree goes first, since a session that was read in still refers to data on the drive.
        iso_image_unref(m_image);
        // Released here rather than by the member's own destructor, which would run after the lock
        // is gone.
        m_grab.reset();
    }

    // Walks down from the root, entering folders that exist and adding those that do not. For
    // "/a/b" with "a" present it enters "a" and adds "b". A file in the way raises the error.
    void MakeFolder(const QString& imagePath) override
    {
        std::lock_guard lock(g_lock);
        IsoDir* folder = iso_image_get_root(m_image);
        for (const QString& name : ComponentsOf(imagePath)) {
            IsoNode* node = nullptr;
            const QByteArray bytes = name.toUtf8();
            if (iso_dir_get_node(folder, bytes.constData(), &node) == 1) {
                if (iso_node_get_type(node) != LIBISO_DIR)
                    throw EOpticalDiscError(QStringLiteral("Not a folder on the disc: ") + name);
                folder = reinterpret_cast<IsoDir*>(node);
                continue;
            }
            IsoDir* made = nullptr;
            if (const int code = iso_tree_add_new_dir(folder, bytes.constData(), &made); code < 0)
                throw Failure(QString::fromLocal8Bit(iso_error_to_msg(code)));
            folder = made;
        }
    }

    bool Contains(const QString& imagePath) override
    {
        std::lock_guard lock(g_lock);
        IsoNode* node = nullptr;
        // Only 1 means found; a missing node and an error both give false.
        return iso_tree_path_to_node(m_image, imagePath.toUtf8().constData(), &node) == 1;
    }

    void Add(const QString& imagePath, const QString& diskPath) override
    {
        std::lock_guard lock(g_lock);
        // "/docs/a.txt" splits into "/docs" and "a.txt"; "/a.txt" and "a.txt" both go into the
        // root.
        const int slash = imagePath.lastIndexOf(u'/');
        const QString folderPath = slash <= 0 ? QStringLiteral("/") : imagePath.left(slash);
        const QByteArray name = imagePath.mid(slash + 1).toUtf8();
        IsoNode* parent = nullptr;
        // The parent is not made here, so MakeFolder has to come first.
        if (iso_tree_path_to_node(m_image, folderPath.toUtf8().constData(), &parent) != 1
            || iso_node_get_type(parent) != LIBISO_DIR)
            throw EOpticalDiscError(QStringLiteral("No folder on the disc: ") + folderPath);
        IsoDir* folder = reinterpret_cast<IsoDir*>(parent);
        IsoNode* old = nullptr;
        const bool isFolder = QFileInfo(diskPath).isDir();
        if (iso_dir_get_node(folder, name.constData(), &old) == 1) {
            // An existing folder stays with its contents, so adding it again loses nothing. In
            // other cases the old node must go first, because a name can occur once in a folder.
            if (isFolder && iso_node_get_type(old) == LIBISO_DIR)
                return;
            // A newer file of an earlier session's name replaces it.
            iso_node_remove_tree(old, nullptr);
        }
        // A folder is added empty; its contents need their own calls. A file's node refers to the
        // disk path and its data is read during Write, so the file must stay in place until then.
        const int code = isFolder
            ? iso_tree_add_new_dir(folder, name.constData(), nullptr)
            : iso_tree_add_new_node(m_image, folder, name.constData(), QFileInfo(diskPath).absoluteFilePath().toLocal8Bit().constData(),
                                    nullptr);
        if (code < 0)
            throw Failure(QString::fromLocal8Bit(iso_error_to_msg(code)));
    }

    QString VolumeId() const override
    {
        std::lock_guard lock(g_lock);
        const char* id = iso_image_get_volume_id(m_image);
        return id ? QString::fromLatin1(id).trimmed() : QString();
    }

    void SetVolumeId(const QString& volumeId) override
    {
        std::lock_guard lock(g_lock);
        iso_image_set_volume_id(m_image, volumeId.left(VolumeIdLength).toLatin1().constData());
    }

    // Holds the lock until the drive is done, so other threads' calls that need it wait. Progress
    // runs on this thread under the lock, which is recursive, so the callback may call back into
    // this code.
    int Write(bool closeMedium, const std::function<void(const TWriteStatus&)>& progress,
              const std::atomic<bool>& cancelled, QString& error) override
    {
        std::lock_guard lock(g_lock);
        burn_drive* drive = m_grab->Drive();
        isoburn_imgen_opts* imageOptions = nullptr;
        isoburn_igopt_new(&imageOptions, 0);
        // Level 3 allows files of 4 GiB and more.
        isoburn_igopt_set_level(imageOptions, 3);
        isoburn_igopt_set_extensions(imageOptions, isoburn_igopt_rockridge | isoburn_igopt_joliet);
        burn_disc* disc = nullptr;
        // The tree is not passed in: libisoburn attached it to the drive when OpenImage read it.
        const int prepared = isoburn_prepare_disc(drive, &disc, imageOptions);
        isoburn_igopt_destroy(&imageOptions, 0);
        if (prepared <= 0) {
            error = Failure(QStringLiteral("The image cannot be made.")).Message();
            return ERROR_BURNER_UNEXPECTED;
        }
        burn_write_opts* options = burn_write_opts_new(drive);
        burn_write_opts_set_perform_opc(options, 0);
        // Overwritable media and image files keep their sessions through libisoburn's
        // emulation; libburn's own multi-session is for CD, DVD-R and BD-R.
        burn_write_opts_set_multi(options, closeMedium || isoburn_needs_emulation(drive) > 0 ? 0 : 1);
        // Lets a capable drive pause when data arrives too slowly instead of spoiling the disc.
        burn_write_opts_set_underrun_proof(options, 1);
        // WriteDisc returns only when the drive is idle or was never started, so options and disc
        // can be freed after it.
        const int result = WriteDisc(drive, disc, options, progress, cancelled, error);
        burn_write_opts_free(options);
        burn_disc_free(disc);
        return result;
    }

private:
    int WriteDisc(burn_drive* drive, burn_disc* disc, burn_write_opts* options,
                  const std::function<void(const TWriteStatus&)>& progress, const std::atomic<bool>& cancelled,
                  QString& error)
    {
        // For exits before writing starts: the prepared image generation has to be called off, or
        // it would stay pending on the drive.
        const auto giveUp = [&](int code, const QString& text) {
            isoburn_cancel_prepared_write(drive, nullptr, 0);
            error = text;
            return code;
        };
        const qint64 size = qint64(burn_disc_get_sectors(disc)) * BlockSize;
        // A session exactly as large as the free space still passes. The limit of a pseudo drive
        // is applied here as well.
        if (size > FreeBytes(drive, m_address, UsedBytes(drive, StatusOf(isoburn_disc_get_status(drive))), options))
            return giveUp(ERROR_END_OF_MEDIA, SysErrorMessage(ERROR_END_OF_MEDIA));
        char reasons[BURN_REASONS_LEN] = {};
        if (burn_write_opts_auto_write_type(options, disc, reasons, 0) == BURN_WRITE_NONE)
            return giveUp(ERROR_BURNER_UNEXPECTED, QString::fromLocal8Bit(reasons));
        // Returns while the drive is still working; the loop below follows it.
        isoburn_disc_write(options, disc);
        bool cancelSent = false;
        burn_progress state {};
        burn_drive_status status = BURN_DRIVE_SPAWNING;
        while ((status = burn_drive_get_status(drive, &state)) != BURN_DRIVE_IDLE) {
            if (progress)
                progress({PhaseOf(status), state.start_sector, state.sectors, state.sector});
            // The cancel is sent once, and polling goes on until the drive is idle, because it
            // still uses the disc and options while stopping.
            if (cancelled && !cancelSent) {
                burn_drive_cancel(drive);
                cancelSent = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Checked before the write result, so a cancelled write is not reported as a write fault.
        // The error text stays untouched.
        if (cancelSent)
            return ERROR_CANCELLED;
        if (isoburn_drive_wrote_well(drive) <= 0) {
            error = Failure(QStringLiteral("Writing the disc failed.")).Message();
            return ERROR_WRITE_FAULT;
        }
        // On overwritable media this makes the new session the one found when the disc is next
        // read, so it runs only after a good write.
        isoburn_activate_session(drive);
        // Reports the full sector count as the position, so a display ends at 100 % even if the
        // last poll lagged behind.
        if (progress)
            progress({TWriteStatus::TPhase::Idle, state.start_sector, state.sectors, state.sectors});
        return ERROR_SUCCESS;
    }

    std::unique_ptr<TGrab> m_grab;
    IsoImage* m_image;
    // Needed to tell whether the capacity limit applies.
    QString m_address;
};

class TBurnDrive final : public IOpticalDrive
{
public:
    explicit TBurnDrive(QString address) : m_address(std::move(address)) {}

    QString Address() const override { return m_address; }

    TMedium Medium() override
    {
        std::lock_guard lock(g_lock);
        Initialize();
        TGrab grab(m_address);
        TMedium medium;
        // The untouched defaults report no medium and zero sizes.
        if (!grab.Drive())
            return medium;
        burn_drive* drive = grab.Drive();
        medium.Status = StatusOf(isoburn_disc_get_status(drive));
        char name[80] = {};
        burn_disc_get_profile(drive, &medium.Profile, name);
        medium.Erasable = isoburn_disc_erasable(drive) > 0;
        medium.UsedBytes = UsedBytes(drive, medium.Status);
        medium.FreeBytes = FreeBytes(drive, m_address, medium.UsedBytes, nullptr);
        if (medium.Status == TMediumStatus::Appendable || medium.Status == TMediumStatus::Full)
            medium.VolumeId = LastVolumeId(drive);
        // Drops what the queries queued, so that it does not turn up in a later error text.
        Messages();
        return medium;
    }

    std::unique_ptr<IDiscImage> OpenImage() override
    {
        std::lock_guard lock(g_lock);
        Initialize();
        auto grab = std::make_unique<TGrab>(m_address);
        if (!grab->Drive())
            throw Failure(QStringLiteral("The drive cannot be opened: ") + m_address);
        isoburn_read_opts* readOptions = nullptr;
        isoburn_ropt_new(&readOptions, 0);
        isoburn_ropt_set_extensions(readOptions, isoburn_ropt_noiso1999);
        IsoImage* image = nullptr;
        // A blank medium gives an empty tree, an appendable one the tree of its last session.
        const int read = isoburn_read_image(grab->Drive(), readOptions, &image);
        isoburn_ropt_destroy(&readOptions, 0);
        if (read <= 0 || !image)
            throw Failure(QStringLiteral("The last session of the disc cannot be read."));
        // The grab moves into the image, so the drive stays held after this call; on the error
        // paths above it is released instead.
        return std::make_unique<TBurnImage>(std::move(grab), image, m_address);
    }

    void Eject() override
    {
        // Returns before taking the lock, so it does not wait for a running write.
        if (IsPseudo(m_address))
            return;
        std::lock_guard lock(g_lock);
        Initialize();
        TGrab grab(m_address);
        // The tray opens when the grab is destroyed at the end of this method, still under the
        // lock. If the grab failed, nothing happens.
        grab.EjectOnRelease();
    }

private:
    QString m_address;
};

class TBurnDrives final : public IOpticalDrives
{
public:
    QStringList Addresses() override
    {
        std::lock_guard lock(g_lock);
        QStringList addresses;
        // With scanning off the libraries are not even started here.
        if (g_scanRealDrives) {
            Initialize();
            burn_drive_info* infos = nullptr;
            unsigned int count = 0;
            if (burn_drive_scan(&infos, &count) > 0) {
                for (unsigned int index = 0; index < count; ++index) {
                    char address[BURN_DRIVE_ADR_LEN] = {};
                    if (burn_drive_get_adr(&infos[index], address) > 0)
                        addresses << QString::fromLocal8Bit(address);
                }
                burn_drive_info_free(infos);
            }
            Messages();
        }
        return addresses + g_pseudoDrives;
    }

    std::unique_ptr<IOpticalDrive> Drive(const QString& address) override
    {
        // Addresses other than the empty one are accepted unchecked; whether the drive can be used
        // shows when it is grabbed.
        return address.isEmpty() ? nullptr : std::make_unique<TBurnDrive>(address);
    }
};

} // namespace

IOpticalDrives& Drives()
{
    static TBurnDrives libburn;
    std::lock_guard lock(g_lock);
    return g_installed ? *g_installed : libburn;
}

// The caller keeps ownership and must keep the drives alive while installed. Passing the returned
// pointer back restores the former state, null included.
IOpticalDrives* SetDrives(IOpticalDrives* drives)
{
    std::lock_guard lock(g_lock);
    return std::exchange(g_installed, drives);
}

// The limit holds for every "stdio:" address, listed or not.
void SetPseudoDrives(const QStringList& addresses, qint64 capacityLimit)
{
    std::lock_guard lock(g_lock);
    g_pseudoDrives = addresses;
    g_capacityLimit = capacityLimit;
}

void SetScanRealDrives(bool value)
{
    std::lock_guard lock(g_lock);
    g_scanRealDrives = value;
}

QString TakeMessages()
{
    std::lock_guard lock(g_lock);
    return Messages();
}

void AbortDrives()
{
    // Not under the lock: a writing thread holds it.
    if (g_initialized)
        burn_abort(4400, burn_abort_pacifier, const_cast<char*>("velmo: "));
}

} // namespace OpticalDisc
