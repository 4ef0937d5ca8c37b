#pragma once
// The report window: says that an error occurred, names the exception, takes the user's
// note and offers the whole report (details, copy, save) and, with a support address and
// unless the program is too old, mailing it to the support desk. The report file stays in
// the crash folder.

#include "framework/Qev.EurekaLog.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TCrashReportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TCrashReportDialog(const TCrashReport& report, QWidget* parent = nullptr);

    /// Shows the window for Report, modal.
    static void Execute(const TCrashReport& report);
    /// The mail body: the report without its module list, cut at 32 KiB (xdg-email hands
    /// it over on a command line) with a last line "[gekürzt]".
    static QString MailBody(const QString& report);

    /// The report file's text with the user's note added.
    QString ReportText() const;

    QLabel* Heading = nullptr;
    QLabel* Explanation = nullptr;
    QLabel* ExceptionLabel = nullptr;
    QLabel* NoteLabel = nullptr;
    QPlainTextEdit* NoteEdit = nullptr;
    QPlainTextEdit* DetailsView = nullptr;
    QPushButton* DetailsButton = nullptr;
    QPushButton* CopyButton = nullptr;
    QPushButton* SaveButton = nullptr;
    /// Absent without "SupportEmail" or when mailing is off for this report.
    QPushButton* SendButton = nullptr;
    QPushButton* DontSendButton = nullptr;

private:
    void ToggleDetails();
    void CopyReport();
    void SaveReport();
    void SendReport();

    TCrashReport m_report;
    QString m_reportText;
};
