#include "platform/dbsource/DbSource.h"

#include "platform/dbsource/AccessDatabase.h"
#include "platform/dbsource/OdbcDataSource.h"
#include "platform/secrets/SecretStore.h"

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

/// The "Key=Value" pieces of a connection string, split at ";" outside quoted values.
QStringList Pieces(const QString& connectionString)
{
    QStringList pieces;
    QString current;
    QChar quote;
    for (const QChar c : connectionString) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u';') {
            pieces << current;
            current.clear();
            continue;
        } else if ((c == u'"' || c == u'\'') && current.mid(current.indexOf(u'=') + 1).trimmed().isEmpty()) {
            quote = c;
        }
        current += c;
    }
    pieces << current;
    return pieces;
}

QString KeyOf(const QString& piece)
{
    const int equals = piece.indexOf(u'=');
    return equals > 0 ? piece.left(equals).trimmed().toUpper() : QString();
}

} // namespace

QString OdbcLink::ConnectionString() const
{
    QString text = QStringLiteral("Provider=MSDASQL.1;Persist Security Info=%1")
                       .arg(persistSecurityInfo ? QStringLiteral("True") : QStringLiteral("False"));
    if (!user.isEmpty())
        text += QStringLiteral(";User ID=") + Quoted(user);
    if (connectionText.isEmpty())
        return text + QStringLiteral(";Data Source=") + Quoted(dataSourceName);
    return text + QStringLiteral(";Extended Properties=\"") + QString(connectionText).replace(QStringLiteral("\""), QStringLiteral("\"\""))
         + u'"';
}

void OdbcLink::KeepPassword() const
{
    if (persistSecurityInfo && !password.isEmpty()) {
        const QString key = ConnectionString();
        SecretStore::Keep(key, DbSource::PasswordLabel(key), password);
    }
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
    for (const QString& piece : Pieces(connectionString)) {
        const QString key = KeyOf(piece);
        if (!key.isEmpty())
            pairs.insert(key, Unquoted(piece.mid(piece.indexOf(u'=') + 1)));
    }
    return pairs;
}

QString DbSource::KeepPasswordApart(const QString& connectionString)
{
    QStringList kept;
    QString password;
    for (const QString& piece : Pieces(connectionString)) {
        if (KeyOf(piece) == u"PASSWORD")
            password = Unquoted(piece.mid(piece.indexOf(u'=') + 1));
        else
            kept << piece;
    }
    const QString withoutPassword = kept.join(u';');
    if (!password.isEmpty())
        SecretStore::Keep(withoutPassword, PasswordLabel(withoutPassword), password);
    return withoutPassword;
}

QString DbSource::PasswordLabel(const QString& connectionString)
{
    const QHash<QString, QString> pairs = ParseConnectionString(connectionString);
    const QString source = pairs.value(QStringLiteral("DATA SOURCE"), pairs.value(QStringLiteral("EXTENDED PROPERTIES")));
    const QString user = pairs.value(QStringLiteral("USER ID"));
    return QStringLiteral("Datenquelle %1").arg(source) + (user.isEmpty() ? QString() : QStringLiteral(" (Benutzer %1)").arg(user));
}

std::unique_ptr<DbSource> DbSource::Open(const QString& connectionString)
{
    const QHash<QString, QString> pairs = ParseConnectionString(connectionString);
    if (IsAccessProvider(pairs.value(QStringLiteral("PROVIDER"))))
        return std::make_unique<AccessDatabase>(pairs.value(QStringLiteral("DATA SOURCE")));
    OdbcLink link = OdbcLink::FromConnectionString(connectionString);
    if (link.password.isEmpty() && !link.user.isEmpty() && link.persistSecurityInfo)
        link.password = SecretStore::Ask(connectionString, PasswordLabel(connectionString)).value_or(QString());
    return std::make_unique<OdbcDataSource>(link.OdbcConnectionString());
}
