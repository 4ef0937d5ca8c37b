#pragma once
// Progress reporting for long operations: the interface they report through, and the bar
// and the dialog of our own that stand behind it. Main thread only.

#include <QDBusMessage>
#include <QDateTime>
#include <QProgressBar>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

/// What a long operation reports its progress to. Implementers are owned elsewhere and are
/// never freed through this interface.
class IQevProgressControl
{
public:
    virtual ~IQevProgressControl() = default;
    virtual int GetMax() const = 0;
    virtual void SetMax(int value) = 0;
    virtual void SetCaption(const QString& value) = 0;
    virtual void StepIt() = 0;
    /// Steps by pDelta; implementers with text lines show the non-empty texts.
    virtual void StepIt(int pDelta, const QString& pNewTextLine1, const QString& pNewTextLine2) = 0;
    virtual void StepBy(int pDelta) = 0;
    virtual void Show() = 0;
    virtual void Close() = 0;
    virtual bool IsCancelled() const = 0;
};

/// Progress of work that runs without a window (no GUI application): it counts, shows
/// nothing and is never cancelled.
class TNoGuiProgress final : public IQevProgressControl
{
public:
    int GetMax() const override { return m_max; }
    void SetMax(int value) override { m_max = value; }
    void SetCaption(const QString&) override {}
    void StepIt() override { StepBy(1); }
    void StepIt(int pDelta, const QString&, const QString&) override { StepBy(pDelta); }
    void StepBy(int pDelta) override { m_position += pDelta; }
    void Show() override {}
    void Close() override {}
    bool IsCancelled() const override { return false; }
    int Position() const { return m_position; }

private:
    int m_max = 100;
    int m_position = 0;
};

/// The launcher's progress display ("com.canonical.Unity.LauncherEntry", understood by
/// Plasma, Dash to Dock and others): one signal per change; nothing without a session bus.
class TTaskbarProgress
{
public:
    TTaskbarProgress() = delete;
    /// Progress is 0..1; Visible false takes the display away.
    static void Publish(double progress, bool visible);
    /// The signal Publish sends.
    static QDBusMessage Message(double progress, bool visible);
};

/// A progress bar that also shows its progress on the program's launcher entry.
/// Marquee is Qt's busy bar (range 0..0).
class TQevProgressBar : public QProgressBar, public IQevProgressControl
{
    Q_OBJECT
    Q_PROPERTY(bool MarqueeActive READ MarqueeActive WRITE SetMarqueeActive)
    Q_PROPERTY(bool Marquee READ Marquee WRITE SetMarquee)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool ShowInTaskbar READ ShowInTaskbar WRITE SetShowInTaskbar)
    Q_PROPERTY(int Step READ Step WRITE SetStep)

public:
    explicit TQevProgressBar(QWidget* parent = nullptr);
    ~TQevProgressBar() override;

    bool MarqueeActive() const { return m_marqueeActive; }
    void SetMarqueeActive(bool value);
    bool Marquee() const { return m_marquee; }
    void SetMarquee(bool value);
    QString Caption() const { return toolTip(); }
    bool ShowInTaskbar() const { return m_showInTaskbar; }
    void SetShowInTaskbar(bool value);
    int Step() const { return m_step; }
    void SetStep(int value) { m_step = value; }

    /// Raises EInvalidOperation for a maximum below the minimum.
    void SetMax(int value) override;
    int GetMax() const override;
    void SetCaption(const QString& value) override { setToolTip(value); }
    void StepIt() override { StepBy(m_step); }
    void StepIt(int pDelta, const QString& pNewTextLine1, const QString& pNewTextLine2) override;
    void StepBy(int pDelta) override;
    void Show() override;
    void Close() override;
    bool IsCancelled() const override { return false; }

    /// Sends the bar's state to the launcher when it changed.
    void RefreshTaskbar();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_marqueeActive = false;
    bool m_marquee = false;
    bool m_showInTaskbar = false;
    int m_step = 1;
    int m_maximumBeforeMarquee = 100;
    std::optional<std::pair<double, bool>> m_published;
};

/// The shell's animations; there is no animation here, the value is kept.
enum class TCommonAVI {
    aviNone, aviFindFolder, aviFindFile, aviFindComputer, aviCopyFiles, aviCopyFile,
    aviRecycleFile, aviEmptyRecycle, aviDeleteFile
};

class TWinProgressWindow;

/// A progress dialog of three text lines (elided in the middle), a bar, a time estimate
/// and a cancel button, shown without blocking while other windows are disabled. Raises
/// Exception from the constructor when the owner is not a widget.
class TWinProgressDialog : public QObject, public IQevProgressControl
{
    Q_OBJECT
    Q_PROPERTY(bool Modal READ Modal WRITE SetModal)
    Q_PROPERTY(bool AutoCalcFooter READ AutoCalcFooter WRITE SetAutoCalcFooter)
    Q_PROPERTY(int Max READ GetMax WRITE SetMax)
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString TextLine1 READ TextLine1 WRITE SetTextLine1)
    Q_PROPERTY(QString TextLine2 READ TextLine2 WRITE SetTextLine2)
    Q_PROPERTY(QString TextFooter READ TextFooter WRITE SetTextFooter)
    Q_PROPERTY(QString CancelMessage READ CancelMessage WRITE SetCancelMessage)

public:
    explicit TWinProgressDialog(QObject* owner);
    /// Without an owner, for a parent window (may be null).
    static std::unique_ptr<TWinProgressDialog> CreateForWindow(QWidget* parentWindow);
    ~TWinProgressDialog() override;

    bool Modal() const { return m_modal; }
    void SetModal(bool value) { m_modal = value; }
    bool AutoCalcFooter() const { return m_autoCalcFooter; }
    void SetAutoCalcFooter(bool value) { m_autoCalcFooter = value; }
    int GetMax() const override { return m_max; }
    void SetMax(int value) override;
    int Position() const { return m_position; }
    void SetPosition(int value);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& value) override;
    TCommonAVI Animation() const { return m_animation; }
    void SetAnimation(TCommonAVI value) { m_animation = value; }
    QString TextLine1() const { return m_textLine1; }
    /// Stored at once, shown at most once a second.
    void SetTextLine1(const QString& value);
    QString TextLine2() const { return m_textLine2; }
    void SetTextLine2(const QString& value);
    QString TextFooter() const { return m_textFooter; }
    void SetTextFooter(const QString& value);
    QString CancelMessage() const { return m_cancelMessage; }
    void SetCancelMessage(const QString& value);

    std::function<void(QObject* sender)> OnCancel;

    /// Shows the dialog for ParentWnd; whether it started.
    bool Execute(QWidget* parentWnd);
    void Show() override { Execute(m_parentWindow); }
    void Close() override;
    void StepIt() override { StepBy(1); }
    void StepIt(int pDelta, const QString& pNewTextLine1, const QString& pNewTextLine2) override;
    void StepIt(int pDelta, const QString& pNewTextLine1, const QString& pNewTextLine2, bool clearFooter);
    void StepBy(int pDelta) override { SetPosition(m_position + pDelta); }
    bool IsCancelled() const override;
    /// The zip component's progress event.
    void ZipProgress(QObject* sender, int percent, bool& abort);

    /// The running dialog's window; null when none runs.
    QWidget* Window() const;
    /// The texts the window shows now (line 1, line 2, footer).
    QStringList DisplayedLines() const;

private:
    struct ThrottledLine
    {
        std::optional<quint64> LastPass;
    };
    TWinProgressDialog();
    bool LineIsDue(ThrottledLine& line);
    void UpdateFooterEstimate();

    bool m_modal = false;
    bool m_autoCalcFooter = true;
    int m_max = 0;
    int m_position = 0;
    QString m_caption;
    TCommonAVI m_animation = TCommonAVI::aviNone;
    QString m_textLine1;
    QString m_textLine2;
    QString m_textFooter;
    QString m_cancelMessage;
    QWidget* m_parentWindow = nullptr;
    ThrottledLine m_line1;
    ThrottledLine m_line2;
    quint64 m_lineRefreshInterval = 1000;
    QDateTime m_estimateStart;
    bool m_cancelled = false;
    std::unique_ptr<TWinProgressWindow> m_window;
};

/// "mm:ss" below one hour, "hh:mm:ss" from one hour on with the hours counted in full;
/// without ShowHours always "mm:ss" of the hour.
QString FormatProgressTime(qint64 milliseconds, bool showHours = true);
