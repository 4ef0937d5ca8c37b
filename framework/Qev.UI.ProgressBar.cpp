/*
 * Shows the progress of long operations in two ways: as a bar that is mirrored to the desktop
 * launcher over D-Bus, and as a separate window with text lines, a time estimate and a cancel
 * button. The bar sends a launcher signal when its state differs from the last one sent. The
 * dialog object keeps caption, texts and position itself, so they can be set before Execute builds
 * the window and they outlast Close. Cancelling just sets a flag in the window; the operation has
 * to ask IsCancelled and stop by itself.
 */
#include "framework/Qev.UI.ProgressBar.h"

#include "framework/Qev.SystemUtils.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// ---- launcher entry -------------------------------------------------------------------

namespace {

// The launcher knows the program by its desktop file: with no such name set, an application called
// Editor is announced as editor.desktop.
QString ApplicationUri()
{
    QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName().toLower();
    if (!name.endsWith(QLatin1String(".desktop")))
        name += QLatin1String(".desktop");
    return QStringLiteral("application://") + name;
}

} // namespace

QDBusMessage TTaskbarProgress::Message(double progress, bool visible)
{
    QDBusMessage message = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(QCoreApplication::applicationPid()),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), qBound(0.0, progress, 1.0));
    properties.insert(QStringLiteral("progress-visible"), visible);
    message << ApplicationUri() << properties;
    return message;
}

void TTaskbarProgress::Publish(double progress, bool visible)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.send(Message(progress, visible));
}

// ---- the bar --------------------------------------------------------------------------

TQevProgressBar::TQevProgressBar(QWidget* parent)
    : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

TQevProgressBar::~TQevProgressBar()
{
    // Takes the launcher display away if the last signal left it visible.
    if (m_published && m_published->second)
        TTaskbarProgress::Publish(0, false);
}

void TQevProgressBar::SetMarqueeActive(bool value)
{
    // StepBy ends the marquee without touching this flag, so the two values can differ.
    m_marqueeActive = value;
    SetMarquee(value);
}

void TQevProgressBar::SetMarquee(bool value)
{
    // A second call with true would save the collapsed maximum and lose the real one.
    if (value == m_marquee)
        return;
    m_marquee = value;
    if (value) {
        // Saved before the range collapses. If the value falls outside the new range, Qt resets
        // the bar to one below its minimum, which the qMax calls in StepBy and RefreshTaskbar
        // allow for.
        m_maximumBeforeMarquee = maximum();
        setRange(minimum(), minimum());
    } else {
        setRange(minimum(), m_maximumBeforeMarquee);
    }
}

void TQevProgressBar::SetShowInTaskbar(bool value)
{
    m_showInTaskbar = value;
    RefreshTaskbar();
}

void TQevProgressBar::SetMax(int value)
{
    // Checked here because Qt would lower the minimum along with the maximum.
    if (value < minimum())
        throw EInvalidOperation(QStringLiteral("TQevProgressBar property out of range"));
    // During the marquee the new maximum is kept aside and takes effect when the marquee ends.
    if (m_marquee)
        m_maximumBeforeMarquee = value;
    else
        setMaximum(value);
}

int TQevProgressBar::GetMax() const
{
    return m_marquee ? m_maximumBeforeMarquee : maximum();
}

void TQevProgressBar::StepIt(int pDelta, const QString&, const QString&)
{
    StepBy(pDelta);
}

void TQevProgressBar::StepBy(int pDelta)
{
    SetMarquee(false);
    // A bar reset by the marquee holds -1 with a minimum of 0, so a step of 5 leads to 5 and not
    // 4. setValue ignores a result outside the range: with a maximum of 100, a step of 10 from 95
    // leaves 95.
    setValue(qMax(value(), minimum()) + pDelta);
    RefreshTaskbar();
    ProcessPaintMessages();
}

void TQevProgressBar::Show()
{
    setValue(0);
    setVisible(true);
}

void TQevProgressBar::Close()
{
    setValue(0);
    setVisible(false);
    // Comes after hiding, so that the launcher display goes away too.
    RefreshTaskbar();
}

void TQevProgressBar::RefreshTaskbar()
{
    const int span = GetMax() - minimum();
    // A positive span is required, which also keeps the division below from dividing by zero. In
    // the range 0 to 200 a value of 50 is sent as 0.25; invisible states carry 0, so two of them
    // compare equal.
    const bool visible = m_showInTaskbar && isVisible() && !m_marquee && span > 0;
    const std::pair<double, bool> state{visible ? double(qMax(value(), minimum()) - minimum()) / span : 0.0,
                                        visible};
    // Before the first signal the launcher is taken as showing nothing, so an invisible state
    // sends none.
    if (state == m_published.value_or(std::pair<double, bool>{0.0, false}))
        return;
    m_published = state;
    TTaskbarProgress::Publish(state.first, state.second);
}

void TQevProgressBar::resizeEvent(QResizeEvent* event)
{
    QProgressBar::resizeEvent(event);
    RefreshTaskbar();
}

// ---- time texts -----------------------------------------------------------------------

QString FormatProgressTime(qint64 milliseconds, bool showHours)
{
    // Part seconds are dropped and negative times count as zero: 3725000 ms is 3725 s and gives
    // 01:02:05, or 02:05 without hours.
    const qint64 seconds = qMax<qint64>(0, milliseconds) / 1000;
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    const QString minutesAndSeconds = twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60);
    if (showHours && seconds >= 3600)
        return twoDigits(seconds / 3600) + u':' + minutesAndSeconds;
    return minutesAndSeconds;
}

// ---- our own progress window ----------------------------------------------------------

namespace {

/// A one-line label that shortens its text in the middle, as paths are shortened.
class ElidedLabel final : public QLabel
{
public:
    explicit ElidedLabel(QWidget* parent)
        : QLabel(parent)
    {
        // With these two settings a long text cannot widen the window; the layout sets the width
        // and the text is cut to it.
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    void SetFullText(const QString& text)
    {
        m_fullText = text;
        Elide();
    }
    QString FullText() const { return m_fullText; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Elide();
    }

private:
    // Starts from the full text, so that widening the label brings back what was cut earlier.
    void Elide() { setText(fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, width())); }

    QString m_fullText;
};

} // namespace

class TWinProgressWindow final : public QDialog
{
public:
    explicit TWinProgressWindow(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
        , Line1(new ElidedLabel(this))
        , Line2(new ElidedLabel(this))
        , Footer(new ElidedLabel(this))
        , Bar(new QProgressBar(this))
        , CancelButton(new QPushButton(QStringLiteral("Abbrechen"), this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(Line1);
        layout->addWidget(Line2);
        layout->addWidget(Bar);
        layout->addWidget(Footer);
        layout->addWidget(CancelButton, 0, Qt::AlignRight);
        Bar->setTextVisible(false);
        resize(420, sizeHint().height());
        connect(CancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
    }

    // Records the wish to stop and shows the cancel message, but destroys nothing; that is left to
    // TWinProgressDialog::Close. Once Cancelled is set, the dialog's text setters no longer write
    // to these labels, so the message stays.
    void Cancel()
    {
        Cancelled = true;
        CancelButton->setEnabled(false);
        Line1->SetFullText(CancelMessage);
        Line2->SetFullText(QString());
        Footer->SetFullText(QString());
    }

    ElidedLabel* Line1;
    ElidedLabel* Line2;
    ElidedLabel* Footer;
    QProgressBar* Bar;
    QPushButton* CancelButton;
    QString CancelMessage;
    bool Cancelled = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The window's close button cancels like the button does.
        Cancel();
        QDialog::closeEvent(event);
    }
};

TWinProgressDialog::TWinProgressDialog() = default;

TWinProgressDialog::TWinProgressDialog(QObject* owner)
    : QObject(owner)
{
    auto* window = qobject_cast<QWidget*>(owner);
    // A null owner fails the cast too and is reported as nil.
    if (!window)
        throw Exception(Format(QStringLiteral("Error: Component must be owned by TForm or descendent of TForm %s"),
                               {QString::fromLatin1(owner ? owner->metaObject()->className() : "nil")}));
    m_parentWindow = window->window();
}

std::unique_ptr<TWinProgressDialog> TWinProgressDialog::CreateForWindow(QWidget* parentWindow)
{
    // No QObject parent is set, so the returned pointer is the sole owner.
    std::unique_ptr<TWinProgressDialog> dialog(new TWinProgressDialog());
    dialog->m_parentWindow = parentWindow;
    return dialog;
}

TWinProgressDialog::~TWinProgressDialog()
{
    Close();
}

// Builds a fresh window from the stored values, replacing one that is still there. The position is
// not reset, so a second run starts where the last one stopped unless the caller sets it. A
// maximum of 0 gives the range 0 to 0, Qt's busy bar.
bool TWinProgressDialog::Execute(QWidget* parentWnd)
{
    m_window = std::make_unique<TWinProgressWindow>(parentWnd);
    m_cancelled = false;
    m_window->setWindowTitle(m_caption);
    m_window->Line1->SetFullText(m_textLine1);
    m_window->Line2->SetFullText(m_textLine2);
    m_window->Footer->SetFullText(m_textFooter);
    m_window->CancelMessage = m_cancelMessage;
    m_window->Bar->setRange(0, qMax(m_max, 0));
    m_window->Bar->setValue(m_position);
    // Cleared so that the next text for either line is shown at once.
    m_line1 = {};
    m_line2 = {};
    m_estimateStart = Clock::Now();
    m_window->setWindowModality(Qt::ApplicationModal);
    const QPoint origin = parentWnd ? parentWnd->frameGeometry().topLeft() : QPoint(0, 0);
    m_window->move(origin + QPoint(20, 20));
    m_window->show();
    return true;
}

void TWinProgressDialog::Close()
{
    if (!m_window)
        return;
    // Saved before the window goes, so that IsCancelled still answers afterwards.
    m_cancelled = m_window->Cancelled;
    m_window->hide();
    m_window.reset();
}

void TWinProgressDialog::SetMax(int value)
{
    m_max = value;
    if (m_window)
        m_window->Bar->setRange(0, qMax(m_max, 0));
}

void TWinProgressDialog::SetPosition(int value)
{
    // The estimate counts from the first step away from 0, which leaves out any preparation after
    // Execute.
    if (m_position == 0 && value != 0)
        m_estimateStart = Clock::Now();
    m_position = value;
    if (!m_window)
        return;
    m_window->Bar->setValue(qBound(0, value, qMax(m_max, 0)));
    UpdateFooterEstimate();
}

void TWinProgressDialog::UpdateFooterEstimate()
{
    if (!m_autoCalcFooter || m_window->Cancelled || m_position <= 0 || m_max <= 0)
        return;
    const qint64 elapsed = m_estimateStart.msecsTo(Clock::Now());
    // Assumes the rest runs at the same pace: 10 s for 25 of 100 steps leaves 10000 * 75 / 25 =
    // 30000 ms, shown as 00:30. A position past the maximum gives 0. The text goes to the label
    // alone, so TextFooter keeps the caller's text.
    const qint64 left = elapsed * qMax(0, m_max - m_position) / m_position;
    m_window->Footer->SetFullText(QStringLiteral("Time left: ") + FormatProgressTime(left));
}

void TWinProgressDialog::SetCaption(const QString& value)
{
    m_caption = value;
    if (m_window)
        m_window->setWindowTitle(value);
}

// Lets the first text through, then the next one that comes at least an interval after the last
// shown. With texts at 0, 400 and 1000 ms the second is stored but never put on screen by itself
// later.
bool TWinProgressDialog::LineIsDue(ThrottledLine& line)
{
    const quint64 now = Clock::TickCount();
    if (line.LastPass && now - *line.LastPass < m_lineRefreshInterval)
        return false;
    line.LastPass = now;
    return true;
}

void TWinProgressDialog::SetTextLine1(const QString& value)
{
    m_textLine1 = value;
    if (m_window && !m_window->Cancelled && LineIsDue(m_line1))
        m_window->Line1->SetFullText(value);
}

void TWinProgressDialog::SetTextLine2(const QString& value)
{
    m_textLine2 = value;
    if (m_window && !m_window->Cancelled && LineIsDue(m_line2))
        m_window->Line2->SetFullText(value);
}

void TWinProgressDialog::SetTextFooter(const QString& value)
{
    m_textFooter = value;
    if (m_window && !m_window->Cancelled)
        m_window->Footer->SetFullText(value);
}

void TWinProgressDialog::SetCancelMessage(const QString& value)
{
    m_cancelMessage = value;
    if (m_window)
        m_window->CancelMessage = value;
}

void TWinProgressDialog::StepIt(int pDelta, const QString& pNewTextLine1, const QString& pNewTextLine2)
{
    StepBy(pDelta);
    if (!pNewTextLine1.isEmpty())
        SetTextLine1(pNewTextLine1);
    if (!pNewTextLine2.isEmpty())
        SetTextLine2(pNewTextLine2);
}

void TWinProgressDialog::StepIt(int pDelta, const QString& pNewTextLine1, const QString& pNewTextLine2,
                                bool clearFooter)
{
    StepIt(pDelta, pNewTextLine1, pNewTextLine2);
    // Done after the step, which may just have written the estimate into the footer.
    if (clearFooter)
        SetTextFooter(QString());
}

bool TWinProgressDialog::IsCancelled() const
{
    return m_window ? m_window->Cancelled : m_cancelled;
}

void TWinProgressDialog::ZipProgress(QObject*, int percent, bool& abort)
{
    // The percentage is used as the position, so the maximum has to be 100 for the bar to match
    // it.
    SetPosition(percent);
    if (!m_autoCalcFooter)
        SetTextFooter(QString());
    // Through this flag a cancel reaches the operation that raised the event.
    abort = IsCancelled();
}

QWidget* TWinProgressDialog::Window() const
{
    return m_window.get();
}

QStringList TWinProgressDialog::DisplayedLines() const
{
    if (!m_window)
        return {};
    return {m_window->Line1->FullText(), m_window->Line2->FullText(), m_window->Footer->FullText()};
}
