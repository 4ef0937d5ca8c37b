/*
 * Checks the about box: which captions and links its form shows, the mail link, the outdated
 * marker, the language, and the year of the notice. A test sets values on a box, the global
 * options or the deployment store, and then has the box create a form whose labels it reads. Forms
 * are created anew after a change. The fixture replaces the application title and the shell
 * opener, which are shared by the whole process, so links are recorded and no program is started.
 */
#include "framework/Qev.UI.About.h"

#include "framework/Qev.Deployment.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.UrlLabel.h"
#include "framework/Qev.Version.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

class AboutTest : public ::testing::Test
{
protected:
    AboutTest()
    {
        previousTitle = Application().Title();
        Application().SetTitle("Velmo");
        previousOpener = TExecute::SetShellOpener([this](const TShellExecuteRequest& request) {
            opened << request.Verb + u' ' + request.FileName;
            return 0;
        });
    }
    ~AboutTest() override
    {
        TExecute::SetShellOpener(previousOpener);
        Application().SetTitle(previousTitle);
        // Runs after every test of the fixture, because a language module loaded by one test would
        // otherwise change the texts seen by the next.
        LoadLanguageModuleFrom(QString(), TVersion());
    }

    QString previousTitle;
    TShellOpener previousOpener;
    QStringList opened;
};

TEST_F(AboutTest, ProductPageAndEdition)
{
    TQevAboutBox box;
    box.SetProductHomeUrl("https://example.org/velmo");
    auto form = box.CreateForm();
    EXPECT_EQ(form->ProductPageLink->text(), "https://example.org/velmo");
    // The form is never shown, so isVisible would be false for all labels; isHidden tells whether
    // a label was hidden on purpose.
    EXPECT_FALSE(form->ProductPageCaption->isHidden());
    EXPECT_EQ(form->ProductName->text(), "Velmo");

    TQevAboutBox bare;
    bare.SetEdition("Pro");
    // Without a product page both the caption and the link are hidden, and the edition is appended
    // to the product name.
    form = bare.CreateForm();
    EXPECT_TRUE(form->ProductPageCaption->isHidden());
    EXPECT_TRUE(form->ProductPageLink->isHidden());
    EXPECT_EQ(form->ProductName->text(), "Velmo Pro");
    EXPECT_EQ(form->VersionLabel->text(), "Version 3.2.0.1");
    EXPECT_EQ(form->windowTitle(), "About Velmo");
}

TEST_F(AboutTest, MailtoLinkCarriesTheEncodedSubject)
{
    TQevAboutBox box;
    box.SetEMail("support@example.org");
    auto form = box.CreateForm();
    form->EMailLink->Open();
    // Blanks in the subject must be encoded as %20, because a URL may not contain them.
    EXPECT_EQ(opened, QStringList{"open mailto:support@example.org?subject=Help%20request%20for%20Velmo%20version%203.2.0.1"});

    LoadLanguageModuleFrom(QStringLiteral(VELMO_LANGUAGE_MODULE), *TVersion::GetFileVersion());
    // The same box now gives the German subject, so the text is looked up at the call and not
    // stored when the box is made.
    EXPECT_EQ(box.MailtoUrl(), "mailto:support@example.org?subject=Hilfeanfrage%20zu%20Velmo%20Version%203.2.0.1");
    form = box.CreateForm();
    EXPECT_EQ(form->windowTitle(), "Über Velmo");
    EXPECT_EQ(form->EMailCaption->text(), "E-Mail:");
}

TEST_F(AboutTest, DestroyedBoxIsReplacedWithTheSameEdition)
{
    TAboutAction action;
    action.SetEdition("Pro");
    EXPECT_TRUE(action.isEnabled());
    // The action does not keep the deleted box: the next call to AboutBox() has to notice that it
    // is gone and create another one with the stored edition.
    delete action.AboutBox();
    ASSERT_NE(action.AboutBox(), nullptr);
    EXPECT_EQ(action.AboutBox()->Edition(), "Pro");
    EXPECT_EQ(action.AboutBox()->objectName(), "QevAboutBox");
}

TEST_F(AboutTest, OutdatedMarker)
{
    auto options = TQevGlobalOptions::Create<TQevGlobalOptions>();
    ASSERT_EQ(TQevGlobalOptions::Instance(), options.get());
    // The program is version 3.2.0.1. An online version of 3.21 marks it as outdated, while 3.2
    // does not, although the program has further digits.
    options->CheckForUpdateOptions()->SetLatestOnlineVersion(3.21);
    EXPECT_FALSE(TQevAboutBox().CreateForm()->OutdatedLabel->isHidden());
    options->CheckForUpdateOptions()->SetLatestOnlineVersion(3.2);
    EXPECT_TRUE(TQevAboutBox().CreateForm()->OutdatedLabel->isHidden());

    options->CheckForUpdateOptions()->SetLatestOnlineVersion(4.0);
    LoadLanguageModuleFrom(QStringLiteral(VELMO_LANGUAGE_MODULE), *TVersion::GetFileVersion());
    EXPECT_EQ(TQevAboutBox().CreateForm()->OutdatedLabel->text(), "VERALTET");
}

// Stores the WebSite value under the given root. A failed ASSERT leaves only this helper, so the
// calling test goes on.
void WriteDeployment(HKEY root, const QString& value)
{
    const QString key = "Software\\Qev Software\\Velmo\\Deployment";
    if (root == HKEY_LOCAL_MACHINE) {
        // The read-only machine store is a file in $XDG_CONFIG_DIRS.
        const QString folder = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':').first()
                             + "/Qev Software/registry";
        QDir().mkpath(folder);
        QFile file(folder + "/HKEY_LOCAL_MACHINE.xml");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The value is inserted without XML escaping, so it must not contain characters such as &
        // or <.
        file.write(QStringLiteral("<registry root=\"HKEY_LOCAL_MACHINE\"><key name=\"Software\"><key name=\"Qev Software\">"
                                  "<key name=\"Velmo\"><key name=\"Deployment\">"
                                  "<value name=\"WebSite\" type=\"REG_SZ\">%1</value>"
                                  "</key></key></key></key></registry>")
                       .arg(value)
                       .toUtf8());
        return;
    }
    TRegistry registry;
    registry.SetRootKey(root);
    // The second argument asks for the key to be created if it does not exist.
    ASSERT_TRUE(registry.OpenKey(key, true));
    registry.WriteString("WebSite", value);
}

TEST_F(AboutTest, DeploymentValuesShowTheirLinks)
{
    // The box is a temporary that is gone after this statement; the form lives on without it.
    auto form = TQevAboutBox().CreateForm();
    for (QLabel* caption : {form->EMailCaption, form->SupportCaption, form->WebSiteCaption, form->ProductPageCaption})
        EXPECT_TRUE(caption->isHidden()) << caption->text().toStdString();

    WriteDeployment(HKEY_LOCAL_MACHINE, "https://machine.example.org");
    EXPECT_EQ(TDeployment::Value("WebSite"), "https://machine.example.org");
    form = TQevAboutBox().CreateForm();
    EXPECT_FALSE(form->WebSiteCaption->isHidden());
    EXPECT_EQ(form->WebSiteLink->text(), "https://machine.example.org");

    // Both stores now hold a value, and the one of the user wins over the one of the machine.
    WriteDeployment(HKEY_CURRENT_USER, "https://user.example.org");
    EXPECT_EQ(TDeployment::Value("WebSite"), "https://user.example.org");

    form = TQevAboutBox().CreateForm();
    // Emits the signal directly in place of a right click. The menu is hidden again, and its first
    // action is then triggered by hand to copy the address.
    form->WebSiteLink->customContextMenuRequested(QPoint(1, 1));
    form->LinkMenu->hide();
    EXPECT_EQ(form->LastRightClicked(), "https://user.example.org");
    form->LinkMenu->actions().first()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://user.example.org");

    // Both stores outlive the fixture, so the values are removed; otherwise later forms would show
    // a web site link.
    TRegistry registry;
    registry.DeleteKey("Software\\Qev Software\\Velmo\\Deployment");
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':').first()
                  + "/Qev Software/registry/HKEY_LOCAL_MACHINE.xml");
}

TEST(AboutNotice, YearOfTheProgramFileOrTheClock)
{
    const QString file = TestEnvironment::Root() + "/program";
    QFile program(file);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    // The first entry is the access time, 01:00 UTC on 2009-01-01, the second the modification
    // time. Using the wrong one, or local time east of UTC, would give 2009.
    const timespec times[2] = {{1230768000 + 3600, 0}, {1230768000 - 1800, 0}}; // 2008-12-31 23:30 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    EXPECT_EQ(NoticeYear(file), 2008);

    ManualClock clock(QDateTime(QDate(2031, 6, 1), QTime(12, 0)));
    ClockGuard guard(clock);
    // The file does not exist, so the year comes from the clock.
    EXPECT_EQ(NoticeYear(TestEnvironment::Root() + "/missing"), 2031);
}

} // namespace
