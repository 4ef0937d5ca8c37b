#pragma once
// E-mail through the desktop's mail program: xdg-email opens its compose window with the
// recipients, subject, body and attachments filled in, and the user sends. Every mail of
// the program goes this way (payment files, crash reports, "/ERRORREPORT").

#include "platform/rtl/Exception.h"

#include <QString>
#include <QStringList>

enum class TMapiErrorKind {
    /// xdg-email is missing, or found no mail program (its exit status 3).
    NoMailProgram,
    /// Any other exit status, or a crash.
    Failed
};

class EMapiError : public Exception
{
public:
    EMapiError(TMapiErrorKind kind, const QString& message);
    QString ClassName() const override { return QStringLiteral("EMapiError"); }
    TMapiErrorKind Kind() const { return m_kind; }

private:
    TMapiErrorKind m_kind;
};

/// Recipients separated by "," or ";"; a part in double quotes may hold either. An empty
/// text opens the compose window without recipients.
void SendMail(const QString& recipients, const QString& subject, const QString& body, bool showDialog);
/// Opens the compose window; raises EMapiError when that fails. xdg-email always shows the
/// window, so ShowDialog false (send at once) behaves like true.
void SendMailToList(const QStringList& recipients, const QString& subject, const QString& body, bool showDialog,
                    const QStringList& attachments = {});
/// The program run in place of "xdg-email" (tests); returns the previous one.
QString SetMailProgram(const QString& program);
