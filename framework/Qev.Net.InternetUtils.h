#pragma once
// The program's few internet operations, on libcurl: downloading an address into a file,
// fetching an address's text, and reading the proxy the environment names.
//
// Every request goes only to https addresses, or over http to this computer (127.0.0.1,
// ::1, localhost); a redirect is followed at most 5 times and only to https, so nobody on
// the network can answer in plain text. A connection must be made within 30 s, and a
// transfer slower than 1 byte/s for 60 s fails. The agent name is the application title;
// proxies come from libcurl's environment variables (https_proxy, all_proxy, no_proxy and
// the rest), credentials included ("http://user:password@host:port"). Each call has its
// own handle, so any thread may call.

#include <QString>

#include <atomic>

/// The refusal of an address the program does not fetch.
inline const QString InsecureAddressText = QStringLiteral("Die Adresse muss mit https:// beginnen.");

/// "" when Url may be fetched (https, or http to a loopback host), else InsecureAddressText.
QString AddressRefusal(const QString& url);

/// The whole time a request may take, in milliseconds.
struct TRequestDeadlines
{
    int Text = 30000;
    int Download = 600000;
};
/// Tests shorten them; returns the previous ones.
TRequestDeadlines SetRequestDeadlines(const TRequestDeadlines& deadlines);

/// The German reason of a failed transfer of Url (libcurl's code, the HTTP status where
/// there is one).
QString TransferErrorText(int curlCode, const QString& url, long httpStatus);

/// Once, before any thread starts (InitializeFramework); later calls do nothing.
void InitializeInternet();

/// Writes Url's body into FileName whole or not at all: an HTTP status of 400 and more, a
/// body larger than 64 MiB, a refused address or any transfer error leaves FileName as it
/// was and raises EOSError with the German reason (libcurl's own text goes to the debug log).
/// UseWinInet tries once more after a failure; failing again, it puts Url on the clipboard
/// (so the user can paste it into a browser) and raises EInternetException instead.
/// True on success.
bool DownloadUrlToFile(const QString& url, const QString& fileName, bool useWinInet);

/// What a GET brought: the text, or why there is none.
struct THttpText
{
    enum TFailure {
        NoFailure,
        /// No connection was made: a refused address, an unknown host, a refused or
        /// unanswered connection attempt, a failed secure handshake.
        NoConnection,
        /// Connected, but the answer was not whole within the deadline.
        TimedOut,
        Cancelled,
        /// The connection broke, or another transfer error.
        Failed
    };
    QString Text;
    TFailure Failure = NoFailure;
    /// The German reason with the address; "" without a failure.
    QString Reason;
};

/// The body of a GET of Url, read as Windows-1252, whatever the status (an error page
/// comes back as its text). BypassCache sends "Cache-Control: no-cache" and "Pragma:
/// no-cache". The body is taken in blocks of 1024 bytes and reading stops after the block
/// that makes the text longer than MaxLength (0 or less: no limit); never more than 1 MiB
/// is kept. A failure gives no text and raises nothing. Setting Cancelled (from another
/// thread) ends the request within about a second.
THttpText HttpGet(const QString& url, bool bypassCache, int maxLength, const std::atomic<bool>* cancelled = nullptr);
/// HttpGet's text: "" after any failure.
QString HttpGetText(const QString& url, bool bypassCache, int maxLength, const std::atomic<bool>* cancelled = nullptr);

/// The first non-empty one of https_proxy, HTTPS_PROXY, all_proxy and ALL_PROXY, as written.
QString GetProxyServer();
bool IsProxyEnabled();
/// GetProxyServer without "scheme://", "user:password@" and anything from the first "/"
/// after the host, up to its last ":" (a bracketed IPv6 address stays whole); the whole
/// value when it names no port.
QString GetProxyHost();
/// The number after the host; 8080 when it is missing or not a number.
int GetProxyPort();
