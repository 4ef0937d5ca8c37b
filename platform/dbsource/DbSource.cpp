#include "platform/dbsource/DbSource.h"

#include "platform/dbsource/AccessDatabase.h"
#include "platform/dbsource/OdbcDataSource.h"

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

} // namespace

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
    QString odbc = pairs.value(QStringLiteral("EXTENDED PROPERTIES"));
    if (odbc.isEmpty())
        odbc = QStringLiteral("DSN=%1;UID=%2;PWD=%3")
                   .arg(pairs.value(QStringLiteral("DATA SOURCE")), pairs.value(QStringLiteral("USER ID")),
                        pairs.value(QStringLiteral("PASSWORD")));
    return std::make_unique<OdbcDataSource>(odbc);
}
