/*
 * Sends mails through a shell script in place of the mail program and compares the arguments it
 * recorded. A test first calls UseScript with the exit status it wants, then sends, then reads the
 * arguments back or looks at the kind of error raised. The mail program is a setting that outlives
 * the test, so the fixture keeps the previous one and restores it.
 */
#include "framework/Qev.Net.Mapi.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace {

/// xdg-email replaced by a script that writes its arguments, one a line, and ends with a
/// status.
class MapiTest : public ::testing::Test
{
protected:
    MapiTest() : m_folder(TestEnvironment::Root() + QStringLiteral("/mapi"))
    {
        // Removes the recorded arguments of an earlier test, which could otherwise be taken for
        // those of this one.
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
    }
    ~MapiTest() override { SetMailProgram(m_previous); }

    void UseScript(int status)
    {
        const QString path = m_folder + QStringLiteral("/xdg-email");
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"%1/args\"\nexit %2\n").arg(m_folder).arg(status).toUtf8());
        // The script must be closed before it runs: its text may still be buffered, and Linux
        // refuses to execute a file that is open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetMailProgram(path);
    }

    // Each argument ends with a newline, so the split leaves an empty last element, which is
    // removed. An argument that itself contains a newline comes back as two entries, as the body
    // "Zeile 1\nZeile 2" does.
    QStringList Arguments() const
    {
        QFile file(m_folder + QStringLiteral("/args"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        lines.removeLast();
        return lines;
    }

    /// The kind of the EMapiError that Send raised; none when it raised nothing.
    template <typename Send>
    static std::optional<TMapiErrorKind> ErrorOf(Send send)
    {
        try {
            send();
        } catch (const EMapiError& error) {
            return error.Kind();
        }
        return std::nullopt;
    }

    const QString m_folder;
    // Setting the program returns the one before it, which is how the value to restore is
    // obtained.
    const QString m_previous = SetMailProgram(QStringLiteral("xdg-email"));
};

// The semicolon inside the quotes does not separate, so three recipients result and not four. They
// follow the options, without the blanks around them.
TEST_F(MapiTest, RecipientsSplitAtCommaAndSemicolonKeepingQuotedParts)
{
    UseScript(0);
    SendMail(QStringLiteral("a@x.de, b@y.de; \"Müller; Hans\" <h@z.de>"), QStringLiteral("Betreff"),
             QStringLiteral("Zeile 1\nZeile 2"), true);
    EXPECT_EQ(Arguments(), (QStringList{"--utf8", "--subject", "Betreff", "--body", "Zeile 1", "Zeile 2", "a@x.de",
                                        "b@y.de", "\"Müller; Hans\" <h@z.de>"}));
}

TEST_F(MapiTest, NoRecipientsOpensTheComposeWindowWithoutAddresses)
{
    UseScript(0);
    SendMail(QString(), QStringLiteral("S"), QStringLiteral("B"), true);
    EXPECT_EQ(Arguments(), (QStringList{"--utf8", "--subject", "S", "--body", "B"}));
}

TEST_F(MapiTest, EveryAttachmentIsOneAttachArgument)
{
    UseScript(0);
    SendMailToList({QStringLiteral("support@example.org")}, QStringLiteral("S"), QStringLiteral("B"), false,
                   {QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b c.zip")});
    EXPECT_EQ(Arguments(), (QStringList{"--utf8", "--subject", "S", "--body", "B", "--attach", "/tmp/a.txt", "--attach",
                                        "/tmp/b c.zip", "support@example.org"}));
}

// Exit status 3 and a program that cannot be started give the same kind, NoMailProgram, while
// status 1 means Failed.
TEST_F(MapiTest, FailuresRaiseTheirKind)
{
    const auto send = [] { SendMail(QStringLiteral("a@x.de"), QStringLiteral("S"), QStringLiteral("B"), true); };
    UseScript(3);
    EXPECT_EQ(ErrorOf(send), TMapiErrorKind::NoMailProgram);
    UseScript(1);
    EXPECT_EQ(ErrorOf(send), TMapiErrorKind::Failed);
    SetMailProgram(m_folder + QStringLiteral("/missing-xdg-email"));
    EXPECT_EQ(ErrorOf(send), TMapiErrorKind::NoMailProgram);
}

TEST_F(MapiTest, TheFailureTextNamesTheExitStatus)
{
    UseScript(1);
    try {
        SendMail(QString(), QStringLiteral("S"), QStringLiteral("B"), true);
        FAIL() << "no EMapiError";
    } catch (const EMapiError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("xdg-email failed with exit status 1."));
    }
}

} // namespace
