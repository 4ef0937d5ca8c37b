#pragma once
// Writes files and folders to a CD, DVD or Blu-ray disc through platform/burn: chooses a
// drive with a usable medium, asks for a disc when there is none, puts the paths into
// the image of a new session (an appendable disc's last session is taken over) on its
// own thread, reports progress as a percentage and a status text, and goes on to further
// discs when the data does not fit on one. Hooks and the per-path results reach the
// caller on the main thread. The disc gets ISO 9660 with Rock Ridge and Joliet.

#include "framework/ThreadPool.h"
#include "platform/rtl/Exception.h"

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class QTimer;
namespace OpticalDisc {
class IDiscImage;
}

/// A failure of the burning libraries, with their message and a Windows error code.
class EQevDiscBurnerIMAPIException : public Exception
{
public:
    explicit EQevDiscBurnerIMAPIException(const QString& message, int errorCode = 10000)
        : Exception(message), m_errorCode(errorCode)
    {
    }
    QString ClassName() const override { return QStringLiteral("EQevDiscBurnerIMAPIException"); }
    int ErrorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

/// A failure that concerns one path.
class EQevCommonDiscBurnerImageExeption : public EQevDiscBurnerIMAPIException
{
public:
    EQevCommonDiscBurnerImageExeption(const QString& message, QString path, int errorCode)
        : EQevDiscBurnerIMAPIException(message, errorCode), m_path(std::move(path))
    {
    }
    QString ClassName() const override { return QStringLiteral("EQevCommonDiscBurnerImageExeption"); }
    QString Path() const { return m_path; }

private:
    QString m_path;
};

VELMO_DECLARE_EXCEPTION(EQevDiscBurnerBurnException, Exception)

class IDiscBurner
{
public:
    virtual ~IDiscBurner() = default;
    virtual void Reset() = 0;
    virtual void AddPath(const QString& path) = 0;
    virtual void AddPaths(const QStringList& paths) = 0;
    virtual void Burn() = 0;
    /// 0..100.
    virtual int GetProgress() const = 0;
    /// 0 no drive, 1 no usable medium, 2 a medium that takes another session, 3 ready.
    virtual int GetMediaState() = 0;
    virtual qint64 GetFreeSpace() const = 0;
};

class TQevBurnerThread;

/// Options: keep each path's folders below the target folder.
constexpr int BurnPreserveDirStructure = 0x1;
/// With the structure: the root's part of the path as a folder (no drives here).
constexpr int BurnIncludeDrive = 0x2;

class TQevDiscBurner : public QObject, public IDiscBurner
{
    Q_OBJECT

public:
    /// Silent: no "no burner" and "too large" messages. Raises EQevDiscBurnerIMAPIException
    /// when the libraries cannot start.
    explicit TQevDiscBurner(bool silent);
    ~TQevDiscBurner() override;

    void Reset() override;
    void AddPath(const QString& path) override;
    void AddPaths(const QStringList& paths) override;
    /// Starts (or continues) burning; returns at once while the thread works.
    void Burn() override;
    int GetProgress() const override { return m_progress; }
    int GetMediaState() override;
    qint64 GetFreeSpace() const override { return m_freeSpace; }

    /// Chooses the drive and its medium, asking for a disc when none is usable, and opens
    /// the image of the next session. Raises EQevDiscBurnerIMAPIException.
    void Prepare();
    void Cancel();
    QString StatusText() const;
    bool Cancelled() const { return m_cancelled; }
    /// Finished, cancelled or failed: the thread's work is over.
    bool Finished() const { return m_finished; }
    bool Busy() const { return m_busy; }
    int LastErrorCode() const { return m_lastErrorCode; }
    QString LastErrorText() const { return m_lastErrorText; }
    QString MediaMessage() const { return m_mediaMessage; }
    qint64 Capacity() const { return m_capacity; }
    int DiscsFinished() const { return m_discsFinished; }
    /// The chosen drive's address.
    QString CurrentRecorder() const { return m_currentRecorder; }

    QString TargetFolder() const { return m_targetFolder; }
    void SetTargetFolder(const QString& value) { m_targetFolder = value; }
    QString VolumeLabel() const { return m_volumeLabel; }
    void SetVolumeLabel(const QString& value) { m_volumeLabel = value; }
    int Options() const { return m_options; }
    void SetOptions(int value) { m_options = value; }
    bool CloseMedium() const { return m_closeMedium; }
    void SetCloseMedium(bool value) { m_closeMedium = value; }
    qint64 TotalDataSize() const { return m_totalDataSize; }
    void SetTotalDataSize(qint64 value) { m_totalDataSize = value; }
    QString Title() const { return m_title; }
    void SetTitle(const QString& value) { m_title = value; }

    /// The lines of the insert-disc question ("%u disc(s) finished of ...", the medium's
    /// message, the request).
    QStringList InsertDiscLines() const;
    /// Some drive holds a medium that can take the next session.
    bool SomeRecorderReady();

    std::function<void()> OnBeforeDialog;
    std::function<void()> OnAfterDialog;
    std::function<void()> OnCancelled;
    std::function<void()> OnFinished;
    std::function<void()> OnDiscFinished;
    std::function<void()> OnStarting;
    std::function<void()> OnAddingFiles;
    std::function<void()> OnWriting;
    /// Each path's result: 0, 183 (a second file of a name), or an error code.
    std::function<void(const QString& path, int errorCode)> OnPathResult;
    /// The end of a failed job: its code and text.
    std::function<void(int errorCode, const QString& errorText)> OnError;

    /// How the user is asked for a disc; true for OK. The default shows TInsertDiscForm.
    using TInsertDiscPrompt = std::function<bool(TQevDiscBurner& burner)>;
    static TInsertDiscPrompt SetInsertDiscPrompt(TInsertDiscPrompt prompt);

private:
    friend class TQevBurnerThread;
    int MediaStateOf(const QString& address, QString& message);
    /// Chooses the current drive and gives its state; "no burner" is shown once when asked.
    int MediaState(bool announceNoBurner);
    /// Asks for discs until one is usable; false when the user cancelled.
    bool AskForDisc();
    /// The thread's next disc (main thread): ask, prepare; false when the job ends.
    bool NextDisc();
    void Report(int errorCode, const QString& errorText);
    void Fire(const std::function<void()>& hook);
    void ShowMessage(const QString& text, bool warning);

    bool m_silent;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_busy{false};
    bool m_noBurnerShown = false;
    bool m_needBlankDisc = false;
    QStringList m_recorders;
    QString m_currentRecorder;
    QString m_targetFolder;
    QString m_volumeLabel;
    int m_options = 0;
    bool m_closeMedium = false;
    qint64 m_capacity = 0;
    qint64 m_freeSpace = 0;
    qint64 m_totalDataSize = 0;
    std::atomic<int> m_discsFinished{0};
    QString m_mediaMessage;
    int m_lastErrorCode = 0;
    QString m_lastErrorText;
    QString m_title;
    std::atomic<int> m_progress{0};
    mutable std::mutex m_statusMutex;
    QString m_statusText;
    QStringList m_paths;
    std::unique_ptr<OpticalDisc::IDiscImage> m_image;
    std::shared_ptr<TQevBurnerThread> m_thread;
};

/// Asks for a writable disc; closes itself with OK as soon as a drive holds one (checked
/// every 2 s), so that the caller checks the media again.
class TInsertDiscForm : public QDialog
{
    Q_OBJECT

public:
    TInsertDiscForm(TQevDiscBurner& burner, QWidget* parent = nullptr);
    QLabel* Label() const { return m_label; }
    /// The interval of the media check in milliseconds.
    void SetCheckInterval(int milliseconds);

private:
    TQevDiscBurner& m_burner;
    QLabel* m_label;
    QTimer* m_timer;
};
