#include "framework/Qev.Net.InternetUtils.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.Exceptions.h"
#include "platform/mainthread/MainThread.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSaveFile>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

constexpr qint64 MaxDownloadSize = qint64(64) * 1024 * 1024;
constexpr qsizetype TextBlockSize = 1024;
constexpr qsizetype MaxTextSize = 1024 * 1024;

std::atomic<int> g_textDeadline{TRequestDeadlines().Text};
std::atomic<int> g_downloadDeadline{TRequestDeadlines().Download};

struct TUrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using TUrlHandle = std::unique_ptr<CURLU, TUrlDeleter>;

struct TEasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using TEasyHandle = std::unique_ptr<CURL, TEasyDeleter>;

struct THeaderListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using THeaderList = std::unique_ptr<curl_slist, THeaderListDeleter>;

QString UrlPart(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK)
        return {};
    const QString result = QString::fromUtf8(text).toLower();
    curl_free(text);
    return result;
}

// libcurl's own parse of the address, so the host checked is the host it connects to.
TUrlHandle ParseAddress(const QString& url)
{
    TUrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.toUtf8().constData(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return nullptr;
    return parsed;
}

bool IsLoopbackHost(const QString& host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("[::1]") || host == QLatin1String("localhost");
}

bool IsPermitted(CURLU* url)
{
    const QString scheme = UrlPart(url, CURLUPART_SCHEME);
    const QString host = UrlPart(url, CURLUPART_HOST);
    if (host.isEmpty())
        return false;
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && IsLoopbackHost(host));
}

// A request with the settings every call shares; Error holds libcurl's text after Perform.
class TRequest
{
public:
    TRequest(const QString& url, int deadline) : m_address(url)
    {
        InitializeInternet();
        m_url = ParseAddress(url);
        if (!m_url || !IsPermitted(m_url.get())) {
            m_refusal = InsecureAddressText;
            return;
        }
        m_easy.reset(curl_easy_init());
        if (!m_easy) {
            m_refusal = TransferErrorText(CURLE_FAILED_INIT, url, 0);
            return;
        }
        CURL* easy = m_easy.get();
        curl_easy_setopt(easy, CURLOPT_CURLU, m_url.get());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(deadline));
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        m_agent = Application().Title().toUtf8();
        curl_easy_setopt(easy, CURLOPT_USERAGENT, m_agent.constData());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    }

    /// A refused address or no handle; Error says which.
    bool Refused() const { return !m_easy; }
    CURL* Easy() const { return m_easy.get(); }

    void AddHeader(const char* header) { m_headers.reset(curl_slist_append(m_headers.release(), header)); }

    template <class Sink>
    void SetSink(Sink& sink)
    {
        curl_easy_setopt(m_easy.get(), CURLOPT_WRITEFUNCTION, &Sink::Write);
        curl_easy_setopt(m_easy.get(), CURLOPT_WRITEDATA, &sink);
    }

    /// Cancelled set ends the transfer at libcurl's next progress call (at least once a second).
    void SetCancel(const std::atomic<bool>* cancelled)
    {
        if (!cancelled)
            return;
        curl_easy_setopt(m_easy.get(), CURLOPT_XFERINFOFUNCTION, &Cancelled);
        curl_easy_setopt(m_easy.get(), CURLOPT_XFERINFODATA, cancelled);
        curl_easy_setopt(m_easy.get(), CURLOPT_NOPROGRESS, 0L);
    }

    CURLcode Perform()
    {
        curl_easy_setopt(m_easy.get(), CURLOPT_HTTPHEADER, m_headers.get());
        m_errorBuffer[0] = '\0';
        m_result = curl_easy_perform(m_easy.get());
        return m_result;
    }

    /// The German reason; libcurl's own detail goes to the debug log.
    QString Error() const
    {
        if (!m_refusal.isEmpty())
            return m_refusal;
        const QString detail = m_errorBuffer[0] != '\0' ? QString::fromUtf8(m_errorBuffer)
                                                        : QString::fromUtf8(curl_easy_strerror(m_result));
        TDebug::Log(QStringLiteral("%1: %2").arg(m_address, detail));
        long status = 0;
        curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
        return TransferErrorText(Connected() || m_result != CURLE_OPERATION_TIMEDOUT ? m_result : CURLE_COULDNT_CONNECT,
                                 m_address, status);
    }

    /// The kind of the failure of Perform.
    THttpText::TFailure Failure() const
    {
        switch (m_refusal.isEmpty() ? m_result : CURLE_COULDNT_CONNECT) {
        case CURLE_OK:
            return THttpText::NoFailure;
        case CURLE_ABORTED_BY_CALLBACK:
            return THttpText::Cancelled;
        case CURLE_OPERATION_TIMEDOUT:
            return Connected() ? THttpText::TimedOut : THttpText::NoConnection;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return THttpText::NoConnection;
        default:
            return THttpText::Failed;
        }
    }

private:
    /// A connection attempt that ran out of time made no connection.
    bool Connected() const
    {
        curl_off_t connectTime = 0;
        return m_easy && curl_easy_getinfo(m_easy.get(), CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK
            && connectTime > 0;
    }

    static int Cancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
    }

    QString m_address;
    TUrlHandle m_url;
    TEasyHandle m_easy;
    THeaderList m_headers;
    QByteArray m_agent;
    QString m_refusal;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    CURLcode m_result = CURLE_OK;
};

// Writes the body into the target's temporary file; stops beyond the size limit.
struct TFileSink
{
    explicit TFileSink(const QString& fileName) : File(fileName) {}

    static size_t Write(char* data, size_t size, size_t count, void* context)
    {
        auto& sink = *static_cast<TFileSink*>(context);
        const qint64 length = qint64(size * count);
        sink.Received += length;
        if (sink.Received > MaxDownloadSize) {
            sink.TooLarge = true;
            return 0;
        }
        return sink.File.write(data, length) == length ? size_t(length) : 0;
    }

    QSaveFile File;
    qint64 Received = 0;
    bool TooLarge = false;
};

// Appends 1024-byte blocks until the block that passes the caller's limit.
struct TTextSink
{
    explicit TTextSink(int maxLength)
    {
        if (maxLength > 0)
            Keep = std::min(MaxTextSize, (qsizetype(maxLength) / TextBlockSize + 1) * TextBlockSize);
    }

    static size_t Write(char* data, size_t size, size_t count, void* context)
    {
        auto& sink = *static_cast<TTextSink*>(context);
        const size_t length = size * count;
        sink.Bytes.append(data, qsizetype(std::min<size_t>(length, size_t(sink.Keep - sink.Bytes.size()))));
        if (sink.Bytes.size() < sink.Keep)
            return length;
        sink.Full = true;
        return 0;
    }

    qsizetype Keep = MaxTextSize;
    QByteArray Bytes;
    bool Full = false;
};

// Downloads once; "" on success, else the reason.
QString TryDownload(const QString& url, const QString& fileName)
{
    TRequest request(url, g_downloadDeadline.load());
    if (request.Refused())
        return request.Error();
    TFileSink sink(fileName);
    if (!sink.File.open(QIODevice::WriteOnly))
        return sink.File.errorString();
    request.SetSink(sink);
    curl_easy_setopt(request.Easy(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(request.Easy(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxDownloadSize));
    if (request.Perform() != CURLE_OK) {
        if (sink.TooLarge)
            return TransferErrorText(CURLE_FILESIZE_EXCEEDED, url, 0);
        if (sink.File.error() != QFileDevice::NoError)
            return sink.File.errorString();
        return request.Error();
    }
    if (!sink.File.commit())
        return sink.File.errorString();
    return {};
}

void PutOnClipboard(const QString& text)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    Synchronize([&text] { QGuiApplication::clipboard()->setText(text); });
}

// "host:port" of the proxy value, without scheme, credentials and path.
QString ProxyAuthority()
{
    QString value = GetProxyServer();
    const qsizetype schemeEnd = value.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0)
        value = value.mid(schemeEnd + 3);
    const qsizetype pathStart = value.indexOf(u'/');
    if (pathStart >= 0)
        value.truncate(pathStart);
    const qsizetype credentialsEnd = value.lastIndexOf(u'@');
    if (credentialsEnd >= 0)
        value = value.mid(credentialsEnd + 1);
    return value;
}

// The position of the ":" before the port, -1 when the value names none.
qsizetype PortSeparator(const QString& authority)
{
    const qsizetype colon = authority.lastIndexOf(u':');
    const qsizetype bracket = authority.lastIndexOf(u']');
    return colon > bracket ? colon : -1;
}

} // namespace

QString AddressRefusal(const QString& url)
{
    const TUrlHandle parsed = ParseAddress(url);
    return parsed && IsPermitted(parsed.get()) ? QString() : InsecureAddressText;
}

TRequestDeadlines SetRequestDeadlines(const TRequestDeadlines& deadlines)
{
    return {g_textDeadline.exchange(deadlines.Text), g_downloadDeadline.exchange(deadlines.Download)};
}

QString TransferErrorText(int curlCode, const QString& url, long httpStatus)
{
    // One pass: a "%2" in the address stays as it is.
    const auto text = [&url](const char* german, const QString& number = QString()) {
        const QString pattern = QString::fromUtf8(german);
        return number.isEmpty() ? pattern.arg(url) : pattern.arg(url, number);
    };
    switch (CURLcode(curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
        return text("Der Server von %1 hat nicht rechtzeitig geantwortet.");
    case CURLE_FILESIZE_EXCEEDED:
        return text("Die Antwort von %1 ist größer als erlaubt.");
    case CURLE_COULDNT_RESOLVE_HOST:
        return text("Der Server von %1 wurde nicht gefunden.");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return text("Der Proxy-Server für %1 wurde nicht gefunden.");
    case CURLE_COULDNT_CONNECT:
        return text("Zu %1 konnte keine Verbindung hergestellt werden.");
    case CURLE_HTTP_RETURNED_ERROR:
        return text("Der Server von %1 hat die Anfrage mit dem Fehler %2 abgelehnt.", QString::number(httpStatus));
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return text("%1 leitet auf eine Adresse um, die nicht abgerufen wird.");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return text("Die sichere Verbindung zu %1 konnte nicht hergestellt werden.");
    case CURLE_ABORTED_BY_CALLBACK:
        return text("Die Übertragung von %1 wurde abgebrochen.");
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return text("Die Verbindung zu %1 wurde unterbrochen.");
    default:
        return text("Die Übertragung von %1 ist fehlgeschlagen (Fehler %2).", QString::number(curlCode));
    }
}

void InitializeInternet()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool DownloadUrlToFile(const QString& url, const QString& fileName, bool useWinInet)
{
    QString error = TryDownload(url, fileName);
    if (!error.isEmpty() && useWinInet)
        error = TryDownload(url, fileName);
    if (error.isEmpty())
        return true;
    TDebug::Log(QStringLiteral("DownloadUrlToFile: ") + error);
    if (useWinInet) {
        PutOnClipboard(url);
        throw EInternetException(0, error);
    }
    throw EOSError(error);
}

THttpText HttpGet(const QString& url, bool bypassCache, int maxLength, const std::atomic<bool>* cancelled)
{
    TRequest request(url, g_textDeadline.load());
    if (request.Refused())
        return {{}, request.Failure(), request.Error()};
    request.SetCancel(cancelled);
    if (bypassCache) {
        request.AddHeader("Cache-Control: no-cache");
        request.AddHeader("Pragma: no-cache");
    }
    TTextSink sink(maxLength);
    request.SetSink(sink);
    if (request.Perform() != CURLE_OK && !sink.Full)
        return {{}, request.Failure(), request.Error()};
    return {FromCp1252(sink.Bytes), THttpText::NoFailure, {}};
}

QString HttpGetText(const QString& url, bool bypassCache, int maxLength, const std::atomic<bool>* cancelled)
{
    return HttpGet(url, bypassCache, maxLength, cancelled).Text;
}

QString GetProxyServer()
{
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

bool IsProxyEnabled()
{
    return !GetProxyServer().isEmpty();
}

QString GetProxyHost()
{
    const QString authority = ProxyAuthority();
    const qsizetype separator = PortSeparator(authority);
    return separator < 0 ? authority : authority.left(separator);
}

int GetProxyPort()
{
    const QString authority = ProxyAuthority();
    const qsizetype separator = PortSeparator(authority);
    bool ok = false;
    const int port = separator < 0 ? 0 : authority.mid(separator + 1).toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : 8080;
}
