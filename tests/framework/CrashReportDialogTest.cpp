/*
 * Drives the crash report dialog offscreen with simulated clicks and compares its widgets, the
 * files it writes and the arguments it hands to the mail program. Each test starts from one report
 * file and a TCrashReport that the fixture fills; a shell script takes the place of the mail
 * program, so a click on the send button leaves an argument list that the test reads back. The
 * support address, the application title and the mail program outlive a single dialog, so the
 * fixture clears or restores them at the end. Whether a send button exists is settled when the
 * dialog is built, so address and m_report must be set before that.
 */
#include "framework/Qev.UI.CrashReportDialog.h"

#include "framework/Qev.Net.Mapi.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TestEnvironment.h"

#include <VelmoVersion.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The order of the sections matters to the tests: the text before "Call Stack :" is the head that
// a shortened mail must keep, and the text before "Modules :" is the whole mail body of a short
// report. The first line is also the expected mail subject.
const QString kReport = QStringLiteral("Velmo Error Log V" VELMO_FILE_VERSION "\n"
                                       "Exception Type : EConvertError\n"
                                       "Exception Message : 'x' is not a valid integer value\n"
                                       "Exception ID : 1A2B3C4D\n"
                                       "Call Stack :\n"
                                       "#0 0x55d0c0de1234 velmo+0x1234 Probe() (Probe.cpp:12)\n"
                                       "Modules :\n"
                                       "0x55d0c0de0000 /usr/bin/velmo\n"
                                       "0x7f0000000000 /usr/lib/x86_64-linux-gnu/libc.so.6\n");

/// A report in the crash folder, the window offscreen, "SupportEmail" set and xdg-email
/// replaced by a script that writes its arguments separated by NUL.
class CrashReportDialogTest : public ::testing::Test
{
protected:
    CrashReportDialogTest() : m_folder(TestEnvironment::Root() + QStringLiteral("/crash-dialog"))
    {
        // An argument file left by an earlier test would otherwise pass for the output of this
        // one.
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
        Application().SetTitle(QStringLiteral("Velmo"));
        m_report.Path = m_folder + QStringLiteral("/Velmo-20260101-101010-42.txt");
        m_report.ExceptionText = QStringLiteral("EConvertError: 'x' is not a valid integer value");
        WriteFile(m_report.Path, kReport.toUtf8());
        SetSupportEmail(QStringLiteral("support@example.org"));
        const QString script = m_folder + QStringLiteral("/xdg-email");
        // The shell's printf repeats its format for each argument, so each one ends in a NUL. The
        // mail body contains line breaks, so a list with one argument per line could not be split
        // again. arg() fills in %1 and leaves %s alone.
        WriteFile(script, QStringLiteral("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"%1/args\"\n").arg(m_folder).toUtf8());
        // A file created by QFile has no execute permission, and without it the script could not
        // be started.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_previousMailProgram = SetMailProgram(script);
    }
    ~CrashReportDialogTest() override
    {
        SetMailProgram(m_previousMailProgram);
        SetSupportEmail(QString());
        Application().Reset();
    }

    // The ASSERT macros return without a value, so they compile in a void function such as this
    // one but not in the constructor that calls it. A failure is recorded, yet the caller goes on.
    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    }

    // A file that cannot be opened gives an empty array, so it is the caller's comparison that
    // fails.
    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    static void SetSupportEmail(const QString& address)
    {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\Qev Software\\Velmo\\Deployment"), true));
        registry.WriteString(QStringLiteral("SupportEmail"), address);
    }

    // Each argument ends in NUL, so "a", NUL, "b", NUL splits into "a", "b" and an empty rest,
    // which is dropped. If the script never ran, the one empty string from the split is dropped
    // and the list is empty.
    QStringList MailArguments() const
    {
        QStringList arguments = QString::fromUtf8(ReadFile(m_folder + QStringLiteral("/args"))).split(QChar(0));
        arguments.removeLast();
        return arguments;
    }

    const QString m_folder;
    TCrashReport m_report;
    QString m_previousMailProgram;
};

TEST_F(CrashReportDialogTest, ShowsTheErrorAndTheWholeReportOnDetails)
{
    TCrashReportDialog dialog(m_report);
    // isVisible() is false for a child of a hidden window, so without this the check after the
    // click could not succeed.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Velmo"));
    EXPECT_EQ(dialog.Heading->text(), QStringLiteral("Error occurred"));
    EXPECT_EQ(dialog.ExceptionLabel->text(), m_report.ExceptionText);
    EXPECT_FALSE(dialog.DetailsView->isVisible());

    QTest::mouseClick(dialog.DetailsButton, Qt::LeftButton);

    EXPECT_TRUE(dialog.DetailsView->isVisible());
    EXPECT_EQ(dialog.DetailsView->toPlainText(), kReport);
    ASSERT_NE(dialog.SendButton, nullptr);
    EXPECT_TRUE(dialog.SendButton->isDefault());
}

TEST_F(CrashReportDialogTest, SaveWritesTheReportWithTheUsersNote)
{
    const QString target = m_folder + QStringLiteral("/kopie.txt");
    ScriptedDialogPresenter dialogs;
    TDialogAnswer answer;
    answer.ModalResult = mrOk;
    answer.Files = {target};
    // The click below opens the file dialog, so its answer has to be prepared beforehand.
    dialogs.Expect(TDialogKind::SaveDialog, QStringLiteral("Save Error Report"), answer);
    TCrashReportDialog dialog(m_report);
    dialog.NoteEdit->setPlainText(QStringLiteral("Ich habe gespeichert."));

    QTest::mouseClick(dialog.SaveButton, Qt::LeftButton);

    EXPECT_EQ(ReadFile(target), (kReport + QStringLiteral("User Note :\nIch habe gespeichert.\n")).toUtf8());
    // The note goes into the saved copy; the report in the crash folder stays as it was.
    EXPECT_EQ(ReadFile(m_report.Path), kReport.toUtf8());
}

TEST_F(CrashReportDialogTest, SendHandsTheReportToTheMailProgram)
{
    TCrashReportDialog dialog(m_report);

    QTest::mouseClick(dialog.SendButton, Qt::LeftButton);

    const QStringList arguments = MailArguments();
    // Stops here on a wrong count, because the indexed accesses below would run past the end of a
    // shorter list.
    ASSERT_EQ(arguments.size(), 8) << arguments.join(u'|').toStdString();
    EXPECT_EQ(arguments.mid(0, 3), (QStringList{"--utf8", "--subject", "Velmo Error Log V" VELMO_FILE_VERSION}));
    EXPECT_EQ(arguments[3], QStringLiteral("--body"));
    EXPECT_EQ(arguments[4], TCrashReportDialog::MailBody(kReport));
    // The module list is left out of the body, but the mail still carries it in the attached
    // report.
    EXPECT_FALSE(arguments[4].contains(QStringLiteral("libc.so.6")));
    EXPECT_TRUE(arguments[4].contains(QStringLiteral("Probe() (Probe.cpp:12)")));
    EXPECT_EQ(arguments.mid(5), (QStringList{"--attach", m_report.Path, "support@example.org"}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(CrashReportDialogTest, AMailFailureIsShownAndTheWindowStays)
{
    // No such file exists, so starting it fails. The destructor still restores the program that
    // the constructor saved.
    SetMailProgram(m_folder + QStringLiteral("/no-xdg-email"));
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("xdg-email"), mrOk);
    TCrashReportDialog dialog(m_report);
    dialog.show();

    QTest::mouseClick(dialog.SendButton, Qt::LeftButton);

    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(CrashReportDialogTest, NoSendButtonWithoutSupportAddressOrWhenMailingIsOff)
{
    SetSupportEmail(QString());
    EXPECT_EQ(TCrashReportDialog(m_report).SendButton, nullptr);
    // With the address back in place, MailingAllowed is the one remaining reason for the missing
    // button.
    SetSupportEmail(QStringLiteral("support@example.org"));
    m_report.MailingAllowed = false;
    EXPECT_EQ(TCrashReportDialog(m_report).SendButton, nullptr);
}

TEST_F(CrashReportDialogTest, ALongReportIsCutForTheMailBody)
{
    QString report = kReport.section(QStringLiteral("Modules :"), 0, 0);
    // Measured in UTF-8 bytes like the limit below. The added line has 72 characters but 75 bytes
    // because of its three umlauts, so a cut at 32768 characters would give about 34000 bytes and
    // miss the limit.
    while (report.toUtf8().size() < 200 * 1024)
        report += QStringLiteral("#9 0x55d0c0de1234 velmo+0x1234 Zahlungsläufe::Prüfen() (Prüfung.cpp:99)\n");
    report += QStringLiteral("Modules :\n0x55d0c0de0000 /usr/bin/velmo\n");

    const QString body = TCrashReportDialog::MailBody(report);

    // The limit includes the marker that is appended after the cut.
    EXPECT_LE(body.toUtf8().size(), 32 * 1024);
    EXPECT_TRUE(body.endsWith(QStringLiteral("\n[gekürzt]")));
    EXPECT_TRUE(body.startsWith(kReport.section(QStringLiteral("Call Stack :"), 0, 0)));
    // A report below the limit loses its module list but gets no marker.
    EXPECT_EQ(TCrashReportDialog::MailBody(kReport), kReport.section(QStringLiteral("Modules :"), 0, 0));
}

} // namespace
