#include "ui/core/AutomationServices.h"

#include <QProcess>

#include <cstdio>

namespace {

// xdg-email: "A required tool could not be found".
constexpr int kNoMailTool = 3;

}

void TStandardOutputClipboard::SetText(const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!plain.endsWith(u'\n'))
        plain += u'\n';
    const QByteArray bytes = plain.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString TCancelledFolderChooser::ChooseFolder(const QString&, const QString&)
{
    return {};
}

TXdgEmailMailer::TXdgEmailMailer(QString program) : m_program(std::move(program)) {}

TMailResult TXdgEmailMailer::Send(const QString& subject, const QString& body, const QString& attachment)
{
    QProcess process;
    process.start(m_program, {QStringLiteral("--subject"), subject, QStringLiteral("--body"), body,
                              QStringLiteral("--attach"), attachment});
    if (!process.waitForStarted())
        return TMailResult::NoMailAccount;
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return TMailResult::Failed;
    if (process.exitCode() == kNoMailTool)
        return TMailResult::NoMailAccount;
    return process.exitCode() == 0 ? TMailResult::Sent : TMailResult::Failed;
}

TAutomationServices& NoGuiAutomationServices()
{
    static TStandardOutputClipboard clipboard;
    static TCancelledFolderChooser folderChooser;
    static TXdgEmailMailer mailer;
    static TAutomationServices services{clipboard, folderChooser, mailer};
    return services;
}
