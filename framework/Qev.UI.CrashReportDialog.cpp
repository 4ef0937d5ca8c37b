/*
 * Builds the report window in its constructor and serves its buttons from one text, read from the
 * report file when the window is made. ReportText joins that text with the user's note at the
 * moment of the call, and copying, saving and sending all start from it, so they carry the note as
 * it stands then. Sending also writes the joined text back to the report file, because the file is
 * what gets attached, while MailBody makes a shortened form for the mail itself.
 */
#include "framework/Qev.UI.CrashReportDialog.h"

#include "framework/Qev.Deployment.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.Net.Mapi.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.FileFilters.h"
#include "platform/rtl/Application.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr qsizetype kMailBodyLimit = 32 * 1024;
const QString kCutMarker = QStringLiteral("[gekürzt]");
const QString kModules = QStringLiteral("Modules :");

// A file that cannot be opened gives an empty text; the window still appears, with the exception
// text taken from the report structure.
QString ReadReport(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// QSaveFile writes to a temporary file and replaces the target in commit, so a failed or short
// write leaves an existing file as it was. The size is compared in UTF-8 bytes, not in characters.
bool WriteWhole(const QString& path, const QString& text)
{
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

} // namespace

// The report is copied into m_report because SendReport needs its path after the constructor has
// returned.
TCrashReportDialog::TCrashReportDialog(const TCrashReport& report, QWidget* parent)
    : QDialog(parent), m_report(report), m_reportText(ReadReport(report.Path))
{
    setObjectName(QStringLiteral("CrashReportDialog"));
    setWindowTitle(Application().Title());
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    Heading = new QLabel(LoadResString("Error occurred"), this);
    QFont headingFont = Heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    Heading->setFont(headingFont);
    texts->addWidget(Heading);
    Explanation = new QLabel(LoadResString("An error has occurred during program execution.") + u'\n'
                                 + LoadResString("Please read the following information for further details."),
                             this);
    Explanation->setWordWrap(true);
    texts->addWidget(Explanation);
    ExceptionLabel = new QLabel(report.ExceptionText, this);
    ExceptionLabel->setWordWrap(true);
    ExceptionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(ExceptionLabel);
    top->addLayout(texts, 1);
    layout->addLayout(top);

    NoteLabel = new QLabel(LoadResString("What were you doing when the problem happened (optional)?"), this);
    layout->addWidget(NoteLabel);
    NoteEdit = new QPlainTextEdit(this);
    // Tab leaves the note field instead of typing a tab, which keeps the buttons reachable from
    // the keyboard.
    NoteEdit->setTabChangesFocus(true);
    NoteEdit->setFixedHeight(NoteEdit->fontMetrics().lineSpacing() * 4 + 12);
    NoteLabel->setBuddy(NoteEdit);
    layout->addWidget(NoteEdit);

    DetailsView = new QPlainTextEdit(m_reportText, this);
    DetailsView->setReadOnly(true);
    DetailsView->setLineWrapMode(QPlainTextEdit::NoWrap);
    DetailsView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    DetailsView->setMinimumHeight(260);
    // Hidden to match DetailsButton, which starts unchecked; ToggleDetails keeps the two in step
    // from then on.
    DetailsView->hide();
    layout->addWidget(DetailsView, 1);

    auto* buttons = new QHBoxLayout;
    DetailsButton = new QPushButton(LoadResString("&Details"), this);
    DetailsButton->setCheckable(true);
    CopyButton = new QPushButton(LoadResString("&Copy"), this);
    SaveButton = new QPushButton(LoadResString("&Save..."), this);
    for (QPushButton* button : {DetailsButton, CopyButton, SaveButton}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then
        // press whichever of these has the focus.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    // SendButton stays null when this test fails, and code that uses it must allow for that.
    if (report.MailingAllowed && !TDeployment::Value(QStringLiteral("SupportEmail")).isEmpty()) {
        SendButton = new QPushButton(LoadResString("&Send Error Report"), this);
        SendButton->setDefault(true);
        buttons->addWidget(SendButton);
        connect(SendButton, &QPushButton::clicked, this, &TCrashReportDialog::SendReport);
    }
    DontSendButton = new QPushButton(LoadResString("&Don't Send"), this);
    // Enter means "Don't Send" only when there is no send button to be the default.
    DontSendButton->setAutoDefault(SendButton == nullptr);
    DontSendButton->setDefault(SendButton == nullptr);
    buttons->addWidget(DontSendButton);
    layout->addLayout(buttons);

    connect(DetailsButton, &QPushButton::toggled, this, &TCrashReportDialog::ToggleDetails);
    connect(CopyButton, &QPushButton::clicked, this, &TCrashReportDialog::CopyReport);
    connect(SaveButton, &QPushButton::clicked, this, &TCrashReportDialog::SaveReport);
    connect(DontSendButton, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(560);
}

void TCrashReportDialog::Execute(const TCrashReport& report)
{
    TCrashReportDialog dialog(report, QApplication::activeWindow());
    dialog.exec();
}

// Drops the "Modules :" heading and the lines starting with "0x" directly below it. The first
// other line ends the list and is kept, so "0x" lines elsewhere in the report, such as addresses
// in a call stack, survive.
QString TCrashReportDialog::MailBody(const QString& report)
{
    QStringList lines;
    bool inModules = false;
    for (const QString& line : report.split(u'\n')) {
        if (line == kModules) {
            inModules = true;
            continue;
        }
        if (inModules && line.startsWith(QStringLiteral("0x")))
            continue;
        inModules = false;
        lines << line;
    }
    QString body = lines.join(u'\n');
    // The limit counts UTF-8 bytes, in which an umlaut takes two.
    if (body.toUtf8().size() <= kMailBodyLimit)
        return body;
    // Whole lines, so that no character is cut in two.
    const qsizetype room = kMailBodyLimit - kCutMarker.toUtf8().size() - 1;
    QString cut;
    qsizetype size = 0;
    for (const QString& line : lines) {
        // The marker takes 10 bytes, so room is 32768 - 10 - 1 = 32757, and the cut text with its
        // marker stays below the limit. The added 1 is the line break. If the very first line is
        // too long, the body is the marker alone.
        const qsizetype lineSize = line.toUtf8().size() + 1;
        if (size + lineSize > room)
            break;
        cut += line + u'\n';
        size += lineSize;
    }
    return cut + kCutMarker;
}

QString TCrashReportDialog::ReportText() const
{
    // A note of blanks counts as none, and the report is returned unchanged. Otherwise the note
    // starts on a line of its own: the report "A" with the note " hi " becomes "A", "User Note :"
    // and "hi" on three lines.
    const QString note = NoteEdit->toPlainText().trimmed();
    if (note.isEmpty())
        return m_reportText;
    return m_reportText + (m_reportText.endsWith(u'\n') ? QString() : QStringLiteral("\n"))
           + QStringLiteral("User Note :\n") + note + u'\n';
}

void TCrashReportDialog::ToggleDetails()
{
    DetailsView->setVisible(DetailsButton->isChecked());
    // Lets the window grow or shrink with the details.
    adjustSize();
}

void TCrashReportDialog::CopyReport()
{
    QGuiApplication::clipboard()->setText(ReportText());
}

void TCrashReportDialog::SaveReport()
{
    const QString fileName = TFileFilter::PromptForFileName({TFileFilters::ffText, TFileFilters::ffAllFiles}, TFileFilters::ffText,
                                                            LoadResString("Save Error Report"),
                                                            {TOpenOption::ofOverwritePrompt}, true);
    // An empty name means that no file was chosen, which is not an error.
    if (fileName.isEmpty())
        return;
    if (!WriteWhole(fileName, ReportText()))
        ShowError(QStringLiteral("Der Fehlerbericht konnte nicht nach %1 gespeichert werden.").arg(fileName));
}

void TCrashReportDialog::SendReport()
{
    const QString text = ReportText();
    // The attachment is the file: the note goes into it first.
    if (text != m_reportText && WriteWhole(m_report.Path, text))
        m_reportText = text;
    try {
        SendMailToList({TDeployment::Value(QStringLiteral("SupportEmail"))}, TEurekaUtils::MailSubject(), MailBody(text),
                       true, {m_report.Path});
    } catch (const EMapiError& error) {
        ShowError(error.Message());
        // The window stays open after a failed mailing, so the user can still copy or save the
        // report.
        return;
    }
    accept();
}
