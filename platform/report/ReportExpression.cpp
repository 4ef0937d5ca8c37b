/*
 * Parses the expressions in report memos and evaluates them against values the caller supplies.
 * ReportText::Compile splits a memo into literal and bracketed parts; for the latter
 * ExpressionParser, a recursive-descent parser, builds a tree of nodes. Expand later evaluates
 * each tree through IReportValues and turns the results into text with ReportValueText. Failures
 * travel as return values: a bad source gives an invalid expression with an error text, and a
 * failed evaluation gives an empty optional. A null QVariant is not a failure but a known, empty
 * value that prints as nothing.
 */
#include "platform/report/ReportExpression.h"

#include "platform/rtl/FormatSettings.h"

#include <QStringList>

namespace {

// Goes by the stored type, not by what could be converted: the text "12" is no number here, and
// neither is a bool.
bool IsNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool IsDate(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QDateTime || type == QMetaType::QDate;
}

// Both callers test IsDate first, so what is not a QDate here is a QDateTime.
TDateTime AsDateTime(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDate)
        return TDateTime::FromDate(value.toDate());
    return TDateTime::FromQDateTime(value.toDateTime());
}

} // namespace

// Decides the condition of IIF and the fkBoolean format. Null is false, and a number is true
// unless it is zero.
bool ReportValueIsTrue(const QVariant& value)
{
    if (value.isNull())
        return false;
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (IsNumber(value))
        return value.toDouble() != 0.0;
    // Other types go by their text, and text that is no truth value counts as false.
    return StrToBoolDef(value.toString(), false);
}

namespace {

// ValuesEqual compares these texts too, so a change to the formatting here also changes which
// values count as equal.
QString DefaultText(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (IsDate(value))
        return DateTimeToStr(AsDateTime(value));
    // Must come before the general number case, where toLongLong would drop the fraction.
    if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
        return FloatToStr(value.toDouble());
    if (IsNumber(value))
        return IntToStr(value.toLongLong());
    return value.toString();
}

} // namespace

QString ReportValueText(const QVariant& value, const TReportDisplayFormat& format)
{
    if (value.isNull() || !value.isValid())
        return {};
    // Applies to any format kind, but only to an exact zero: 0.001 is still printed, even if the
    // format then rounds it to 0.00.
    if (format.HideZeros && IsNumber(value) && value.toDouble() == 0.0)
        return {};
    // A format that does not fit the value's type breaks out of the switch, so the value is
    // printed in its plain form instead of vanishing.
    switch (format.Kind) {
    case TReportFormatKind::fkNumeric:
        if (!IsNumber(value))
            break;
        // A # or 0 marks a digit pattern such as "0.00" for FormatFloat. A pattern with neither,
        // such as "%2.2f", goes to Format with the number as its one argument.
        if (format.FormatStr.contains(QLatin1Char('#')) || format.FormatStr.contains(QLatin1Char('0')))
            return FormatFloat(format.FormatStr, value.toDouble());
        return Format(format.FormatStr, {value.toDouble()});
    case TReportFormatKind::fkDateTime:
        if (IsDate(value))
            return FormatDateTime(format.FormatStr, AsDateTime(value));
        break;
    case TReportFormatKind::fkBoolean: {
        // The text for false comes first: with "No,Yes" a true value prints Yes. Any other number
        // of parts falls back to the plain form.
        const QStringList texts = format.FormatStr.split(QLatin1Char(','));
        if (texts.size() == 2)
            return ReportValueIsTrue(value) ? texts[1] : texts[0];
        break;
    }
    case TReportFormatKind::fkText:
        break;
    }
    return DefaultText(value);
}

// ---- parsing

class ExpressionParser
{
public:
    // Only a reference to the source is kept, so the parser must not outlive it. Parse keeps to
    // this by using a temporary.
    explicit ExpressionParser(const QString& source) : m_source(source) {}

    // Text left over after a complete expression is an error: "Page# 5" stops at position 7. An
    // earlier error is returned as it is, since it names the first cause.
    ReportExpression ParseWhole()
    {
        ReportExpression result = ParseComparison();
        SkipBlanks();
        if (result.IsValid() && !AtEnd())
            return Fail(QStringLiteral("unexpected text at position %1").arg(m_pos + 1));
        return result;
    }

private:
    using TKind = ReportExpression::TKind;

    bool AtEnd() const { return m_pos >= m_source.size(); }
    // Past the end this gives a null QChar, which equals none of the characters the parser looks
    // for, so callers can compare without an end check.
    QChar Peek(qsizetype ahead = 0) const
    {
        return m_pos + ahead < m_source.size() ? m_source[m_pos + ahead] : QChar();
    }
    void SkipBlanks()
    {
        while (!AtEnd() && Peek().isSpace())
            ++m_pos;
    }
    // Leading blanks stay skipped even when the character is not there; between tokens they have
    // no meaning.
    bool Take(QChar c)
    {
        SkipBlanks();
        if (Peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    // Callers test IsValid and return the failed expression unchanged, so the reason from the
    // innermost step is the one that surfaces.
    ReportExpression Fail(const QString& reason)
    {
        ReportExpression invalid;
        invalid.m_error = reason;
        return invalid;
    }

    static ReportExpression Node(TKind kind)
    {
        ReportExpression node;
        node.m_kind = kind;
        return node;
    }

    // Takes one operator at most. In "1 = 1 = 1" the second = is left over, and ParseWhole rejects
    // it.
    ReportExpression ParseComparison()
    {
        ReportExpression left = ParsePrimary();
        if (!left.IsValid())
            return left;
        SkipBlanks();
        TKind kind;
        // Both characters are looked at before either is consumed. A lone < is no operator and
        // ends the comparison.
        if (Peek() == QLatin1Char('<') && Peek(1) == QLatin1Char('>')) {
            kind = TKind::NotEqual;
            m_pos += 2;
        } else if (Peek() == QLatin1Char('=')) {
            kind = TKind::Equal;
            ++m_pos;
        } else
            return left;
        ReportExpression right = ParsePrimary();
        if (!right.IsValid())
            return right;
        ReportExpression node = Node(kind);
        node.m_args = {std::move(left), std::move(right)};
        return node;
    }

    // # counts as a name character so that Page# comes out in one piece. When no name character
    // follows the blanks, the result is empty.
    QString Identifier()
    {
        SkipBlanks();
        const qsizetype start = m_pos;
        while (!AtEnd() && (Peek().isLetterOrNumber() || Peek() == QLatin1Char('_') || Peek() == QLatin1Char('#')))
            ++m_pos;
        return m_source.mid(start, m_pos - start);
    }

    /// A text in the given quotes; a doubled quote stands for one.
    std::optional<QString> Quoted(QChar quote)
    {
        if (!Take(quote))
            return std::nullopt;
        QString text;
        while (!AtEnd()) {
            const QChar c = m_source[m_pos++];
            if (c != quote) {
                text += c;
                continue;
            }
            if (Peek() != quote)
                return text;
            text += quote;
            ++m_pos;
        }
        // The source ended before the closing quote, so the partial text is dropped and the caller
        // reports an error.
        return std::nullopt;
    }

    ReportExpression ParseFieldAfter(const QString& dataSet)
    {
        if (!Take(QLatin1Char('.')))
            return Fail(QStringLiteral("unknown name \"%1\"").arg(dataSet));
        SkipBlanks();
        // Quotes allow names with characters at which Identifier would stop, such as the blank in
        // Orders."Net sum".
        std::optional<QString> field = Peek() == QLatin1Char('"') ? Quoted(QLatin1Char('"')) : Identifier();
        if (!field || field->isEmpty())
            return Fail(QStringLiteral("a field name must follow \"%1.\"").arg(dataSet));
        ReportExpression node = Node(TKind::Field);
        node.m_dataSet = dataSet;
        node.m_name = *field;
        return node;
    }

    // Entered with the < already consumed. It takes a field, as in <Orders.Total>, or a variable,
    // as in <Page#>; an error inside is passed on before the closing > is asked for.
    ReportExpression ParseAngled()
    {
        const QString name = Identifier();
        SkipBlanks();
        ReportExpression inner = Peek() == QLatin1Char('.') ? ParseFieldAfter(name) : VariableOrFail(name);
        if (inner.IsValid() && !Take(QLatin1Char('>')))
            return Fail(QStringLiteral("\">\" missing after <%1").arg(name));
        return inner;
    }

    ReportExpression VariableOrFail(const QString& name)
    {
        static const QStringList variables = {QStringLiteral("Page#"), QStringLiteral("TotalPages#"),
                                              QStringLiteral("Line#"), QStringLiteral("Date"),
                                              QStringLiteral("Time")};
        for (const QString& variable : variables)
            if (name.compare(variable, Qt::CaseInsensitive) == 0) {
                ReportExpression node = Node(TKind::Variable);
                // Stores the table's spelling, not the template's, so IReportValues::Variable gets
                // "Page#" even for "page#".
                node.m_name = variable;
                return node;
            }
        return Fail(QStringLiteral("unknown name \"%1\"").arg(name));
    }

    ReportExpression ParseNumber()
    {
        const qsizetype start = m_pos;
        while (!AtEnd() && (Peek().isDigit() || Peek() == QLatin1Char('.') || Peek() == QLatin1Char('-')))
            ++m_pos;
        bool ok = false;
        const double value = m_source.mid(start, m_pos - start).toDouble(&ok);
        if (!ok)
            return Fail(QStringLiteral("bad number at position %1").arg(start + 1));
        ReportExpression node = Node(TKind::Literal);
        node.m_literal = value;
        return node;
    }

    // Entered with the opening bracket consumed. Arguments are collected first and their number is
    // checked afterwards against the table.
    ReportExpression ParseCall(const QString& name)
    {
        struct Function
        {
            const char* Name;
            TKind Kind;
            int Arity;
        };
        static const Function functions[] = {{"IIF", TKind::Iif, 3},
                                             {"SUM", TKind::Sum, 2},
                                             {"COUNT", TKind::Count, 1},
                                             {"FormatFloat", TKind::FormatFloat, 2},
                                             {"FormatDateTime", TKind::FormatDateTime, 2}};
        const Function* function = nullptr;
        for (const Function& candidate : functions)
            if (name.compare(QLatin1String(candidate.Name), Qt::CaseInsensitive) == 0)
                function = &candidate;
        if (!function)
            return Fail(QStringLiteral("unknown function \"%1\"").arg(name));
        ReportExpression node = Node(function->Kind);
        // COUNT takes a bare band name, which ParseComparison would reject as an unknown name. It
        // goes into m_name, and m_args stays empty.
        if (function->Kind == TKind::Count) {
            node.m_name = Identifier();
        } else {
            do {
                // The second argument of SUM is a band name as well, so BandName reads it once one
                // argument is in: SUM(<Orders.Total>,MasterData1).
                ReportExpression argument = function->Kind == TKind::Sum && node.m_args.size() == 1
                                                ? BandName()
                                                : ParseComparison();
                if (!argument.IsValid())
                    return argument;
                node.m_args.push_back(std::move(argument));
            } while (Take(QLatin1Char(',')));
        }
        if (!Take(QLatin1Char(')')))
            return Fail(QStringLiteral("\")\" missing after %1").arg(name));
        // COUNT has nothing in m_args, so its one argument is counted by hand and an empty name is
        // refused separately.
        const int given = function->Kind == TKind::Count ? 1 : int(node.m_args.size());
        if (given != function->Arity || (function->Kind == TKind::Count && node.m_name.isEmpty()))
            return Fail(QStringLiteral("%1 takes %2 arguments").arg(name).arg(function->Arity));
        // The count above guarantees that both arguments exist. SUM is then flattened: the field's
        // two names move into this node and the band name into m_literal, where Evaluate expects
        // them.
        if (function->Kind == TKind::Sum) {
            if (node.m_args[0].m_kind != TKind::Field)
                return Fail(QStringLiteral("SUM needs a data field"));
            node.m_dataSet = node.m_args[0].m_dataSet;
            node.m_name = node.m_args[0].m_name;
            node.m_literal = node.m_args[1].m_name;
            node.m_args.clear();
        }
        return node;
    }

    // The Literal node only carries the name back to ParseCall, which takes it out again; it is
    // not evaluated.
    ReportExpression BandName()
    {
        ReportExpression node = Node(TKind::Literal);
        node.m_name = Identifier();
        return node.m_name.isEmpty() ? Fail(QStringLiteral("a band name is missing")) : node;
    }

    ReportExpression ParsePrimary()
    {
        SkipBlanks();
        // The first character picks the form: < a bracketed name, ' a text, a digit or minus a
        // number. Anything else must be a name, and what follows it makes it a call, a field or a
        // variable.
        const QChar c = Peek();
        if (c == QLatin1Char('<')) {
            ++m_pos;
            return ParseAngled();
        }
        if (c == QLatin1Char('\'')) {
            std::optional<QString> text = Quoted(c);
            if (!text)
                return Fail(QStringLiteral("unterminated text"));
            ReportExpression node = Node(TKind::Literal);
            node.m_literal = *text;
            return node;
        }
        if (c.isDigit() || c == QLatin1Char('-'))
            return ParseNumber();
        const QString name = Identifier();
        if (name.isEmpty())
            return Fail(QStringLiteral("unexpected \"%1\" at position %2").arg(c).arg(m_pos + 1));
        if (Take(QLatin1Char('(')))
            return ParseCall(name);
        SkipBlanks();
        if (Peek() == QLatin1Char('.'))
            return ParseFieldAfter(name);
        return VariableOrFail(name);
    }

    const QString& m_source;
    qsizetype m_pos = 0;
};

ReportExpression ReportExpression::Parse(const QString& source)
{
    return ExpressionParser(source).ParseWhole();
}

// ---- evaluation

namespace {

// Numbers compare by value, so an integer 1 equals a double 1.0. Most other pairs compare by their
// printed text, which makes null equal to the empty text.
bool ValuesEqual(const QVariant& left, const QVariant& right)
{
    if (IsNumber(left) && IsNumber(right))
        return left.toDouble() == right.toDouble();
    // Lets a bool field be compared with 1 or 0. As texts, "True" and "1" would differ.
    if (IsNumber(right) && left.metaType().id() == QMetaType::Bool)
        return (left.toBool() ? 1.0 : 0.0) == right.toDouble();
    return DefaultText(left) == DefaultText(right);
}

} // namespace

std::optional<QVariant> ReportExpression::Evaluate(const IReportValues& values) const
{
    switch (m_kind) {
    case TKind::Invalid:
        return std::nullopt;
    case TKind::Literal:
        return m_literal;
    case TKind::Field:
        return values.FieldValue(m_dataSet, m_name);
    case TKind::Variable:
        return values.Variable(m_name);
    case TKind::Iif: {
        const std::optional<QVariant> condition = m_args[0].Evaluate(values);
        if (!condition)
            return std::nullopt;
        // Only the chosen branch is evaluated, so a field that cannot be found in the other one
        // does no harm.
        return m_args[ReportValueIsTrue(*condition) ? 1 : 2].Evaluate(values);
    }
    case TKind::Equal:
    case TKind::NotEqual: {
        const std::optional<QVariant> left = m_args[0].Evaluate(values);
        const std::optional<QVariant> right = m_args[1].Evaluate(values);
        if (!left || !right)
            return std::nullopt;
        // One comparison serves both operators. For <> the kind test is false, so unequal values
        // give false == false, which is true.
        return ValuesEqual(*left, *right) == (m_kind == TKind::Equal);
    }
    case TKind::Sum: {
        // m_literal holds the band name here, put there by ParseCall.
        const std::optional<double> sum = values.Sum(m_dataSet, m_name, m_literal.toString());
        return sum ? std::optional<QVariant>(*sum) : std::nullopt;
    }
    case TKind::Count: {
        const std::optional<int> count = values.Count(m_name);
        return count ? std::optional<QVariant>(*count) : std::nullopt;
    }
    case TKind::FormatFloat:
    case TKind::FormatDateTime: {
        const std::optional<QVariant> pattern = m_args[0].Evaluate(values);
        const std::optional<QVariant> value = m_args[1].Evaluate(values);
        if (!pattern || !value)
            return std::nullopt;
        // A null value gives empty text. This comes before the type checks, which would turn an
        // untyped null into a failure.
        if (value->isNull())
            return QVariant(QString());
        const TReportDisplayFormat format{m_kind == TKind::FormatFloat ? TReportFormatKind::fkNumeric
                                                                       : TReportFormatKind::fkDateTime,
                                          pattern->toString()};
        // ReportValueText would print a value of the wrong type in its plain form. In an explicit
        // call the mismatch counts as a failure instead.
        if (m_kind == TKind::FormatFloat && !IsNumber(*value))
            return std::nullopt;
        if (m_kind == TKind::FormatDateTime && !IsDate(*value))
            return std::nullopt;
        return QVariant(ReportValueText(*value, format));
    }
    }
    return std::nullopt;
}

// ---- memo texts

ReportText ReportText::Compile(const QString& text)
{
    // Text outside brackets gathers in literal until a bracket or the end flushes it. "Page
    // [Page#] of [TotalPages#]" thus gives four parts, in reading order.
    ReportText result;
    QString literal;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const QChar c = text[pos];
        if (c != QLatin1Char('[')) {
            literal += c;
            ++pos;
            continue;
        }
        // The closing bracket is the first one outside quotes.
        qsizetype end = pos + 1;
        QChar quote;
        for (; end < text.size(); ++end) {
            const QChar d = text[end];
            // Inside quotes a ] is ordinary text. A doubled quote closes and at once reopens the
            // quoted stretch, so it needs no case of its own.
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == QLatin1Char('\'') || d == QLatin1Char('"'))
                quote = d;
            else if (d == QLatin1Char(']'))
                break;
        }
        // Without a closing bracket the rest is literal, the [ included, so "Sum [x" prints as it
        // stands.
        if (end >= text.size()) {
            literal += text.mid(pos);
            break;
        }
        if (!literal.isEmpty())
            result.m_parts.push_back({literal, std::nullopt});
        literal.clear();
        // A source that does not parse still becomes a part. Its text is kept for the message in
        // Errors, and Expand reports it as failed.
        result.m_parts.push_back({text.mid(pos + 1, end - pos - 1), ReportExpression::Parse(text.mid(pos + 1, end - pos - 1))});
        pos = end + 1;
    }
    if (!literal.isEmpty())
        result.m_parts.push_back({literal, std::nullopt});
    return result;
}

// An empty text makes no part at all, and Expand then returns an empty string.
ReportText ReportText::Literal(const QString& text)
{
    ReportText result;
    if (!text.isEmpty())
        result.m_parts.push_back({text, std::nullopt});
    return result;
}

ReportText ReportText::FieldOf(const QString& dataSet, const QString& field)
{
    // Doubled quotes are read back as single ones by Quoted, so any field name survives: a"b is
    // written as "a""b".
    QString quotedField = field;
    quotedField.replace(QLatin1Char('"'), QLatin1String("\"\""));
    const QString source = dataSet + QLatin1String(".\"") + quotedField + QLatin1Char('"');
    ReportText result;
    // The field becomes the sole part, which is what SingleValue requires.
    result.m_parts.push_back({source, ReportExpression::Parse(source)});
    return result;
}

QStringList ReportText::Errors() const
{
    QStringList errors;
    for (const Part& part : m_parts)
        if (part.Expression && !part.Expression->IsValid())
            errors << QStringLiteral("[%1]: %2").arg(part.Text, part.Expression->Error());
    return errors;
}

// failed is set but not reset here, so the caller must initialise it and can gather several calls
// in one flag. A failing part is left out while the others are still printed.
QString ReportText::Expand(const IReportValues& values, const TReportDisplayFormat& format, bool& failed) const
{
    QString result;
    for (const Part& part : m_parts) {
        if (!part.Expression) {
            result += part.Text;
            continue;
        }
        const std::optional<QVariant> value = part.Expression->Evaluate(values);
        if (!value) {
            failed = true;
            continue;
        }
        // The format applies to each expression result but not to literal text. A result of
        // FormatFloat is already text, so a numeric format leaves it unchanged.
        result += ReportValueText(*value, format);
    }
    return result;
}

// Gives the value itself, not its text, and only when one bracket is the whole content: "[Page#]"
// qualifies, "Page [Page#]" does not. Nothing is also returned when the expression fails.
std::optional<QVariant> ReportText::SingleValue(const IReportValues& values) const
{
    if (m_parts.size() != 1 || !m_parts.front().Expression)
        return std::nullopt;
    return m_parts.front().Expression->Evaluate(values);
}
