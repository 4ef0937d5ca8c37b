#pragma once
// The program's about box: icon, title, version (marked "OUTDATED" when a newer one is
// known), notice line, and links to the support e-mail, the maker's web site and support
// page (deployment values) and an optional product page. A link whose address is empty
// is hidden with its caption. The action that shows it is always enabled.

#include <QAction>
#include <QDialog>

class QLabel;
class QMenu;
class QPlainTextEdit;
class TUrlLabel;

/// The year of the notice line: that of the file's last change as stored (UTC), or the
/// clock's year when the file time cannot be read.
int NoticeYear(const QString& programFile);

class TQevAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TQevAboutForm(QWidget* parent = nullptr);

    QLabel* ProductName = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* OutdatedLabel = nullptr;
    QLabel* NoticeLabel = nullptr;
    QLabel* MakerLabel = nullptr;
    QLabel* EMailCaption = nullptr;
    TUrlLabel* EMailLink = nullptr;
    QLabel* SupportCaption = nullptr;
    TUrlLabel* SupportLink = nullptr;
    QLabel* WebSiteCaption = nullptr;
    TUrlLabel* WebSiteLink = nullptr;
    QLabel* ProductPageCaption = nullptr;
    TUrlLabel* ProductPageLink = nullptr;
    QPlainTextEdit* Notices = nullptr;
    QMenu* LinkMenu = nullptr;

    /// Shows Caption as Link opening Url; both hidden when Caption is empty.
    static void ShowLink(QLabel& caption, TUrlLabel& link, const QString& text, const QString& url);
    /// The caption of the link last right-clicked; "Copy URL" and "Open URL" work on it.
    QString LastRightClicked() const { return m_lastRightClicked; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TUrlLabel* AddLink(class QGridLayout& grid, int row, const char* caption, QLabel*& captionLabel);
    void PlaceOutdatedMarker();

    QString m_lastRightClicked;
};

class TQevAboutBox : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString EMail READ EMail WRITE SetEMail)
    Q_PROPERTY(QString ProductHomeLabel READ ProductHomeLabel WRITE SetProductHomeLabel)
    Q_PROPERTY(QString ProductHomeUrl READ ProductHomeUrl WRITE SetProductHomeUrl)
    Q_PROPERTY(QString Edition READ Edition WRITE SetEdition)

public:
    explicit TQevAboutBox(QObject* owner = nullptr);

    QString EMail() const { return m_eMail; }
    void SetEMail(const QString& value) { m_eMail = value; }
    QString ProductHomeLabel() const { return m_productHomeLabel; }
    void SetProductHomeLabel(const QString& value) { m_productHomeLabel = value; }
    QString ProductHomeUrl() const { return m_productHomeUrl; }
    void SetProductHomeUrl(const QString& value) { m_productHomeUrl = value; }
    QString Edition() const { return m_edition; }
    void SetEdition(const QString& value) { m_edition = value; }
    /// One notice per line, shown below the links when not blank.
    QString AdditionalNotices() const { return m_notices; }
    void SetAdditionalNotices(const QString& value) { m_notices = value; }

    /// The support e-mail link: "mailto:" the address with the subject "Help request for
    /// <title> version <file version>", encoded.
    QString MailtoUrl() const;
    /// The filled form, not shown yet.
    std::unique_ptr<TQevAboutForm> CreateForm() const;
    /// Shows the form modally.
    void Execute();

private:
    QString m_eMail;
    QString m_productHomeLabel;
    QString m_productHomeUrl;
    QString m_edition;
    QString m_notices;
};

class TAboutAction : public QAction
{
    Q_OBJECT
    Q_PROPERTY(QString Edition READ Edition WRITE SetEdition)

public:
    explicit TAboutAction(QObject* parent = nullptr);

    /// Never null: a box destroyed while the action lives is replaced at once.
    TQevAboutBox* AboutBox() const { return m_box; }
    QString Edition() const { return m_edition; }
    void SetEdition(const QString& value);

private:
    void MakeBox();

    TQevAboutBox* m_box = nullptr;
    QString m_edition;
};
