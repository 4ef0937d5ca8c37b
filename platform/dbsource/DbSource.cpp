/*
 * Connection strings are cut into "Key=Value" pieces, read back as values, and turned into an
 * opened Access or ODBC source. Pieces does the splitting for both the outer string and the ODBC
 * text nested in its Extended Properties; KeyOf and ValueOf then interpret a piece. Passwords are
 * taken out before a string is written, and go to the secret store with that password-free string
 * as their key. Open asks the store with the string it was given, so the text must match the one
 * used for keeping, character by character. The password rejoins the login in
 * OdbcConnectionString, just before the driver manager gets it.
 */
#include "platform/dbsource/DbSource.h"

#include "platform/dbsource/AccessDatabase.h"
#include "platform/dbsource/OdbcDataSource.h"
#include "platform/secrets/SecretStore.h"

#include <algorithm>

namespace {

bool IsAccessProvider(const QString& provider)
{
    // A prefix match takes in each version of the provider, such as "Microsoft.ACE.OLEDB.12.0".
    return provider.startsWith(QLatin1String("Microsoft.Jet.OLEDB."), Qt::CaseInsensitive)
        || provider.startsWith(QLatin1String("Microsoft.ACE.OLEDB."), Qt::CaseInsensitive);
}

/// The character that ends a value opened by C: a quote, or a brace as ODBC writes values.
QChar ClosingOf(QChar c)
{
    // A quote ends with itself. The null QChar returned for other characters means that the value
    // is not enclosed.
    if (c == u'"' || c == u'\'')
        return c;
    return c == u'{' ? QChar(u'}') : QChar();
}

// Strips the enclosing pair only when both ends match, then halves doubled closing characters:
// "a""b" in double quotes becomes a"b, and {a}}b} becomes a}b. A lone quote has size 1 and stays
// as it is.
QString Unquoted(const QString& value)
{
    const QString trimmed = value.trimmed();
    const QChar closing = trimmed.isEmpty() ? QChar() : ClosingOf(trimmed.front());
    if (trimmed.size() >= 2 && !closing.isNull() && trimmed.back() == closing)
        return trimmed.mid(1, trimmed.size() - 2).replace(QString(2, closing), QString(closing));
    return trimmed;
}

/// A value the connection-string reader takes back whole.
QString Quoted(const QString& value)
{
    // Outer blanks force quotes too, because Unquoted would trim them off a bare value.
    if (!value.contains(u';') && !value.contains(u'"') && !value.contains(u'\'') && value.trimmed() == value)
        return value;
    return u'"' + QString(value).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

/// An ODBC attribute value; braces keep ";" and "}" inside it.
QString OdbcValue(const QString& value)
{
    // Only the closing brace is doubled, as an opening one has no meaning inside the value: p};1
    // becomes {p}};1}.
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') && value.trimmed() == value)
        return value;
    return u'{' + QString(value).replace(QStringLiteral("}"), QStringLiteral("}}")) + u'}';
}

/// The "Key=Value" pieces of a connection string, split at ";" outside values in quotes or
/// braces; inside, a doubled closing character stands for itself.
QStringList Pieces(const QString& connectionString)
{
    QStringList pieces;
    QString current;
    // Null while outside an enclosed value; otherwise the character that will end it.
    QChar closing;
    for (qsizetype i = 0; i < connectionString.size(); ++i) {
        const QChar c = connectionString.at(i);
        if (!closing.isNull()) {
            // Both characters of a doubled closing stay in the piece, one added here and one below
            // the branches. Pieces hold the raw text, and Unquoted reduces the pair later.
            if (c == closing && i + 1 < connectionString.size() && connectionString.at(i + 1) == closing)
                current += connectionString.at(i++);
            else if (c == closing)
                closing = QChar();
        } else if (c == u';') {
            pieces << current;
            current.clear();
            continue;
        } else if (current.mid(current.indexOf(u'=') + 1).trimmed().isEmpty()) {
            // A value can be opened only while nothing but blanks follows the "=", so the quote in
            // PWD=a"b is an ordinary character and a later ";" still splits.
            closing = ClosingOf(c);
        }
        current += c;
    }
    // The last piece is added even when empty. Joining the pieces with ";" therefore gives back
    // the input exactly, which the functions that change a single piece and rejoin rely on.
    pieces << current;
    return pieces;
}

QString KeyOf(const QString& piece)
{
    // A piece without "=", or with nothing before it, has no key. Upper-casing here is what makes
    // the key comparisons elsewhere ignore case.
    const int equals = piece.indexOf(u'=');
    return equals > 0 ? piece.left(equals).trimmed().toUpper() : QString();
}

QString ValueOf(const QString& piece)
{
    // The first "=" separates, so further ones belong to the value: "DSN=a=b" gives "a=b".
    return Unquoted(piece.mid(piece.indexOf(u'=') + 1));
}

/// The piece without its value: "PWD=".
QString KeyPart(const QString& piece)
{
    return piece.left(piece.indexOf(u'=') + 1);
}

bool IsPasswordKey(const QString& key)
{
    return key == u"PWD" || key == u"PASSWORD";
}

struct TextAndPassword
{
    QString text;
    QString password;
};

/// An ODBC connection text with the value of its password taken out. The key stays, empty,
/// so that the text still says the source wants a password and where it goes.
TextAndPassword WithoutPassword(const QString& odbcText)
{
    QStringList pieces = Pieces(odbcText);
    QString password;
    // With several password keys each is emptied and the last value is returned. "DSN=x;PWD=abc"
    // gives the text "DSN=x;PWD=" and the password "abc".
    for (QString& piece : pieces) {
        if (IsPasswordKey(KeyOf(piece))) {
            password = ValueOf(piece);
            piece = KeyPart(piece);
        }
    }
    return {pieces.join(u';'), password};
}

bool NamesPassword(const QString& odbcText)
{
    // An emptied "PWD=" counts as well; that is how Open learns that the source wants a password.
    const QStringList pieces = Pieces(odbcText);
    return std::any_of(pieces.begin(), pieces.end(), [](const QString& piece) { return IsPasswordKey(KeyOf(piece)); });
}

QString NoPasswordText(const QString& label)
{
    return QStringLiteral("Für die %1 wurde kein Kennwort angegeben. Velmo hat keine Verbindung hergestellt.").arg(label);
}

QString ExtendedProperties(const QString& odbcText)
{
    // The quotes keep the ";" of the nested text from splitting the outer string; ValueOf undoes
    // them and the doubling.
    return QStringLiteral("Extended Properties=\"") + QString(odbcText).replace(QStringLiteral("\""), QStringLiteral("\"\""))
         + u'"';
}

} // namespace

QString OdbcLink::ConnectionString() const
{
    // The result doubles as the key in the secret store, so a change in the order, spelling or
    // quoting of its parts would leave passwords already kept under the former text unfound.
    QString text = QStringLiteral("Provider=MSDASQL.1;Persist Security Info=%1")
                       .arg(persistSecurityInfo ? QStringLiteral("True") : QStringLiteral("False"));
    if (!user.isEmpty())
        text += QStringLiteral(";User ID=") + Quoted(user);
    if (connectionText.isEmpty())
        return text + QStringLiteral(";Data Source=") + Quoted(dataSourceName);
    return text + u';' + ExtendedProperties(WithoutPassword(connectionText).text);
}

void OdbcLink::KeepPassword() const
{
    // The text's own password is the one the driver would get.
    const QString typedInText = WithoutPassword(connectionText).password;
    const QString kept = typedInText.isEmpty() ? password : typedInText;
    // Nothing is stored when keeping is not allowed or when there is no password.
    if (persistSecurityInfo && !kept.isEmpty()) {
        const QString key = ConnectionString();
        SecretStore::Keep(key, DbSource::PasswordLabel(key), kept);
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
    // A missing entry counts as True; just the word False, in any case, turns keeping off.
    link.persistSecurityInfo = pairs.value(QStringLiteral("PERSIST SECURITY INFO")).compare(u"False", Qt::CaseInsensitive) != 0;
    return link;
}

QString OdbcLink::OdbcConnectionString() const
{
    QStringList pieces = connectionText.isEmpty() ? QStringList{QStringLiteral("DSN=") + dataSourceName} : Pieces(connectionText);
    bool namesUser = false;
    bool namesPassword = false;
    for (QString& piece : pieces) {
        const QString key = KeyOf(piece);
        namesUser = namesUser || key == u"UID";
        if (!IsPasswordKey(key))
            continue;
        namesPassword = true;
        // Fills an empty password slot where it stands and leaves a filled one alone. With the
        // password p;1, "DSN=x;UID=u;PWD=" becomes "DSN=x;UID=u;PWD={p;1}".
        if (ValueOf(piece).isEmpty())
            piece = KeyPart(piece) + OdbcValue(password);
    }
    QString text = pieces.join(u';');
    // A login the connection text names itself stands.
    if (!namesUser && !user.isEmpty())
        text += QStringLiteral(";UID=") + OdbcValue(user);
    // The password is appended only when the text names neither a user nor a password; a slot in
    // the text was already dealt with in the loop.
    if (!namesUser && !namesPassword && !password.isEmpty())
        text += QStringLiteral(";PWD=") + OdbcValue(password);
    return text;
}

QHash<QString, QString> DbSource::ParseConnectionString(const QString& connectionString)
{
    QHash<QString, QString> pairs;
    for (const QString& piece : Pieces(connectionString)) {
        const QString key = KeyOf(piece);
        // A repeated key replaces the earlier value, so the last one counts.
        if (!key.isEmpty())
            pairs.insert(key, ValueOf(piece));
    }
    return pairs;
}

QString DbSource::KeepPasswordApart(const QString& connectionString)
{
    QStringList kept;
    QString password;
    for (QString piece : Pieces(connectionString)) {
        const QString key = KeyOf(piece);
        if (key == u"PASSWORD") {
            password = ValueOf(piece);
            // The outer pair is dropped whole, whereas a password inside the Extended Properties
            // leaves its empty key behind.
            continue;
        }
        // Other keys pass an empty text, which yields no password, so their pieces are kept
        // unchanged.
        const TextAndPassword text = WithoutPassword(key == u"EXTENDED PROPERTIES" ? ValueOf(piece) : QString());
        if (!text.password.isEmpty()) {
            password = text.password;
            piece = ExtendedProperties(text.text);
        }
        kept << piece;
    }
    const QString withoutPassword = kept.join(u';');
    // The store is touched only if a password was found; a string that holds none comes back as it
    // was.
    if (!password.isEmpty())
        SecretStore::Keep(withoutPassword, PasswordLabel(withoutPassword), password);
    return withoutPassword;
}

QString DbSource::PasswordLabel(const QString& connectionString)
{
    const QHash<QString, QString> pairs = ParseConnectionString(connectionString);
    // The Extended Properties stand in only when the Data Source key is absent, not when its value
    // is empty.
    const QString source = pairs.value(QStringLiteral("DATA SOURCE"), pairs.value(QStringLiteral("EXTENDED PROPERTIES")));
    const QString user = pairs.value(QStringLiteral("USER ID"));
    return QStringLiteral("Datenquelle %1").arg(source) + (user.isEmpty() ? QString() : QStringLiteral(" (Benutzer %1)").arg(user));
}

std::unique_ptr<DbSource> DbSource::Open(const QString& connectionString)
{
    const QHash<QString, QString> pairs = ParseConnectionString(connectionString);
    // Any other provider, or none at all, is treated as ODBC below.
    if (IsAccessProvider(pairs.value(QStringLiteral("PROVIDER"))))
        return std::make_unique<AccessDatabase>(pairs.value(QStringLiteral("DATA SOURCE")));
    OdbcLink link = OdbcLink::FromConnectionString(connectionString);
    // A source with neither a user nor a password slot is opened without a question.
    const bool hasLogin = !link.user.isEmpty() || NamesPassword(link.connectionText);
    if (link.password.isEmpty() && hasLogin && link.persistSecurityInfo) {
        const QString label = PasswordLabel(connectionString);
        // The lookup uses the unchanged argument, not a string rebuilt from the link, since that
        // could differ from the key the password was kept under.
        const std::optional<QString> password = SecretStore::Ask(connectionString, label);
        // Never a login with a password the user did not give.
        if (!password)
            throw EDbSourceError(NoPasswordText(label));
        link.password = *password;
    }
    return std::make_unique<OdbcDataSource>(link.OdbcConnectionString());
}
