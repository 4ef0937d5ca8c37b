#pragma once
// The progress panel (counts, elapsed and remaining time, bar) and the stay-on-top progress
// dialog of imports and exports that holds it. Main thread only; both process pending
// events while stepping, so the window stays painted and its cancel button clickable.

#include "framework/Qev.UI.ProgressBar.h"

#include <QDateTime>
#include <QDialog>
#include <QGroupBox>
#include <QObject>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TProgressPanel : public QGroupBox, public IQevProgressControl
{
    Q_OBJECT
    Q_PROPERTY(int Max READ GetMax WRITE SetMax)
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Step READ Step WRITE SetStep)
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
    Q_PROPERTY(QString CaptionLeft READ CaptionLeft WRITE SetCaptionLeft)
    Q_PROPERTY(QString CaptionDone READ CaptionDone WRITE SetCaptionDone)
    Q_PROPERTY(QString CaptionTimeLeft READ CaptionTimeLeft WRITE SetCaptionTimeLeft)
    Q_PROPERTY(QString CaptionTimeNeeded READ CaptionTimeNeeded WRITE SetCaptionTimeNeeded)
    Q_PROPERTY(quint32 RefreshRate READ RefreshRate WRITE SetRefreshRate)
    Q_PROPERTY(bool Wait READ Wait WRITE SetWait)
    Q_PROPERTY(bool AlwaysWait READ AlwaysWait WRITE SetAlwaysWait)
    Q_PROPERTY(bool ShowHoursIfRequired READ ShowHoursIfRequired WRITE SetShowHoursIfRequired)
    Q_PROPERTY(bool ShowInTaskbar READ ShowInTaskbar WRITE SetShowInTaskbar)

public:
    explicit TProgressPanel(QWidget* parent = nullptr);

    int GetMax() const override { return m_max; }
    /// Raises EInvalidOperation for a maximum below Min.
    void SetMax(int value) override;
    int Min() const { return m_min; }
    void SetMin(int value);
    int Step() const { return m_step; }
    void SetStep(int value) { m_step = value; }
    int Position() const { return m_position; }
    /// Ignores values outside Min..Max; repaints at most every RefreshRate ms and at Max.
    void SetPosition(int value);
    QString CaptionLeft() const;
    void SetCaptionLeft(const QString& value);
    QString CaptionDone() const;
    void SetCaptionDone(const QString& value);
    QString CaptionTimeLeft() const;
    void SetCaptionTimeLeft(const QString& value);
    QString CaptionTimeNeeded() const;
    void SetCaptionTimeNeeded(const QString& value);
    quint32 RefreshRate() const { return m_refreshRate; }
    void SetRefreshRate(quint32 value) { m_refreshRate = value; }
    TAlignment ValueAlign() const { return m_valueAlign; }
    void SetValueAlign(TAlignment value);
    bool Wait() const { return m_wait; }
    void SetWait(bool value);
    bool AlwaysWait() const { return m_alwaysWait; }
    void SetAlwaysWait(bool value) { m_alwaysWait = value; }
    bool ShowHoursIfRequired() const { return m_showHoursIfRequired; }
    void SetShowHoursIfRequired(bool value) { m_showHoursIfRequired = value; }
    bool ShowInTaskbar() const { return m_showInTaskbar; }
    void SetShowInTaskbar(bool value);

    void SetCaption(const QString& value) override { setTitle(value); }
    void StepIt() override { StepBy(m_step); }
    void StepIt(int pDelta, const QString& pNewTextLine1, const QString& pNewTextLine2) override;
    void StepBy(int pDelta) override;
    void Show() override;
    void Close() override;
    bool IsCancelled() const override { return false; }
    void Start();

    /// The texts shown now: items left, items done, time left, time needed.
    QString ItemsLeftText() const;
    QString ItemsDoneText() const;
    QString TimeLeftText() const;
    QString TimeNeededText() const;
    TQevProgressBar* Bar() const { return m_bar; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Refresh();
    void ShowItemCounts();
    QString FormatTime(qint64 milliseconds) const;
    void Relayout();
    void PassTaskbarToBar();

    int m_max = 100;
    int m_min = 0;
    int m_step = 1;
    int m_position = 0;
    quint32 m_refreshRate = 400;
    TAlignment m_valueAlign = TAlignment::taLeftJustify;
    bool m_wait = false;
    bool m_alwaysWait = false;
    bool m_showHoursIfRequired = true;
    bool m_showInTaskbar = true;
    std::optional<QDateTime> m_startTime;
    std::optional<quint64> m_lastRefresh;
    QLabel* m_captionLeft;
    QLabel* m_captionDone;
    QLabel* m_captionTimeLeft;
    QLabel* m_captionTimeNeeded;
    QLabel* m_valueLeft;
    QLabel* m_valueDone;
    QLabel* m_valueTimeLeft;
    QLabel* m_valueTimeNeeded;
    TQevProgressBar* m_bar;
};

/// The window of TProgressDialog: stays on top; shown modal it blocks the other windows
/// without blocking its caller.
class TQEVProgressForm : public QDialog
{
    Q_OBJECT
public:
    explicit TQEVProgressForm(QWidget* parent = nullptr);
};

enum class TPosition { poDesigned, poScreenCenter, poMainFormCenter };

/// The progress dialog of one operation: Show, StepIt per item, poll IsCancelled, Close.
/// The window appears only once Delay ms have passed and the work is not largely done.
class TProgressDialog : public QObject, public IQevProgressControl
{
    Q_OBJECT
    Q_PROPERTY(int WindowLeft READ WindowLeft WRITE SetWindowLeft)
    Q_PROPERTY(int WindowTop READ WindowTop WRITE SetWindowTop)
    Q_PROPERTY(QString CaptionForm READ CaptionForm WRITE SetCaptionForm)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(bool ShowModal READ ShowModal WRITE SetShowModal)
    Q_PROPERTY(int Max READ GetMax WRITE SetMax)
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
    Q_PROPERTY(int Step READ Step WRITE SetStep)
    Q_PROPERTY(QString CaptionFrame READ CaptionFrame WRITE SetCaption)
    Q_PROPERTY(QString CancelCaption READ CancelCaption WRITE SetCancelCaption)
    Q_PROPERTY(QString CaptionCancel READ CancelCaption WRITE SetCancelCaption)
    Q_PROPERTY(quint32 Delay READ Delay WRITE SetDelay)

public:
    explicit TProgressDialog(QObject* owner = nullptr);
    ~TProgressDialog() override;
    /// Whether the dialog can be made at all: widgets need an application with a window
    /// system (an unattended run has a plain QCoreApplication).
    static bool CanBeShown();

    int WindowLeft() const;
    void SetWindowLeft(int value);
    int WindowTop() const;
    void SetWindowTop(int value);
    QString CaptionForm() const;
    void SetCaptionForm(const QString& value);
    TPosition FormPosition() const { return m_formPosition; }
    void SetFormPosition(TPosition value) { m_formPosition = value; }
    int BorderWidth() const { return m_borderWidth; }
    /// Also adds twice the value to the height.
    void SetBorderWidth(int value);
    bool ShowModal() const { return m_showModal; }
    void SetShowModal(bool value) { m_showModal = value; }
    int Width() const;
    int Height() const;
    int Min() const { return m_panel->Min(); }
    void SetMin(int value) { m_panel->SetMin(value); }
    int Position() const { return m_panel->Position(); }
    void SetPosition(int value) { m_panel->SetPosition(value); }
    int Step() const { return m_panel->Step(); }
    void SetStep(int value) { m_panel->SetStep(value); }
    QString CaptionFrame() const { return m_panel->title(); }
    QString CancelCaption() const { return m_cancelCaption; }
    void SetCancelCaption(const QString& value);
    quint32 Delay() const { return m_delay; }
    void SetDelay(quint32 value) { m_delay = value; }

    int GetMax() const override { return m_panel->GetMax(); }
    /// A value the panel refuses raises again with "(value)" appended to the message.
    void SetMax(int value) override;
    void SetCaption(const QString& value) override { m_panel->SetCaption(value); }
    /// Advances by 1, not by Step.
    void StepIt() override { StepBy(1); }
    void StepIt(int pDelta, const QString& pNewTextLine1, const QString& pNewTextLine2) override;
    void StepBy(int pDelta) override;
    void Show() override;
    void Close() override;
    bool IsCancelled() const override { return m_cancelled; }

    TProgressPanel* Panel() const { return m_panel.get(); }
    /// The window; null before the first Show.
    TQEVProgressForm* Form() const { return m_form.get(); }

private:
    void CreateForm();
    void ShowFormIfDue();
    void PlaceForm();

    int m_windowLeft = 0;
    int m_windowTop = 0;
    QString m_captionForm;
    TPosition m_formPosition = TPosition::poMainFormCenter;
    int m_borderWidth = 2;
    bool m_showModal = true;
    int m_width = 360;
    int m_height = 139;
    QString m_cancelCaption;
    quint32 m_delay = 1000;
    bool m_cancelled = false;
    bool m_closed = true;
    quint64 m_startTick = 0;
    std::unique_ptr<TProgressPanel> m_panel;
    QPushButton* m_cancelButton = nullptr;
    std::unique_ptr<TQEVProgressForm> m_form;
};
