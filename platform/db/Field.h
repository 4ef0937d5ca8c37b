#pragma once
// One column of a dataset, read and written through the dataset's current row, in place of
// the VCL field. NULL reads as "", 0, false or an invalid date; IsNull tells it apart.
// Text longer than the field's size is cut on assignment. Assigning outside Edit/Insert or
// to a read-only field raises DataSetError.

#include <QDateTime>
#include <QString>
#include <QVariant>

class DataSet;

enum class FieldKind { Unknown, String, Integer, Float, Boolean, DateTime, Blob };

struct FieldDef
{
    QString Name;
    FieldKind Kind = FieldKind::Unknown;
    /// Width of a string field; 0 for none.
    int Size = 0;
};

class Field
{
public:
    Field(DataSet& dataSet, int index, FieldDef def, QString originColumn, bool readOnly);

    const QString& FieldName() const { return m_def.Name; }
    FieldKind Kind() const { return m_def.Kind; }
    int Size() const { return m_def.Size; }
    const FieldDef& Def() const { return m_def; }
    int Index() const { return m_index; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    /// The column of the update table this field writes to; "" when it writes nowhere.
    const QString& OriginColumn() const { return m_originColumn; }
    /// A FormatFloat pattern for display ("0.00"); "" for the plain text.
    const QString& DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString& format) { m_displayFormat = format; }

    bool IsNull() const;
    /// Typed: QString, qint64, double, bool or QDateTime; null for NULL.
    QVariant Value() const;
    QString AsString() const;
    /// The text a grid shows: AsString, the display format applied to a number, or "Ja" and
    /// "Nein" for a Boolean.
    QString DisplayText() const;
    int AsInteger() const { return static_cast<int>(AsLargeInt()); }
    qint64 AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;

    /// A text for a non-text field is converted with the format settings.
    void SetValue(const QVariant& value);
    void SetAsString(const QString& value) { SetValue(value); }
    void SetAsInteger(qint64 value) { SetValue(value); }
    void SetAsFloat(double value) { SetValue(value); }
    void SetAsBoolean(bool value) { SetValue(value); }
    void SetAsDateTime(const QDateTime& value) { SetValue(value); }
    void Clear() { SetValue(QVariant()); }

    /// The kind a declared column type stands for ("VARCHAR(27)", "BOOLEAN", "DATETIME"...).
    static FieldKind KindOfDeclaredType(const QString& declaredType);
    /// A value converted to this kind of field as it is stored.
    static QVariant Storable(const FieldDef& def, const QVariant& value);

private:
    QVariant Stored() const;

    DataSet& m_dataSet;
    int m_index;
    FieldDef m_def;
    QString m_originColumn;
    bool m_readOnly;
    QString m_displayFormat;
};
