#include "platform/dbsource/DbSource.h"

#include "platform/dbsource/AccessDatabase.h"
#include "platform/dbsource/OdbcDataSource.h"

#include <QRegularExpression>

namespace {

bool IsAccessProvider(const QString& provider)
{
    return provider.startsWith(QLatin1String("Microsoft.Jet.OLEDB."), Qt::CaseInsensitive)
        || provider.startsWith(QLatin1String("Microsoft.ACE.OLEDB."), Qt::CaseInsensitive);
}

QString Unquoted(const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.size() >= 2 && (trimmed.front() == u'"' || trimmed.front() == u'\'') && trimmed.back() == trimmed.front()) {
        const QChar quote = trimmed.front();
        return trimmed.mid(1, trimmed.size() - 2).replace(QString(2, quote), QString(quote));
    }
    return trimmed;
}

/// A value the connection-string reader takes back whole.
QString Quoted(const QString& value)
{
    if (!value.contains(u';') && !value.contains(u'"') && !value.contains(u'\'') && value.trimmed() == value)
        return value;
    return u'"' + QString(value).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

/// An ODBC attribute value; braces keep ";" and "}" inside it.
QString OdbcValue(const QString& value)
{
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') && value.trimmed() == value)
        return value;
    return u'{' + QString(value).replace(QStringLiteral("}"), QStringLiteral("}}")) + u'}';
}

} // namespace

QString OdbcLink::ConnectionString() const
{
    QString text = QStringLiteral("Provider=MSDASQL.1;Persist Security Info=%1")
                       .arg(persistSecurityInfo ? QStringLiteral("True") : QStringLiteral("False"));
    if (!user.isEmpty())
        text += QStringLiteral(";User ID=") + Quoted(user);
    if (persistSecurityInfo && !password.isEmpty())
        text += QStringLiteral(";Password=") + Quoted(password);
    if (connectionText.isEmpty())
        return text + QStringLiteral(";Data Source=") + Quoted(dataSourceName);
    return text + QStringLiteral(";Extended Properties=\"") + QString(connectionText).replace(QStringLiteral("\""), QStringLiteral("\"\""))
         + u'"';
}

OdbcLink OdbcLink::FromConnectionString(const QString& connectionString)
{
    const QHash<QString, QString> pairs = DbSource::ParseConnectionString(connectionString);
    OdbcLink link;
    link.dataSourceName = pairs.value(QStringLiteral("DATA SOURCE"));
    link.connectionText = pairs.value(QStringLiteral("EXTENDED PROPERTIES"));
    link.user = pairs.value(QStringLiteral("USER ID"));
    link.password = pairs.value(QStringLiteral("PASSWORD"));
    link.persistSecurityInfo = pairs.value(QStringLiteral("PERSIST SECURITY INFO")).compare(u"False", Qt::CaseInsensitive) != 0;
    return link;
}

QString OdbcLink::OdbcConnectionString() const
{
    QString text = connectionText.isEmpty() ? QStringLiteral("DSN=") + dataSourceName : connectionText;
    // A login the connection text names itself stands.
    static const QRegularExpression namesUser(QStringLiteral("(^|;)\\s*UID\\s*="), QRegularExpression::CaseInsensitiveOption);
    if (connectionText.isEmpty() || !namesUser.match(connectionText).hasMatch()) {
        if (!user.isEmpty())
            text += QStringLiteral(";UID=") + OdbcValue(user);
        if (!password.isEmpty())
            text += QStringLiteral(";PWD=") + OdbcValue(password);
    }
    return text;
}

QHash<QString, QString> DbSource::ParseConnectionString(const QString& connectionString)
{
    QHash<QString, QString> pairs;
    QString current;
    QChar quote;
    const auto addPair = [&] {
        const int equals = current.indexOf(u'=');
        if (equals > 0)
            pairs.insert(current.left(equals).trimmed().toUpper(), Unquoted(current.mid(equals + 1)));
        current.clear();
    };
    for (const QChar c : connectionString) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u';') {
            addPair();
            continue;
        } else if ((c == u'"' || c == u'\'') && current.mid(current.indexOf(u'=') + 1).trimmed().isEmpty()) {
            quote = c;
        }
        current += c;
    }
    addPair();
    return pairs;
}

std::unique_ptr<DbSource> DbSource::Open(const QString& connectionString)
{
    const QHash<QString, QString> pairs = ParseConnectionString(connectionString);
    if (IsAccessProvider(pairs.value(QStringLiteral("PROVIDER"))))
        return std::make_unique<AccessDatabase>(pairs.value(QStringLiteral("DATA SOURCE")));
    return std::make_unique<OdbcDataSource>(OdbcLink::FromConnectionString(connectionString).OdbcConnectionString());
}
