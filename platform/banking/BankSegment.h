#pragma once
// HBCI segments of the online-banking model: an order, a bank parameter segment or a
// segment of the bank's reply. A field is addressed by field name or index and element
// name or index; feedback segments keep their groups 2..100 as fields by index with the
// elements 1 (code), 2 (reference), 3 (text) and 4 (parameter).

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

class IDtausFile;
class SepaMessage;

/// A field or element: by name ("Kontonummer1") or by 1-based index.
struct FieldRef
{
    FieldRef(const QString& name) : key(name) {}
    FieldRef(const char* name) : key(QString::fromUtf8(name)) {}
    FieldRef(int index) : key(QStringLiteral("#%1").arg(index)) {}
    QString key;
};

using SegmentValue = std::variant<QString, bool, std::shared_ptr<SepaMessage>, std::shared_ptr<IDtausFile>>;

class ISegment
{
public:
    virtual ~ISegment() = default;
    virtual QString code() const = 0;
    virtual int version() const = 0;

    virtual QString text(const FieldRef& field, const FieldRef& element) const = 0;
    virtual void setText(const FieldRef& field, const FieldRef& element, const QString& value) = 0;
    virtual bool boolean(const FieldRef& field, const FieldRef& element) const = 0;
    virtual void setBoolean(const FieldRef& field, const FieldRef& element, bool value) = 0;
    virtual std::shared_ptr<IDtausFile> dtausFile(const FieldRef& field, const FieldRef& element) const = 0;
    virtual void setDtausFile(const FieldRef& field, const FieldRef& element, const std::shared_ptr<IDtausFile>& file) = 0;

    /// The Boolean flag of a reply segment (read on HIRMS).
    virtual bool flag() const = 0;

    /// The SEPA message this order carries (see SepaMessage::attachToSegment).
    virtual void attachMessage(const std::shared_ptr<SepaMessage>& message) = 0;
    virtual std::shared_ptr<SepaMessage> attachedMessage() const = 0;

    /// Every field set, "field:element" -> value, for records and descriptions.
    virtual QMap<QString, SegmentValue> fields() const = 0;
    /// A readable description of the segment.
    virtual QString describe() const = 0;
};

class Segment : public ISegment
{
public:
    Segment(QString code, int version);

    QString code() const override { return m_code; }
    int version() const override { return m_version; }
    QString text(const FieldRef& field, const FieldRef& element) const override;
    void setText(const FieldRef& field, const FieldRef& element, const QString& value) override;
    bool boolean(const FieldRef& field, const FieldRef& element) const override;
    void setBoolean(const FieldRef& field, const FieldRef& element, bool value) override;
    std::shared_ptr<IDtausFile> dtausFile(const FieldRef& field, const FieldRef& element) const override;
    void setDtausFile(const FieldRef& field, const FieldRef& element, const std::shared_ptr<IDtausFile>& file) override;
    bool flag() const override { return m_flag; }
    void setFlag(bool flag) { m_flag = flag; }
    void attachMessage(const std::shared_ptr<SepaMessage>& message) override { m_message = message; }
    std::shared_ptr<SepaMessage> attachedMessage() const override { return m_message; }
    QMap<QString, SegmentValue> fields() const override { return m_fields; }
    QString describe() const override;
    void setDescription(const QString& text) { m_description = text; }

private:
    static QString key(const FieldRef& field, const FieldRef& element);

    QString m_code;
    int m_version;
    bool m_flag = false;
    QString m_description;
    QMap<QString, SegmentValue> m_fields;
    std::shared_ptr<SepaMessage> m_message;
};

/// The segments of one send, by position; a position may hold an empty reference.
class ISegments
{
public:
    virtual ~ISegments() = default;
    /// Inserts at `position` (0-based); positions past the end append.
    virtual void add(const std::shared_ptr<ISegment>& segment, int position) = 0;
    virtual int count() const = 0;
    virtual std::shared_ptr<ISegment> item(int index) const = 0;
    /// Writes each segment's description, one per line; raises BankingComponentError.
    virtual void saveToFile(const QString& path) const = 0;
};

class SegmentList : public ISegments
{
public:
    void add(const std::shared_ptr<ISegment>& segment, int position) override;
    int count() const override { return int(m_segments.size()); }
    std::shared_ptr<ISegment> item(int index) const override;
    void saveToFile(const QString& path) const override;

private:
    std::vector<std::shared_ptr<ISegment>> m_segments;
};

/// Segments in the fixture and contact-store format:
/// {"code": "HIRMS", "version": 2, "flag": true, "text": "...",
///  "groups": [{"code": "0010", "reference": "", "text": "...", "parameter": ""}],
///  "fields": {"SaldoGebucht1": {"Wert1": "1234,56"}, "5": {"4": "pain.001.001.03"}}}
/// Keys of digits only are indexes. "groups" fill the fields 2, 3, ... in order.
std::shared_ptr<Segment> SegmentFromJson(const QJsonObject& json);
QJsonObject SegmentToJson(const ISegment& segment);

/// A JSON file holding one object (fixture, bank parameters); raises BankingComponentError
/// when it is missing or not such a file.
QJsonObject ReadJsonObjectFile(const QString& path);
