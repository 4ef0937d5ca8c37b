/*
 * Stores a segment's values in one map whose string keys join field and element, so the typed
 * getters and setters share a slot and the last write decides its type. SegmentFromJson fills a
 * segment through those setters, and SegmentToJson splits the keys again to rebuild the nested
 * objects. SegmentList keeps segments in order and writes their describe() texts to a file.
 */
#include "platform/banking/BankSegment.h"

#include "platform/banking/BankingComponentError.h"
#include "platform/banking/DtausFile.h"
#include "platform/banking/SepaMessage.h"
#include "platform/rtl/SaveFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

const QChar kSeparator = QLatin1Char(':');

// Gives a key of digits the form FieldRef(int) builds: "5" becomes "#5", so a value read from JSON
// is found by text(5, 4). An empty key stays empty.
QString JsonKeyToRef(const QString& key)
{
    bool digits = !key.isEmpty();
    for (const QChar c : key)
        digits = digits && c.isDigit();
    return digits ? QLatin1Char('#') + key : key;
}

QString RefToJsonKey(const QString& key)
{
    return key.startsWith(QLatin1Char('#')) ? key.mid(1) : key;
}

// The final return stands for the one alternative left, the DTAUS file, so a further type in
// SegmentValue needs its own branch before it.
QString ValueText(const SegmentValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? QStringLiteral("J") : QStringLiteral("N");
    if (std::holds_alternative<std::shared_ptr<SepaMessage>>(value))
        return QStringLiteral("<SEPA-Nachricht>");
    return QStringLiteral("<DTAUS-Datei>");
}

} // namespace

Segment::Segment(QString code, int version)
    : m_code(std::move(code))
    , m_version(version)
{
}

// The parts are joined without escaping, and SegmentToJson splits at the first colon. A field key
// must therefore hold no colon, while an element key may.
QString Segment::key(const FieldRef& field, const FieldRef& element)
{
    return field.key + kSeparator + element.key;
}

// A Boolean reads as "J" or "N". An unset slot and one holding a message or file both read as
// empty, so an empty result does not prove that the field is unset.
QString Segment::text(const FieldRef& field, const FieldRef& element) const
{
    const auto found = m_fields.constFind(key(field, element));
    if (found == m_fields.constEnd())
        return {};
    if (const auto* flag = std::get_if<bool>(&found.value()))
        return *flag ? QStringLiteral("J") : QStringLiteral("N");
    if (const auto* text = std::get_if<QString>(&found.value()))
        return *text;
    return {};
}

void Segment::setText(const FieldRef& field, const FieldRef& element, const QString& value)
{
    m_fields.insert(key(field, element), value);
}

// Text counts as true when it is exactly "J" or "true" in any case; "j" and "1" are false, as are
// unset slots and other types.
bool Segment::boolean(const FieldRef& field, const FieldRef& element) const
{
    const auto found = m_fields.constFind(key(field, element));
    if (found == m_fields.constEnd())
        return false;
    if (const auto* flag = std::get_if<bool>(&found.value()))
        return *flag;
    if (const auto* text = std::get_if<QString>(&found.value()))
        return *text == QLatin1String("J") || text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return false;
}

void Segment::setBoolean(const FieldRef& field, const FieldRef& element, bool value)
{
    m_fields.insert(key(field, element), value);
}

std::shared_ptr<IDtausFile> Segment::dtausFile(const FieldRef& field, const FieldRef& element) const
{
    const auto found = m_fields.constFind(key(field, element));
    if (found == m_fields.constEnd())
        return {};
    // get_if yields null for another type instead of throwing, so asking for a file in a text
    // field returns an empty pointer.
    const auto* file = std::get_if<std::shared_ptr<IDtausFile>>(&found.value());
    return file ? *file : nullptr;
}

void Segment::setDtausFile(const FieldRef& field, const FieldRef& element, const std::shared_ptr<IDtausFile>& file)
{
    m_fields.insert(key(field, element), file);
}

// A description that was set replaces the generated text completely. Otherwise the fields follow
// in the map's string order, for example "HIRMS:2 #10:1=0020 #2:1=0010", with index 10 before
// index 2.
QString Segment::describe() const
{
    if (!m_description.isEmpty())
        return m_description;
    QStringList parts{QStringLiteral("%1:%2").arg(m_code).arg(m_version)};
    for (auto it = m_fields.constBegin(); it != m_fields.constEnd(); ++it)
        parts << it.key() + QLatin1Char('=') + ValueText(it.value());
    return parts.join(QLatin1Char(' '));
}

void SegmentList::add(const std::shared_ptr<ISegment>& segment, int position)
{
    // With three segments, position 1 inserts before the second, while -1 and 3 both append.
    // Testing the range first keeps the iterator arithmetic inside the vector.
    const auto at = position < 0 || position >= count() ? m_segments.end() : m_segments.begin() + position;
    m_segments.insert(at, segment);
}

std::shared_ptr<ISegment> SegmentList::item(int index) const
{
    // The check precedes the cast to size_t, which would turn a negative index into a huge one.
    // The returned pointer can still be empty, as add() accepts empty references.
    if (index < 0 || index >= count())
        throw BankingComponentError(QStringLiteral("Segment index %1 out of range").arg(index));
    return m_segments[std::size_t(index)];
}

void SegmentList::saveToFile(const QString& path) const
{
    QByteArray text;
    // An empty reference still writes a bare line end and so keeps its place in the file.
    for (const auto& segment : m_segments)
        text += (segment ? segment->describe() : QString()).toUtf8() + "\r\n";
    QSaveFile file(path);
    // The chain stops at the first failure. If open or write fails, nothing is committed, and
    // QSaveFile leaves the previous file at the path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !CommitWhole(file))
        throw BankingComponentError(QStringLiteral("File %1 could not be written: %2").arg(path, file.errorString()));
}

std::shared_ptr<Segment> SegmentFromJson(const QJsonObject& json)
{
    auto segment = std::make_shared<Segment>(json.value(QLatin1String("code")).toString(),
                                             json.value(QLatin1String("version")).toInt());
    segment->setFlag(json.value(QLatin1String("flag")).toBool());
    segment->setDescription(json.value(QLatin1String("text")).toString());
    // Groups start at field 2: the first group's code is stored under "#2:1", the second's under
    // "#3:1".
    int group = 2;
    for (const QJsonValue& value : json.value(QLatin1String("groups")).toArray()) {
        const QJsonObject entry = value.toObject();
        segment->setText(group, 1, entry.value(QLatin1String("code")).toString());
        segment->setText(group, 2, entry.value(QLatin1String("reference")).toString());
        segment->setText(group, 3, entry.value(QLatin1String("text")).toString());
        segment->setText(group, 4, entry.value(QLatin1String("parameter")).toString());
        ++group;
    }
    // Fields are applied after the groups, so an entry for field "2", element "1" replaces the
    // first group's code.
    const QJsonObject fields = json.value(QLatin1String("fields")).toObject();
    for (auto field = fields.constBegin(); field != fields.constEnd(); ++field) {
        const QJsonObject elements = field.value().toObject();
        for (auto element = elements.constBegin(); element != elements.constEnd(); ++element) {
            const FieldRef fieldRef(JsonKeyToRef(field.key()));
            const FieldRef elementRef(JsonKeyToRef(element.key()));
            // Booleans keep their type so that SegmentToJson writes them as booleans again. Other
            // values go through toString(), which gives an empty string for a JSON number.
            if (element.value().isBool())
                segment->setBoolean(fieldRef, elementRef, element.value().toBool());
            else
                segment->setText(fieldRef, elementRef, element.value().toString());
        }
    }
    return segment;
}

// Groups come out as numbered fields, which SegmentFromJson reads back into the same keys. The
// description and the attached message are not written.
QJsonObject SegmentToJson(const ISegment& segment)
{
    QJsonObject fields;
    // fields() returns by value, so the copy must be held here for the iterators to stay valid.
    const auto values = segment.fields();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString field = RefToJsonKey(it.key().section(kSeparator, 0, 0));
        const QString element = RefToJsonKey(it.key().section(kSeparator, 1));
        // QJsonObject has value semantics: this is a copy of the elements collected so far, and
        // only the insert at the end of the loop body puts the extended copy back.
        QJsonObject elements = fields.value(field).toObject();
        if (const auto* flag = std::get_if<bool>(&it.value()))
            elements.insert(element, *flag);
        else if (const auto* text = std::get_if<QString>(&it.value()))
            elements.insert(element, *text);
        fields.insert(field, elements);
    }
    QJsonObject json{{QStringLiteral("code"), segment.code()},
                     {QStringLiteral("version"), segment.version()},
                     {QStringLiteral("fields"), fields}};
    // Written only when set, since SegmentFromJson takes a missing flag as false.
    if (segment.flag())
        json.insert(QStringLiteral("flag"), true);
    return json;
}

QJsonObject ReadJsonObjectFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BankingComponentError(QStringLiteral("File %1 could not be read: %2").arg(path, file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON with an array at the top is refused as well, so callers always receive an object,
    // though it may be empty.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw BankingComponentError(QStringLiteral("File %1 holds no JSON object: %2").arg(path, error.errorString()));
    return document.object();
}
