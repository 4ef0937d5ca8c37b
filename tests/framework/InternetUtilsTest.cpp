/*
 * Runs the text fetch, the file download and the proxy lookup against a loopback server, so that a
 * test can check both what the caller got and which requests arrived. The fixture clears the proxy
 * variables and sets the application title, which requests carry as their user agent. A text fetch
 * reports a failure by empty text, or through HttpGet by a failure kind with a reason, while a
 * download raises an exception. The request deadlines are shared state: a test that shortens them
 * keeps the previous ones and puts them back at its end.
 */
#include "framework/Qev.Net.InternetUtils.h"

#include "framework/Qev.Exceptions.h"
#include "framework/shell/EnvironmentOverride.h"
#include "platform/rtl/Application.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

constexpr qsizetype MiB = 1024 * 1024;

// A loopback server, the title as agent name, and no proxy of the machine in the way.
class InternetUtilsTest : public ::testing::Test
{
protected:
    InternetUtilsTest()
    {
        // Environment names are case-sensitive on POSIX systems, so both spellings have to go. One
        // left over could make IsProxyEnabled true or lead the loopback requests elsewhere.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            m_environment.Unset(name);
        Application().SetTitle(QStringLiteral("Velmo"));
    }

    ~InternetUtilsTest() override { Application().SetTitle(m_title); }

    // Gives a path in a folder made for this call alone, without creating the file. Tests can
    // therefore list the folder afterwards and know that whatever is in it came from the download.
    static QString NewFileName()
    {
        const QString folder = TestEnvironment::Root() + QStringLiteral("/download-") + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(folder);
        return folder + QStringLiteral("/target.txt");
    }

    // The marker text keeps a file that cannot be opened apart from an empty one, which would also
    // read as an empty array.
    static QByteArray ReadFile(const QString& fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    static QString ClosedUrl() { return QStringLiteral("http://127.0.0.1:%1/x").arg(LocalHttpServer::ClosedPort()); }

    LocalHttpServer m_server;
    EnvironmentOverride m_environment;

private:
    // Member initialisers run before the constructor body, so this holds the title from before
    // SetTitle and the destructor can put it back.
    QString m_title = Application().Title();
};

TEST(InternetUtilsAddressTest, AcceptsHttpsAndLoopbackHttpOnly)
{
    const struct
    {
        QString Url;
        bool Accepted;
    } cases[] = {
        {"https://host/x", true},
        {"HTTPS://host.example.org:8443/a?b=c", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://[::1]/x", true},
        {"http://localhost/x", true},
        {"http://LOCALHOST:8000/x", true},
        {"http://example.org/x", false},
        {"http://127.0.0.1@example.org/x", false},
        {"http://localhost.example.org/x", false},
        {"http://127.0.0.2/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"host/x", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddressRefusal(c.Url), c.Accepted ? QString() : QStringLiteral("Die Adresse muss mit https:// beginnen."))
            << c.Url.toStdString();
}

TEST_F(InternetUtilsTest, HttpGetTextBypassingCacheSendsNoCacheAndTheTitleAsAgent)
{
    m_server.Serve("/functions/getCurrentVersion.php?article=4711", "3.30");

    EXPECT_EQ(HttpGetText(m_server.Url("/functions/getCurrentVersion.php?article=4711"), true, 0), "3.30");

    // An assertion that ends the test here, because front() on an empty list is undefined.
    ASSERT_EQ(m_server.RequestCount(), 1);
    const LocalHttpServer::Request request = m_server.Requests().front();
    EXPECT_EQ(request.Method, "GET");
    EXPECT_EQ(request.Headers.value("cache-control"), "no-cache");
    EXPECT_EQ(request.Headers.value("pragma"), "no-cache");
    EXPECT_EQ(request.Headers.value("user-agent"), "Velmo");
}

TEST_F(InternetUtilsTest, HttpGetTextWithCacheSendsNoPragma)
{
    m_server.Serve("/v", "3.30");

    EXPECT_EQ(HttpGetText(m_server.Url("/v"), false, 0), "3.30");

    ASSERT_EQ(m_server.RequestCount(), 1);
    EXPECT_FALSE(m_server.Requests().front().Headers.contains("pragma"));
}

// Text is read in blocks of 1024 bytes and the limit is tested after a block, so the result can be
// longer than asked for. A limit of 1023 is passed by the first block and gives 1024 bytes; a
// limit of 1024 is reached but not passed, so a second block follows and gives 2048. Zero and
// negative limits mean the whole text.
TEST_F(InternetUtilsTest, HttpGetTextStopsAfterTheBlockThatPassesTheLimit)
{
    QByteArray body;
    // The letters repeat every 26 bytes, which does not divide 1024: the second block starts at
    // 'k' (1024 % 26 = 10). A block read twice or left out would therefore show in the comparison.
    for (int i = 0; i < 3000; ++i)
        body.append(char('a' + i % 26));
    m_server.Serve("/long", body);

    const struct
    {
        int MaxLength;
        qsizetype Expected;
    } cases[] = {{100, 1024}, {1023, 1024}, {1024, 2048}, {0, 3000}, {-1, 3000}, {5000, 3000}};
    for (const auto& c : cases)
        EXPECT_EQ(HttpGetText(m_server.Url("/long"), true, c.MaxLength), QString::fromLatin1(body.left(c.Expected)))
            << c.MaxLength;
}

// The cap of 1 MiB holds without a limit and also wins over a larger one: of 3 MiB, a limit of 2
// MiB still yields 1 MiB.
TEST_F(InternetUtilsTest, HttpGetTextKeepsAtMostOneMebibyte)
{
    m_server.Serve("/huge", QByteArray(3 * MiB, 'x'));

    EXPECT_EQ(HttpGetText(m_server.Url("/huge"), true, 0).size(), MiB);
    EXPECT_EQ(HttpGetText(m_server.Url("/huge"), true, 2 * MiB).size(), MiB);
}

// An error status does not empty the text here; the caller gets the page itself. DownloadUrlToFile
// treats the same status as a failure.
TEST_F(InternetUtilsTest, HttpGetTextReturnsAnErrorPageAsText)
{
    m_server.Serve("/missing", "<html><body>Nicht gefunden</body></html>", 404);

    EXPECT_EQ(HttpGetText(m_server.Url("/missing"), true, 0), "<html><body>Nicht gefunden</body></html>");
}

TEST_F(InternetUtilsTest, HttpGetTextReadsWindows1252)
{
    // The 'e' is written as \x65 because a plain e after \xdf would be read as a further hex digit
    // of that escape. Byte 0x80 is the euro sign in Windows-1252 but a control character in
    // Latin-1, so it tells the two encodings apart.
    m_server.Serve("/umlaut", "Gr\xfc\xdf\x65 \x80");

    EXPECT_EQ(HttpGetText(m_server.Url("/umlaut"), true, 0), QStringLiteral("Grüße €"));
}

TEST_F(InternetUtilsTest, HttpGetTextGivesEmptyTextWithoutRequestOrException)
{
    m_server.ServeRedirect("/a", m_server.Url("/b"));
    m_server.Serve("/b", "plain");

    const QString refused[] = {ClosedUrl(), "http://example.org/x", "ftp://127.0.0.1/x", m_server.Url("/a")};
    for (const QString& url : refused)
        EXPECT_EQ(HttpGetText(url, true, 0), "") << url.toStdString();

    // The single request is the one for /a, whose redirect is not followed. The other three
    // addresses never reach this server: one has a closed port and two are refused by their form.
    EXPECT_EQ(m_server.RequestCount(), 1);
    EXPECT_TRUE(m_server.WasAsked("/a"));
    EXPECT_FALSE(m_server.WasAsked("/b"));
}

TEST_F(InternetUtilsTest, ProxyValuesFromTheEnvironment)
{
    const struct
    {
        const char* Variable;
        QByteArray Value;
        QString Host;
        int Port;
    } cases[] = {
        {"https_proxy", "proxy.local:3128", "proxy.local", 3128},
        {"HTTPS_PROXY", "http://user:pw@proxy.local:3128/", "proxy.local", 3128},
        {"all_proxy", "proxy.local", "proxy.local", 8080},
        {"ALL_PROXY", "[::1]:8080", "[::1]", 8080},
        {"https_proxy", "http://[::1]", "[::1]", 8080},
        {"https_proxy", "proxy.local:abc", "proxy.local", 8080},
        {"https_proxy", "socks5://us@er:p:w@proxy.local:1080/path:9", "proxy.local", 1080},
    };
    for (const auto& c : cases) {
        // Lives for one round only, so a variable set for one case is gone before the next. The
        // checks after the loop rely on this as well.
        EnvironmentOverride environment;
        environment.Set(c.Variable, c.Value);
        EXPECT_TRUE(IsProxyEnabled()) << c.Value.constData();
        EXPECT_EQ(GetProxyServer(), QString::fromUtf8(c.Value));
        EXPECT_EQ(GetProxyHost(), c.Host) << c.Value.constData();
        EXPECT_EQ(GetProxyPort(), c.Port) << c.Value.constData();
    }
    EXPECT_FALSE(IsProxyEnabled());
    EXPECT_EQ(GetProxyServer(), "");
}

// ALL_PROXY is set first and still loses, because the more specific https_proxy is looked at
// before it.
TEST_F(InternetUtilsTest, ProxyVariablesAreReadInLibcurlsOrder)
{
    m_environment.Set("ALL_PROXY", "all.local:1");
    m_environment.Set("https_proxy", "https.local:2");

    EXPECT_EQ(GetProxyHost(), "https.local");
}

TEST_F(InternetUtilsTest, DownloadWritesTheBody)
{
    // The length is given because the data contains a zero byte; without it the array would end
    // after the five bytes before that byte.
    const QByteArray body("blz\r\n\x00\xff", 7);
    m_server.Serve("/blz.txt", body);
    const QString fileName = NewFileName();

    EXPECT_TRUE(DownloadUrlToFile(m_server.Url("/blz.txt"), fileName, false));

    EXPECT_EQ(ReadFile(fileName), body);
    EXPECT_EQ(m_server.Requests().front().Headers.value("user-agent"), "Velmo");
    // The folder holds nothing but the target, so no helper file of the download stays behind.
    EXPECT_EQ(QDir(QFileInfo(fileName).path()).entryList(QDir::Files), QStringList{"target.txt"});
}

// Every case starts with an existing file in a folder of its own. After the exception that file
// must still read "old" and be alone in its folder, so a failed download may neither truncate the
// target nor leave partial data beside it.
TEST_F(InternetUtilsTest, DownloadFailureRaisesAndLeavesTheFileAsItWas)
{
    m_server.Serve("/missing", "<html>404</html>", 404);
    m_server.ServeRedirect("/a", m_server.Url("/b"));
    m_server.Serve("/b", "plain");

    const struct
    {
        QString Url;
        QString Fragment;
    } cases[] = {
        {m_server.Url("/missing"), "404"},
        {ClosedUrl(), "127.0.0.1"},
        {m_server.Url("/a"), "http"},
        {"http://example.org/x", "Die Adresse muss mit https:// beginnen."},
    };
    for (const auto& c : cases) {
        const QString fileName = NewFileName();
        QFile old(fileName);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        try {
            DownloadUrlToFile(c.Url, fileName, false);
            ADD_FAILURE() << "no exception for " << c.Url.toStdString();
        } catch (const EOSError& e) {
            EXPECT_TRUE(e.Message().contains(c.Fragment)) << e.Message().toStdString();
        }
        EXPECT_EQ(ReadFile(fileName), "old") << c.Url.toStdString();
        EXPECT_EQ(QDir(QFileInfo(fileName).path()).entryList(QDir::Files), QStringList{"target.txt"});
    }
    // The redirect counts as a failure of its own; its target is never requested.
    EXPECT_FALSE(m_server.WasAsked("/b"));
}

// Exactly 64 MiB is accepted and one byte more is refused. The larger body is served twice,
// without and with an announced length, so the limit has to hold both while data arrives and when
// the size is known beforehand.
TEST_F(InternetUtilsTest, DownloadRefusesABodyLargerThan64MiB)
{
    LocalHttpServer::Response exact;
    exact.Body = QByteArray(64 * MiB, 'x');
    exact.SendLength = false;
    LocalHttpServer::Response tooLarge = exact;
    tooLarge.Body.append('x');
    LocalHttpServer::Response tooLargeAnnounced = tooLarge;
    tooLargeAnnounced.SendLength = true;
    m_server.Serve("/exact", exact);
    m_server.Serve("/large", tooLarge);
    m_server.Serve("/announced", tooLargeAnnounced);

    const QString fileName = NewFileName();
    EXPECT_TRUE(DownloadUrlToFile(m_server.Url("/exact"), fileName, false));
    EXPECT_EQ(QFileInfo(fileName).size(), 64 * MiB);
    for (const QByteArray target : {"/large", "/announced"}) {
        const QString other = NewFileName();
        EXPECT_THROW(DownloadUrlToFile(m_server.Url(QString::fromLatin1(target)), other, false), EOSError);
        // The target did not exist before, so an empty folder shows that nothing of the refused
        // body was kept.
        EXPECT_TRUE(QDir(QFileInfo(other).path()).isEmpty()) << target.constData();
    }
}

// With the third argument true, a failed request is sent once more, hence two requests. After the
// second failure the address goes to the clipboard and the exception is EInternetException instead
// of the EOSError of the other mode.
TEST_F(InternetUtilsTest, DownloadWithWinInetRetriesOnceThenPutsTheAddressOnTheClipboard)
{
    m_server.Serve("/broken", "fault", 500);
    // Emptied first so that text from before cannot satisfy the check below.
    QGuiApplication::clipboard()->clear();

    EXPECT_THROW(DownloadUrlToFile(m_server.Url("/broken"), NewFileName(), true), EInternetException);

    EXPECT_EQ(m_server.RequestCount(), 2);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), m_server.Url("/broken"));
}

TEST_F(InternetUtilsTest, DownloadWithWinInetAsksOnceWhenTheFirstAttemptWorks)
{
    m_server.Serve("/blz.txt", "data");
    const QString fileName = NewFileName();

    EXPECT_TRUE(DownloadUrlToFile(m_server.Url("/blz.txt"), fileName, true));

    EXPECT_EQ(m_server.RequestCount(), 1);
    EXPECT_EQ(ReadFile(fileName), "data");
}

TEST_F(InternetUtilsTest, ATricklingServerCannotHoldARequestPastItsDeadline)
{
    LocalHttpServer::Response trickle;
    trickle.Body = QByteArray(100, 'x');
    trickle.TrickleMs = 200;
    m_server.Serve("/slow", trickle);
    // The call returns the deadlines it replaces. They outlive the fixture, so they are kept for
    // the end of the test.
    const TRequestDeadlines previous = SetRequestDeadlines({1000, 1000});
    const QString url = m_server.Url("/slow");
    try {
        DownloadUrlToFile(url, NewFileName(), false);
        ADD_FAILURE() << "no exception";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Der Server von %1 hat nicht rechtzeitig geantwortet.").arg(url));
    }
    // The text fetch is bound by the same deadlines but reports running out of time by empty text.
    EXPECT_EQ(HttpGetText(url, true, 0), QString());
    SetRequestDeadlines(previous);
}

// HttpGet tells why there is no text. A refused address counts as NoConnection, like a closed
// port, and only the reason differs. A server that accepts the connection but answers too slowly
// or not at all gives TimedOut.
TEST_F(InternetUtilsTest, AGetTellsNoConnectionFromATimeoutAfterConnecting)
{
    LocalHttpServer::Response trickle;
    trickle.Body = QByteArray(100, 'x');
    trickle.TrickleMs = 200;
    m_server.Serve("/slow", trickle);
    LocalHttpServer::Response silent;
    silent.Silent = true;
    m_server.Serve("/silent", silent);
    m_server.Serve("/v", "4.21");
    // Kept in a variable because the expected reason has to repeat the very same address, port
    // included.
    const QString closed = QStringLiteral("http://127.0.0.1:%1/v").arg(LocalHttpServer::ClosedPort());
    const TRequestDeadlines previous = SetRequestDeadlines({1000, 1000});
    const struct
    {
        QString url;
        THttpText::TFailure failure;
        QString reason;
    } cases[] = {
        {m_server.Url("/v"), THttpText::NoFailure, ""},
        {closed, THttpText::NoConnection, "Zu " + closed + " konnte keine Verbindung hergestellt werden."},
        {"http://example.org/v", THttpText::NoConnection, InsecureAddressText},
        {m_server.Url("/slow"), THttpText::TimedOut, "Der Server von " + m_server.Url("/slow") + " hat nicht rechtzeitig geantwortet."},
        {m_server.Url("/silent"), THttpText::TimedOut,
         "Der Server von " + m_server.Url("/silent") + " hat nicht rechtzeitig geantwortet."},
    };
    for (const auto& c : cases) {
        const THttpText reply = HttpGet(c.url, true, 0);
        EXPECT_EQ(reply.Failure, c.failure) << c.url.toStdString();
        EXPECT_EQ(reply.Reason, c.reason) << c.url.toStdString();
        EXPECT_EQ(reply.Text, c.failure == THttpText::NoFailure ? "4.21" : "") << c.url.toStdString();
    }
    // The flag is already set when the call starts, so the result is Cancelled, although the same
    // address gave TimedOut in the table.
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(HttpGet(m_server.Url("/silent"), true, 0, &cancelled).Failure, THttpText::Cancelled);
    SetRequestDeadlines(previous);
}

TEST_F(InternetUtilsTest, FailuresAreToldInGermanWithTheAddress)
{
    LocalHttpServer::Response announced;
    // The 65 MiB are only claimed in the header and no such body is set up, so the refusal has to
    // come from the announced length.
    announced.Headers.append({"Content-Length", QByteArray::number(65 * MiB)});
    announced.SendLength = false;
    m_server.Serve("/huge", announced);
    m_server.Serve("/gone", "weg", 404);
    const struct
    {
        QString url;
        QString text;
    } cases[] = {
        {m_server.Url("/huge"), "Die Antwort von %1 ist größer als erlaubt."},
        {m_server.Url("/gone"), "Der Server von %1 hat die Anfrage mit dem Fehler 404 abgelehnt."},
        {ClosedUrl(), "Zu %1 konnte keine Verbindung hergestellt werden."},
    };
    // The expected text is filled with the address stored in the case, so the closed port in the
    // request and in the message is the same.
    for (const auto& c : cases) {
        try {
            DownloadUrlToFile(c.url, NewFileName(), false);
            ADD_FAILURE() << "no exception for " << c.url.toStdString();
        } catch (const EOSError& e) {
            EXPECT_EQ(e.Message(), c.text.arg(c.url));
        }
    }
}

} // namespace
