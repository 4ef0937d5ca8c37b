/*
 * Shows how far a long operation has got, as counts, times and a bar, in a panel that stands alone
 * or inside a dialog window. Steps go to TProgressPanel::StepBy, which starts the clock and raises
 * the maximum if needed, then calls SetPosition, which limits how often Refresh redraws.
 * TProgressDialog forwards its steps to the panel it owns; Show prepares its window, and StepBy
 * opens it later. A visible panel processes pending events in Refresh, so a cancel click is
 * handled during a step and the caller learns of it through IsCancelled.
 */
#include "framework/Qev.UI.ProgressPanel.h"

#include "platform/clock/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QString ProgressText = QStringLiteral("Progress");

QString ItemCount(int value)
{
    return FormatFloat(QStringLiteral("#,##0"), value);
}

// Event handlers run before this returns and may call back into the panel or dialog, so callers
// bring their own state in order first.
void ProcessPendingEvents()
{
    QCoreApplication::processEvents();
}

} // namespace

// ---- panel ----------------------------------------------------------------------------

TProgressPanel::TProgressPanel(QWidget* parent)
    : QGroupBox(parent)
    , m_captionLeft(new QLabel(QStringLiteral("Items left:"), this))
    , m_captionDone(new QLabel(QStringLiteral("Items done:"), this))
    , m_captionTimeLeft(new QLabel(QStringLiteral("Time left:"), this))
    , m_captionTimeNeeded(new QLabel(QStringLiteral("Time needed:"), this))
    , m_valueLeft(new QLabel(this))
    , m_valueDone(new QLabel(this))
    , m_valueTimeLeft(new QLabel(this))
    , m_valueTimeNeeded(new QLabel(this))
    , m_bar(new TQevProgressBar(this))
{
    setTitle(ProgressText);
    resize(281, 80);
    setMinimumSize(281, 80);
    m_bar->setRange(m_min, m_max);
    m_bar->setValue(m_position);
    // Refresh has not run yet, so the labels get their first texts here; with the default range
    // they read 100 left and 0 done.
    ShowItemCounts();
    m_valueTimeLeft->setText(FormatTime(0));
    m_valueTimeNeeded->setText(FormatTime(0));
    Relayout();
}

void TProgressPanel::SetMax(int value)
{
    // The bar goes first: if it refuses the value by raising, m_max stays unchanged and both still
    // agree.
    m_bar->SetMax(value);
    m_max = value;
    ShowItemCounts();
}

void TProgressPanel::SetMin(int value)
{
    m_bar->setMinimum(value);
    m_min = value;
    ShowItemCounts();
}

void TProgressPanel::SetPosition(int value)
{
    if (value < m_min || value > m_max)
        return;
    // Stored before the throttle, so a skipped repaint loses no progress.
    m_position = value;
    const quint64 now = Clock::TickCount();
    // With a rate of 400 and the last repaint at tick 1000, tick 1400 is still skipped and 1401
    // repaints. There is no throttle before Start, and reaching Max passes it so that the final
    // state is shown.
    if (m_startTime && m_lastRefresh && now - *m_lastRefresh <= m_refreshRate && m_position != m_max)
        return;
    m_lastRefresh = now;
    Refresh();
}

void TProgressPanel::Refresh()
{
    ShowItemCounts();
    m_bar->setValue(m_position);
    qint64 timeLeft = 0;
    qint64 timeNeeded = 0;
    if (m_startTime) {
        timeNeeded = m_startTime->msecsTo(Clock::Now());
        // At Min there is no pace to project from and the division would be by zero, so the time
        // left stays 0.
        if (m_position > m_min) {
            // Projects the total from the pace so far: 10000 ms for 25 of 100 items gives 40000
            // ms, so 30000 ms are left. The double keeps the product from overflowing.
            const double total = double(timeNeeded) * (m_max - m_min) / (m_position - m_min);
            timeLeft = qint64(total) - m_startTime->msecsTo(Clock::Now());
        }
    }
    m_valueTimeLeft->setText(FormatTime(timeLeft));
    m_valueTimeNeeded->setText(FormatTime(timeNeeded));
    Relayout();
    // Comes last, when labels and bar are up to date; a hidden or parentless panel skips it.
    if (isVisible() && parentWidget() && parentWidget()->isVisible())
        ProcessPendingEvents();
}

void TProgressPanel::ShowItemCounts()
{
    m_valueLeft->setText(ItemCount(m_max - m_position));
    m_valueDone->setText(ItemCount(m_position - m_min));
}

QString TProgressPanel::FormatTime(qint64 milliseconds) const
{
    return FormatProgressTime(milliseconds, m_showHoursIfRequired);
}

QString TProgressPanel::CaptionLeft() const { return m_captionLeft->text(); }
QString TProgressPanel::CaptionDone() const { return m_captionDone->text(); }
QString TProgressPanel::CaptionTimeLeft() const { return m_captionTimeLeft->text(); }
QString TProgressPanel::CaptionTimeNeeded() const { return m_captionTimeNeeded->text(); }

void TProgressPanel::SetCaptionLeft(const QString& value)
{
    m_captionLeft->setText(value);
    Relayout();
}

void TProgressPanel::SetCaptionDone(const QString& value)
{
    m_captionDone->setText(value);
    Relayout();
}

void TProgressPanel::SetCaptionTimeLeft(const QString& value)
{
    m_captionTimeLeft->setText(value);
    Relayout();
}

void TProgressPanel::SetCaptionTimeNeeded(const QString& value)
{
    m_captionTimeNeeded->setText(value);
    Relayout();
}

void TProgressPanel::SetValueAlign(TAlignment value)
{
    m_valueAlign = value;
    Relayout();
}

void TProgressPanel::SetWait(bool value)
{
    // StepBy may ask for false at every step, so an unchanged value returns before events are
    // processed.
    if (value == m_wait)
        return;
    m_wait = value;
    m_bar->SetMarqueeActive(value);
    m_bar->SetMarquee(value);
    ProcessPendingEvents();
}

void TProgressPanel::SetShowInTaskbar(bool value)
{
    m_showInTaskbar = value;
    PassTaskbarToBar();
}

// The bar gets the flag only once the panel has both a start time and a parent. Start, the setter
// and a parent change all call this, so the order in which they happen does not matter.
void TProgressPanel::PassTaskbarToBar()
{
    if (m_startTime && parentWidget())
        m_bar->SetShowInTaskbar(m_showInTaskbar);
}

void TProgressPanel::StepIt(int pDelta, const QString&, const QString&)
{
    StepBy(pDelta);
}

void TProgressPanel::StepBy(int pDelta)
{
    if (!m_alwaysWait)
        SetWait(false);
    // Start sets the position back to 0, so it must run before the new position is worked out.
    if (!m_startTime)
        Start();
    const int position = m_position + pDelta;
    // SetPosition ignores values above Max, so Max grows first: from 95 of 100, a step of 10 makes
    // it 105 of 105.
    if (position > m_max)
        SetMax(position);
    SetPosition(position);
}

void TProgressPanel::Start()
{
    m_startTime = Clock::Now();
    // Clearing the last refresh lets the SetPosition below repaint at once; the tick stored at the
    // end then begins the first throttled interval.
    m_lastRefresh.reset();
    SetPosition(0);
    PassTaskbarToBar();
    m_lastRefresh = Clock::TickCount();
}

void TProgressPanel::Show()
{
    setVisible(true);
    Start();
}

void TProgressPanel::Close()
{
    // m_showInTaskbar keeps its value, so the next Start can hand it to the bar again.
    m_bar->SetShowInTaskbar(false);
}

QString TProgressPanel::ItemsLeftText() const { return m_valueLeft->text(); }
QString TProgressPanel::ItemsDoneText() const { return m_valueDone->text(); }
QString TProgressPanel::TimeLeftText() const { return m_valueTimeLeft->text(); }
QString TProgressPanel::TimeNeededText() const { return m_valueTimeNeeded->text(); }

void TProgressPanel::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    Relayout();
}

bool TProgressPanel::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        PassTaskbarToBar();
    return QGroupBox::event(event);
}

void TProgressPanel::Relayout()
{
    // The labels are in no layout; each is first fitted to its text because the positions below
    // depend on these widths.
    for (QLabel* label : {m_captionLeft, m_captionDone, m_captionTimeLeft, m_captionTimeNeeded, m_valueLeft,
                          m_valueDone, m_valueTimeLeft, m_valueTimeNeeded})
        label->adjustSize();
    const int half = width() / 2;
    m_captionLeft->move(8, 16);
    m_captionDone->move(8, 32);
    m_captionTimeLeft->move(half, 16);
    m_captionTimeNeeded->move(half, 32);
    m_bar->setGeometry(7, 52, width() - 14, m_bar->sizeHint().height());
    // Right-aligned values end 5 pixels before the middle and at the bar's right edge. At width
    // 281 these are 135 and 274: QRect::right() is the last pixel inside, 273, hence the added 1.
    if (m_valueAlign == TAlignment::taRightJustify) {
        const int itemsRight = half - 5;
        m_valueLeft->move(itemsRight - m_valueLeft->width(), 16);
        m_valueDone->move(itemsRight - m_valueDone->width(), 32);
        const int timesRight = m_bar->geometry().right() + 1;
        m_valueTimeLeft->move(timesRight - m_valueTimeLeft->width(), 16);
        m_valueTimeNeeded->move(timesRight - m_valueTimeNeeded->width(), 32);
        return;
    }
    // Both values of a column start behind the wider of its two captions, so they line up;
    // taCenter takes this branch too.
    const int itemsLeft = 8 + qMax(m_captionLeft->width(), m_captionDone->width()) + 4;
    m_valueLeft->move(itemsLeft, 16);
    m_valueDone->move(itemsLeft, 32);
    const int timesLeft = half + qMax(m_captionTimeLeft->width(), m_captionTimeNeeded->width()) + 4;
    m_valueTimeLeft->move(timesLeft, 16);
    m_valueTimeNeeded->move(timesLeft, 32);
}

// ---- form -----------------------------------------------------------------------------

TQEVProgressForm::TQEVProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
}

// ---- dialog component -----------------------------------------------------------------

bool TProgressDialog::CanBeShown()
{
    // The constructor creates a widget, so ask this before making a dialog.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

TProgressDialog::TProgressDialog(QObject* owner)
    : QObject(owner)
    , m_captionForm(ProgressText)
    , m_cancelCaption(QStringLiteral("Abbrechen"))
    , m_panel(std::make_unique<TProgressPanel>())
{
}

// The form is the panel's Qt parent and would delete it, and m_panel would then delete it again;
// detaching the panel first prevents that.
TProgressDialog::~TProgressDialog()
{
    Close();
    if (m_form) {
        // The panel is ours, not the form's.
        m_panel->setParent(nullptr);
        m_form.reset();
    }
}

// Once the form exists its real geometry counts, including any move or resize by the user.
int TProgressDialog::WindowLeft() const { return m_form ? m_form->x() : m_windowLeft; }
int TProgressDialog::WindowTop() const { return m_form ? m_form->y() : m_windowTop; }
int TProgressDialog::Width() const { return m_form ? m_form->width() : m_width; }
int TProgressDialog::Height() const { return m_form ? m_form->height() : m_height; }
QString TProgressDialog::CaptionForm() const { return m_form ? m_form->windowTitle() : m_captionForm; }

void TProgressDialog::SetWindowLeft(int value)
{
    m_windowLeft = value;
    if (m_form)
        m_form->move(value, m_form->y());
}

void TProgressDialog::SetWindowTop(int value)
{
    m_windowTop = value;
    if (m_form)
        m_form->move(m_form->x(), value);
}

void TProgressDialog::SetCaptionForm(const QString& value)
{
    m_captionForm = value;
    if (m_form)
        m_form->setWindowTitle(value);
}

void TProgressDialog::SetBorderWidth(int value)
{
    m_height += 2 * value;
    m_borderWidth = value;
    if (m_form) {
        m_form->layout()->setContentsMargins(value, value, value, value);
        m_form->resize(m_form->width(), m_height);
    }
}

void TProgressDialog::SetCancelCaption(const QString& value)
{
    m_cancelCaption = value;
    if (m_cancelButton)
        m_cancelButton->setText(value);
}

void TProgressDialog::SetMax(int value)
{
    try {
        m_panel->SetMax(value);
    } catch (Exception& error) {
        // The exception is changed in place, and the bare throw passes on the same object with its
        // type kept.
        error.SetMessage(error.Message() + u'(' + QString::number(value) + u')');
        throw;
    }
}

void TProgressDialog::StepIt(int pDelta, const QString&, const QString&)
{
    StepBy(pDelta);
}

// Leaves a new window hidden. The form is built once and reused, so the flags and the button
// disabled by an earlier cancel are reset here.
void TProgressDialog::Show()
{
    m_closed = false;
    m_cancelled = false;
    if (!m_form)
        CreateForm();
    m_cancelButton->setEnabled(true);
    m_panel->Start();
    m_startTick = Clock::TickCount();
}

void TProgressDialog::CreateForm()
{
    m_form = std::make_unique<TQEVProgressForm>();
    m_form->setWindowTitle(m_captionForm);
    m_form->setWindowIcon(QApplication::windowIcon());
    auto* layout = new QVBoxLayout(m_form.get());
    layout->setContentsMargins(m_borderWidth, m_borderWidth, m_borderWidth, m_borderWidth + 5);
    layout->addWidget(m_panel.get(), 1);
    m_cancelButton = new QPushButton(m_cancelCaption, m_form.get());
    layout->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
    // A click stops nothing by itself; the operation has to poll IsCancelled.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        m_cancelled = true;
        m_cancelButton->setEnabled(false);
    });
    m_form->resize(m_width, m_height);
    PlaceForm();
}

void TProgressDialog::PlaceForm()
{
    QRect area;
    // Without an active window, poMainFormCenter falls back to the screen. A 360 by 139 form on a
    // 1920 by 1080 area at 0,0 goes to 779,470. For poDesigned the area stays invalid and the
    // stored position is used.
    if (m_formPosition == TPosition::poMainFormCenter && QApplication::activeWindow())
        area = QApplication::activeWindow()->frameGeometry();
    else if (m_formPosition != TPosition::poDesigned && QGuiApplication::primaryScreen())
        area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.isValid())
        m_form->move(area.center() - QPoint(m_form->width() / 2, m_form->height() / 2));
    else
        m_form->move(m_windowLeft, m_windowTop);
}

void TProgressDialog::StepBy(int pDelta)
{
    m_panel->StepBy(pDelta);
    // No timer is involved: the window can open only during a step.
    if (m_form && !m_form->isVisible() && Clock::TickCount() - m_startTick > m_delay)
        ShowFormIfDue();
}

// With Max 100 the window opens at position 50 but not at 51 to 99. At Max it does open, as when
// StepBy keeps raising Max along with the position. The qint64 keeps the doubling from
// overflowing.
void TProgressDialog::ShowFormIfDue()
{
    if (m_closed)
        return;
    const int position = m_panel->Position();
    const int max = m_panel->GetMax();
    // Work that is largely done by now finishes before anyone could read the window.
    if (2 * qint64(position) > max && position < max)
        return;
    // Qt applies a changed modality only when a window is shown, so this precedes show(), which
    // returns at once even for a modal window.
    m_form->setWindowModality(m_showModal ? Qt::ApplicationModal : Qt::NonModal);
    m_form->show();
}

void TProgressDialog::Close()
{
    // Keeps later steps from opening the window again until the next Show.
    m_closed = true;
    if (m_form && m_form->isVisible())
        m_form->close();
    m_panel->Close();
}
