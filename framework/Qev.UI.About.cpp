/*
 * Shows the About dialog. Triggering TAboutAction runs its TQevAboutBox, which builds a new
 * TQevAboutForm for each showing and runs it modally. The form's constructor fills in what the
 * application and the deployment supply; CreateForm then sets the e-mail, product page, notices
 * and edition from the box, before the form is shown and its size fixed. The action keeps its own
 * copy of the edition because its box can be destroyed and replaced.
 */
#include "framework/Qev.UI.About.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Deployment.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.UrlLabel.h"
#include "framework/Qev.Version.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FormatSettings.h"

#include "VelmoVersion.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

constexpr int IconSize = 48;
// 100-nanosecond units from 1601-01-01 to 1970-01-01.
constexpr quint64 FileTimeUnixEpoch = 116444736000000000ull;

QString FileVersion()
{
    return TVersion::GetFileInfo(TFileInfoKey::fiFileVersion);
}

// Goes through ShellExecute and so does nothing under NOGUI; the result is not reported to the
// user.
void OpenAddress(QWidget* owner, const QString& address)
{
    TExecute::ShellExecute(owner, QStringLiteral("open"), address, {}, {}, SW_SHOWNORMAL);
}

} // namespace

// Takes the year of the program file's last change, and the current year when that time cannot be
// read or lies before 1970.
int NoticeYear(const QString& programFile)
{
    TQevFileTime time;
    if (TFile::GetTime(programFile, time, TDateType::dtLastChange) && time.Value() >= FileTimeUnixEpoch) {
        // The check above keeps this unsigned subtraction from wrapping. For example
        // 133485408000000000 leaves 1704067200 seconds, which is 2024-01-01. Reading it as UTC
        // gives the same year in every time zone.
        const qint64 seconds = qint64((time.Value() - FileTimeUnixEpoch) / 10000000ull);
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).date().year();
    }
    return Clock::Today().year();
}

// ---- the form ------------------------------------------------------------------------

TQevAboutForm::TQevAboutForm(QWidget* parent)
    : QDialog(parent)
{
    setFont(QApplication::font());
    const QString title = Application().Title();
    setWindowTitle(Format(LoadResString("About %s"), {title}));

    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(IconSize, IconSize));
    icon->setAlignment(Qt::AlignTop);

    ProductName = new QLabel(title, this);
    QFont big = ProductName->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    ProductName->setFont(big);

    VersionLabel = new QLabel(Format(LoadResString("Version %s"), {FileVersion()}), this);
    OutdatedLabel = new QLabel(LoadResString("OUTDATED"), this);
    QFont bold = OutdatedLabel->font();
    bold.setBold(true);
    OutdatedLabel->setFont(bold);
    const TQevGlobalOptions* options = TQevGlobalOptions::Instance();
    // Without global options the label stays hidden.
    OutdatedLabel->setVisible(options && options->IsOutdated());
    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(10);
    versionRow->addWidget(VersionLabel);
    versionRow->addWidget(OutdatedLabel);
    versionRow->addStretch();

    NoticeLabel = new QLabel(QStringLiteral("Copyright © %1 %2")
                                 .arg(NoticeYear(TSystem::GetModuleFileName()))
                                 .arg(QStringLiteral(VELMO_COMPANY_NAME)),
                             this);
    MakerLabel = new QLabel(QStringLiteral(VELMO_COMPANY_NAME), this);

    // One menu serves all the links. Its actions read m_lastRightClicked when they are triggered,
    // so the handler in AddLink has to set it before the menu pops up.
    LinkMenu = new QMenu(this);
    LinkMenu->addAction(LoadResString("Copy URL"), this,
                        [this] { QGuiApplication::clipboard()->setText(m_lastRightClicked); });
    LinkMenu->addAction(LoadResString("Open URL"), this, [this] { OpenAddress(this, m_lastRightClicked); });

    auto* links = new QGridLayout;
    links->setHorizontalSpacing(8);
    EMailLink = AddLink(*links, 0, "E-Mail:", EMailCaption);
    SupportLink = AddLink(*links, 1, "Support:", SupportCaption);
    WebSiteLink = AddLink(*links, 2, "Internet:", WebSiteCaption);
    ProductPageLink = AddLink(*links, 3, "Product Page:", ProductPageCaption);
    links->setColumnStretch(1, 1);

    Notices = new QPlainTextEdit(this);
    Notices->setReadOnly(true);
    // Stays hidden until CreateForm has notices to put in.
    Notices->setVisible(false);
    Notices->setMinimumWidth(360);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadResString("Close"), QDialogButtonBox::RejectRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* text = new QVBoxLayout;
    text->addWidget(ProductName);
    text->addLayout(versionRow);
    text->addWidget(NoticeLabel);
    text->addWidget(MakerLabel);
    text->addSpacing(6);
    text->addLayout(links);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Notices, 1);
    layout->addWidget(buttons);

    // Addresses the program has are those of the deployment.
    ShowLink(*WebSiteCaption, *WebSiteLink, TDeployment::Value(QStringLiteral("WebSite")), {});
    const QString supportPage = TDeployment::Value(QStringLiteral("SupportPage"));
    // The deployment value is a pattern that takes the article number and the file version. An
    // empty one skips formatting and gives an empty text, which hides the row.
    const QString supportUrl = supportPage.isEmpty() ? QString() : Format(supportPage, {ArticleNumber(), FileVersion()});
    ShowLink(*SupportCaption, *SupportLink, supportUrl, {});
    // These two rows start out hidden; CreateForm fills them when the box has values.
    ShowLink(*ProductPageCaption, *ProductPageLink, {}, {});
    ShowLink(*EMailCaption, *EMailLink, {}, {});
}

// Returns the link and hands back its caption through captionLabel. The form is the parent of both
// and deletes them.
TUrlLabel* TQevAboutForm::AddLink(QGridLayout& grid, int row, const char* caption, QLabel*& captionLabel)
{
    captionLabel = new QLabel(LoadResString(caption), this);
    auto* link = new TUrlLabel(this);
    link->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(link, &QWidget::customContextMenuRequested, this, [this, link](const QPoint& position) {
        m_lastRightClicked = link->text();
        // The position is relative to the link, so it is converted to screen coordinates. popup()
        // returns at once, before an action is chosen.
        LinkMenu->popup(link->mapToGlobal(position));
    });
    grid.addWidget(captionLabel, row, 0);
    grid.addWidget(link, row, 1);
    return link;
}

// The text alone decides whether the row is visible: with an empty text the caption and link both
// vanish, even if a URL is given.
void TQevAboutForm::ShowLink(QLabel& caption, TUrlLabel& link, const QString& text, const QString& url)
{
    link.setText(text);
    link.SetURL(url);
    caption.setVisible(!text.isEmpty());
    link.setVisible(!text.isEmpty());
}

void TQevAboutForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Fixed only now because the size hint depends on which rows and notices are visible, and
    // those can change until the form is shown.
    setFixedSize(sizeHint());
}

// ---- the box -------------------------------------------------------------------------

TQevAboutBox::TQevAboutBox(QObject* owner)
    : QObject(owner)
{
}

// The query and the full encoding escape the subject, so a blank becomes %20 and an "&" in the
// title does not end the subject early.
QString TQevAboutBox::MailtoUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(m_eMail);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"),
                       Format(LoadResString("Help request for %s version %s"), {Application().Title(), FileVersion()}));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

std::unique_ptr<TQevAboutForm> TQevAboutBox::CreateForm() const
{
    // The active window becomes the parent; when there is none the form stands alone. The caller
    // owns the form either way.
    auto form = std::make_unique<TQevAboutForm>(QApplication::activeWindow());
    TQevAboutForm::ShowLink(*form->EMailCaption, *form->EMailLink, m_eMail, m_eMail.isEmpty() ? QString() : MailtoUrl());
    // Label and URL stand in for each other: with only one of them set, it serves as both. With
    // neither, the text is empty and the row is hidden.
    const QString label = m_productHomeLabel.isEmpty() ? m_productHomeUrl : m_productHomeLabel;
    const QString url = m_productHomeUrl.isEmpty() ? m_productHomeLabel : m_productHomeUrl;
    TQevAboutForm::ShowLink(*form->ProductPageCaption, *form->ProductPageLink, label, url);
    form->Notices->setPlainText(m_notices);
    // Notices made up only of white space count as none.
    form->Notices->setVisible(!m_notices.trimmed().isEmpty());
    const QString title = Application().Title();
    form->ProductName->setText(m_edition.isEmpty() ? title : title + u' ' + m_edition);
    return form;
}

void TQevAboutBox::Execute()
{
    // The temporary pointer lives until the end of this statement, so the form exists while exec()
    // runs and is deleted right after it.
    CreateForm()->exec();
}

// ---- the action ----------------------------------------------------------------------

TAboutAction::TAboutAction(QObject* parent)
    : QAction(QStringLiteral("&About..."), parent)
{
    MakeBox();
    // The lambda reads m_box at the moment of the trigger and therefore reaches the current box,
    // also after a replacement.
    connect(this, &QAction::triggered, this, [this] { m_box->Execute(); });
}

void TAboutAction::SetEdition(const QString& value)
{
    // Kept here as well as in the box, so that MakeBox can give it to a replacement.
    m_edition = value;
    m_box->SetEdition(value);
}

// Keeps m_box pointing to a live box: when one is destroyed, the next is made at once. Only the
// edition carries over; other settings of the old box are lost. When the action itself is
// destroyed, Qt removes its connections before deleting its children, so no further box is made.
void TAboutAction::MakeBox()
{
    m_box = new TQevAboutBox(this);
    m_box->setObjectName(QStringLiteral("QevAboutBox"));
    m_box->SetEdition(m_edition);
    connect(m_box, &QObject::destroyed, this, [this] { MakeBox(); });
}
