/*
 * Stands in for the desktop when there is no window: clipboard text is printed, a folder choice
 * comes back empty, and mail exceptions become result values.
 */
#include "ui/core/AutomationServices.h"

#include "framework/Qev.Net.Mapi.h"

#include <cstdio>

void TStandardOutputClipboard::SetText(const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The test looks at the end of the text, so "12,50" gains a line end and an empty text prints
    // one blank line.
    if (!plain.endsWith(u'\n'))
        plain += u'\n';
    const QByteArray bytes = plain.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString TCancelledFolderChooser::ChooseFolder(const QString&, const QString&, const QString&)
{
    return {};
}

TMailResult TXdgEmailMailer::Send(const QString& subject, const QString& body, const QString& attachment)
{
    try {
        SendMailToList({}, subject, body, true, {attachment});
    } catch (const EMapiError& error) {
        return error.Kind() == TMapiErrorKind::NoMailProgram ? TMailResult::NoMailAccount : TMailResult::Failed;
    }
    return TMailResult::Sent;
}

TAutomationServices& NoGuiAutomationServices()
{
    // The returned struct holds references, so the objects behind it are static too.
    static TStandardOutputClipboard clipboard;
    static TCancelledFolderChooser folderChooser;
    static TXdgEmailMailer mailer;
    static TAutomationServices services{clipboard, folderChooser, mailer};
    return services;
}
