#pragma once
// The expressions of report memo texts: "[...]" parts are compiled once when a template
// loads and evaluated for every band printed. Evaluation never throws; a value that cannot
// be computed is reported as missing and prints as empty text. README.md lists the subset.

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

/// Where expressions get their values from while a report is laid out.
class IReportValues
{
public:
    virtual ~IReportValues() = default;
    /// nullopt when the data set or field is unknown; a null QVariant for a NULL value.
    virtual std::optional<QVariant> FieldValue(const QString& dataSet, const QString& field) const = 0;
    /// "Page#", "TotalPages#", "Line#", "Date", "Time"; nullopt for any other name.
    virtual std::optional<QVariant> Variable(const QString& name) const = 0;
    /// The sum of a field over the rows of a master band; nullopt for an unknown band or field.
    virtual std::optional<double> Sum(const QString& dataSet, const QString& field, const QString& band) const = 0;
    virtual std::optional<int> Count(const QString& band) const = 0;
};

enum class TReportFormatKind { fkText, fkNumeric, fkDateTime, fkBoolean };

struct TReportDisplayFormat
{
    TReportFormatKind Kind = TReportFormatKind::fkText;
    QString FormatStr;
    bool HideZeros = false;
};

/// A condition's truth: Booleans, numbers other than zero, and the texts "True" and "1".
bool ReportValueIsTrue(const QVariant& value);

/// A value as text: through the display format, else the runtime's default conversions.
QString ReportValueText(const QVariant& value, const TReportDisplayFormat& format = {});

/// One parsed expression.
class ReportExpression
{
public:
    enum class TKind { Invalid, Literal, Field, Variable, Iif, Equal, NotEqual, Sum, Count, FormatFloat, FormatDateTime };

    /// Invalid (with the reason in Error) when the source is not in the subset.
    static ReportExpression Parse(const QString& source);

    bool IsValid() const { return m_kind != TKind::Invalid; }
    const QString& Error() const { return m_error; }
    /// nullopt when the value cannot be computed.
    std::optional<QVariant> Evaluate(const IReportValues& values) const;

private:
    friend class ExpressionParser;
    TKind m_kind = TKind::Invalid;
    QVariant m_literal;
    QString m_dataSet;
    QString m_name;
    std::vector<ReportExpression> m_args;
    QString m_error;
};

/// A memo's text: literal pieces and "[...]" expressions.
class ReportText
{
public:
    ReportText() = default;
    static ReportText Compile(const QString& text);
    /// Text printed as it stands; no expression is expanded.
    static ReportText Literal(const QString& text);
    /// The expression as the whole text (a memo bound to a data field).
    static ReportText FieldOf(const QString& dataSet, const QString& field);

    bool IsEmpty() const { return m_parts.empty(); }
    /// The parts that did not parse, with the reason; for the debug log.
    QStringList Errors() const;
    /// The expanded text; `failed` is set when some value could not be computed.
    QString Expand(const IReportValues& values, const TReportDisplayFormat& format, bool& failed) const;
    /// The value of a text that is one expression (a check box's field); nullopt otherwise.
    std::optional<QVariant> SingleValue(const IReportValues& values) const;

private:
    struct Part
    {
        QString Text;
        std::optional<ReportExpression> Expression;
    };
    std::vector<Part> m_parts;
};
