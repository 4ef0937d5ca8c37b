#include "framework/Qev.Net.Mapi.h"

#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.StrUtils.h"
#include "platform/rtl/FormatSettings.h"

#include <QProcess>

#include <mutex>
#include <utility>

namespace {

/// xdg-email's status for "a required tool could not be found".
constexpr int kNoMailTool = 3;

struct TMailProgram
{
    std::mutex mutex;
    QString program = QStringLiteral("xdg-email");
};

TMailProgram& MailProgram()
{
    static TMailProgram program;
    return program;
}

QString CurrentMailProgram()
{
    std::lock_guard lock(MailProgram().mutex);
    return MailProgram().program;
}

[[noreturn]] void RaiseNoMailProgram()
{
    throw EMapiError(TMapiErrorKind::NoMailProgram, LoadResString("No mail program found (xdg-email)."));
}

} // namespace

EMapiError::EMapiError(TMapiErrorKind kind, const QString& message) : Exception(message), m_kind(kind) {}

void SendMail(const QString& recipients, const QString& subject, const QString& body, bool showDialog)
{
    QStringList list;
    if (!recipients.isEmpty())
        for (const QString& recipient : SplitQuotedText(QString(recipients).replace(u',', u';'), u';', u'"', true, true))
            if (!recipient.isEmpty())
                list << recipient;
    SendMailToList(list, subject, body, showDialog);
}

void SendMailToList(const QStringList& recipients, const QString& subject, const QString& body, bool,
                    const QStringList& attachments)
{
    // Qt hands the arguments over in UTF-8 whatever the locale.
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"), body};
    for (const QString& attachment : attachments)
        arguments << QStringLiteral("--attach") << attachment;
    arguments << recipients;
    QProcess process;
    process.start(CurrentMailProgram(), arguments);
    if (!process.waitForStarted())
        RaiseNoMailProgram();
    process.waitForFinished(-1);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return;
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == kNoMailTool)
        RaiseNoMailProgram();
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    throw EMapiError(TMapiErrorKind::Failed, Format(LoadResString("xdg-email failed with exit status %d."), {status}));
}

QString SetMailProgram(const QString& program)
{
    std::lock_guard lock(MailProgram().mutex);
    return std::exchange(MailProgram().program, program);
}
