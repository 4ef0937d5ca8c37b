/*
 * Converts integers, floating-point numbers and Booleans to and from text, and fills printf-like
 * patterns from a list of arguments. The TryStrTo functions do the parsing and report failure by
 * returning false; the plain StrTo forms turn that into an EConvertError and the Def forms into
 * the caller's default. Format cuts each specifier into a FormatSpec and passes it with its
 * argument to FormatOne, which builds the text with the same number helpers. Separators and
 * currency rules come from the TFormatSettings handed in, and FormatSettings() holds one
 * changeable instance for the whole process.
 */
#include "platform/rtl/FormatSettings.h"

#include "platform/clock/Clock.h"
#include "platform/rtl/DecimalText.h"
#include "platform/rtl/Exception.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

QString ConvertErrorText(const char* pattern, const QString& text)
{
    return QString::fromLatin1(pattern).arg(text);
}

// Counts every code unit up to the space as blank, control characters included, but not the
// no-break space U+00A0, which QString::trimmed would remove.
bool IsTrimmed(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

// Day names start with Sunday and month names with January, so index 0 means those. In the
// patterns nn stands for the minutes, as mm is the month. Fields not set here, such as
// CurrencyFormat, keep what the type itself gives them.
TFormatSettings TFormatSettings::German()
{
    TFormatSettings s;
    s.CurrencyString = QStringLiteral("€");
    s.DateSeparator = u'.';
    s.TimeSeparator = u':';
    s.ListSeparator = u';';
    s.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    s.LongDateFormat = QStringLiteral("dddd, d. mmmm yyyy");
    s.ShortTimeFormat = QStringLiteral("hh:nn");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    s.ShortMonthNames = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                         "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    s.LongMonthNames = {"Januar", "Februar", "März",     "April",   "Mai",      "Juni",
                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    s.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    s.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
    s.ThousandSeparator = u'.';
    s.DecimalSeparator = u',';
    return s;
}

TFormatSettings& FormatSettings()
{
    // Built as German on the first call and shared from then on: a change through the returned
    // reference affects every later reader, so make it before other threads start to read.
    static TFormatSettings settings = TFormatSettings::German();
    return settings;
}

QString TrimLeft(const QString& text)
{
    int start = 0;
    while (start < text.size() && IsTrimmed(text[start]))
        ++start;
    return text.mid(start);
}

QString TrimRight(const QString& text)
{
    int end = text.size();
    while (end > 0 && IsTrimmed(text[end - 1]))
        --end;
    return text.left(end);
}

QString Trim(const QString& text)
{
    return TrimLeft(TrimRight(text));
}

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

int CompareText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

// ---- integers ----

QString IntToStr(qint64 value)
{
    return QString::number(value);
}

QString IntToHex(quint64 value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

// Reads sign and base itself and leaves only the bare digits to Qt. value is written on success
// alone, so callers may preset it.
bool TryStrToInt64(const QString& text, qint64& value)
{
    // As the design's runtime: leading blanks, a sign, "$" or "0x" for hexadecimal.
    const QString s = TrimLeft(text);
    int i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    int base = 10;
    if (i < s.size() && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Refuses text that ends after the sign or prefix, such as "-" or "$", and makes s[i] below
    // valid.
    if (i >= s.size())
        return false;
    bool ok = false;
    const quint64 magnitude = s.mid(i).toULongLong(&ok, base);
    // Qt's conversion tolerates blanks around the digits and a plus sign of its own, so these are
    // refused here: "-+5", "$ 1F" and "12 " all fail.
    if (!ok || s[i] == u'+' || s[i] == u'-' || IsTrimmed(s[i]) || IsTrimmed(s.back()))
        return false;
    if (negative) {
        if (magnitude > quint64(std::numeric_limits<qint64>::max()) + 1)
            return false;
        // Negating as unsigned avoids signed overflow for the smallest value:
        // "-9223372036854775808" has the magnitude 2^63, which passes the limit above and turns
        // into the qint64 minimum.
        value = qint64(0 - magnitude);
    } else {
        // Hexadecimal text isn't read as two's complement: "$FFFFFFFFFFFFFFFF" lies above the
        // maximum and is refused, not taken as -1.
        if (magnitude > quint64(std::numeric_limits<qint64>::max()))
            return false;
        value = qint64(magnitude);
    }
    return true;
}

bool TryStrToInt(const QString& text, int& value)
{
    qint64 wide = 0;
    if (!TryStrToInt64(text, wide) || wide < std::numeric_limits<int>::min()
        || wide > std::numeric_limits<int>::max())
        return false;
    value = int(wide);
    return true;
}

int StrToInt(const QString& text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(ConvertErrorText("'%1' is not a valid integer value", text));
    return value;
}

int StrToIntDef(const QString& text, int defaultValue)
{
    int value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

qint64 StrToInt64(const QString& text)
{
    qint64 value = 0;
    if (!TryStrToInt64(text, value))
        throw EConvertError(ConvertErrorText("'%1' is not a valid integer value", text));
    return value;
}

qint64 StrToInt64Def(const QString& text, qint64 defaultValue)
{
    qint64 value = 0;
    return TryStrToInt64(text, value) ? value : defaultValue;
}

// ---- floating point ----

namespace {

/// A plain decimal of at most 15 digits ("-12.50"): its digits as an integer and the power
/// of ten are exact doubles, so their quotient is the correctly rounded value that the
/// general parser finds as well, only sooner. Nothing for other shapes.
std::optional<double> PlainDecimal(const QString& text)
{
    // Below 10^15 every integer is exact in a double, whose limit for that is 2^53, and so is each
    // power of ten up to 10^15; the one division then rounds just once.
    constexpr int kExactDigits = 15;
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+'))
        ++i;
    qint64 digits = 0;
    int before = 0;
    int decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        // Leading zeros count towards the 15 digits too. An exponent, a second point or a
        // sixteenth digit ends the shortcut, and the caller goes on to the general parser.
        if (c < u'0' || c > u'9' || before + decimals == kExactDigits)
            return std::nullopt;
        digits = digits * 10 + (c - u'0');
        ++(point ? decimals : before);
    }
    if (before == 0 || (point && decimals == 0))
        return std::nullopt;
    double scale = 1.0;
    for (int k = 0; k < decimals; ++k)
        scale *= 10.0;
    // "-12.50" arrives here with digits 1250 and scale 100, giving 12.5; the sign is applied to
    // the double, so "-0" keeps its negative zero.
    const double value = double(digits) / scale;
    return negative ? -value : value;
}

} // namespace

bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& settings)
{
    const QString s = Trim(text);
    if (s.isEmpty())
        return false;
    QString c;
    c.reserve(s.size());
    bool seenDecimal = false;
    bool seenExponent = false;
    for (int i = 0; i < s.size(); ++i) {
        const QChar ch = s[i];
        if (ch == settings.DecimalSeparator && !seenDecimal && !seenExponent) {
            seenDecimal = true;
            c += u'.';
        } else if (ch.isDigit() && ch.unicode() < 128) {
            c += ch;
        } else if ((ch == u'e' || ch == u'E') && !seenExponent) {
            seenExponent = true;
            c += u'e';
        } else if ((ch == u'+' || ch == u'-') && (i == 0 || c.endsWith(u'e'))) {
            // A sign may stand first or directly after the exponent letter: "1e-3" passes, "1-3"
            // doesn't.
            c += ch;
        } else {
            return false;
        }
    }
    if (const auto plain = PlainDecimal(c)) {
        value = *plain;
        return true;
    }
    bool ok = false;
    const double parsed = c.toDouble(&ok);
    // A number beyond the range of a double, such as "1e999", is a failure and never yields
    // infinity.
    if (!ok || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

double StrToFloat(const QString& text, const TFormatSettings& settings)
{
    double value = 0;
    if (!TryStrToFloat(text, value, settings))
        throw EConvertError(ConvertErrorText("'%1' is not a valid floating point value", text));
    return value;
}

double StrToFloatDef(const QString& text, double defaultValue, const TFormatSettings& settings)
{
    double value = 0;
    return TryStrToFloat(text, value, settings) ? value : defaultValue;
}

QString FloatToStr(double value, const TFormatSettings& settings)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    const DecimalText decimal = DecimalText::FromDouble(value, 15);
    return decimal.ToGeneral(15, settings.DecimalSeparator);
}

QString FormatFloat(const QString& format, double value, const TFormatSettings& settings)
{
    return DecimalText::FormatWithPattern(format, value, settings.DecimalSeparator,
                                          settings.ThousandSeparator);
}

// ---- Format ----

namespace {

// One parsed specifier; -1 in width or precision means that the pattern gave none.
struct FormatSpec
{
    bool leftAlign = false;
    int width = -1;
    int precision = -1;
    QChar type;
};

[[noreturn]] void RaiseFormatError(const QString& format)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

// In the pattern "," and "." are fixed placeholders; the characters to show come from settings
// through FormatFloat. Two decimals with thousands gives "#,##0.00".
QString FormatNumber(double value, int decimals, bool thousands, const TFormatSettings& settings)
{
    QString pattern = thousands ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (decimals > 0)
        pattern += u'.' + QString(decimals, u'0');
    return FormatFloat(pattern, value, settings);
}

QString FormatMoney(double value, int decimals, const TFormatSettings& settings)
{
    const QString amount = FormatNumber(std::fabs(value), decimals, true, settings);
    const QString& cur = settings.CurrencyString;
    // A negative amount that rounds to zero is shown without a sign: -0.004 with two decimals
    // gives "0,00", whose three zeros and one separator make up all four characters.
    if (value >= 0 || amount.count(u'0') + amount.count(settings.DecimalSeparator)
                          + amount.count(settings.ThousandSeparator) == amount.size()) {
        // For 1.5 in euros, 0 gives "€1,50", 1 gives "1,50€", 2 gives "€ 1,50" and the rest "1,50
        // €".
        switch (settings.CurrencyFormat) {
        case 0: return cur + amount;
        case 1: return amount + cur;
        case 2: return cur + u' ' + amount;
        default: return amount + u' ' + cur;
        }
    }
    // Numbers without a case here use the last form, "-1,50 €".
    switch (settings.NegCurrFormat) {
    case 0: return u'(' + cur + amount + u')';
    case 1: return u'-' + cur + amount;
    case 5: return u'-' + amount + cur;
    case 9: return u'-' + cur + u' ' + amount;
    case 12: return cur + u' ' + u'-' + amount;
    default: return u'-' + amount + u' ' + cur;
    }
}

// Goes by the stored type and doesn't parse, so text such as "5" or a double is refused for %d; a
// bool counts as 0 or 1.
bool ArgToInteger(const QVariant& arg, qint64& value)
{
    switch (arg.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char:
    case QMetaType::UChar: case QMetaType::SChar: case QMetaType::Bool:
        value = arg.toLongLong();
        return true;
    default:
        return false;
    }
}

bool ArgToFloat(const QVariant& arg, double& value)
{
    qint64 integer = 0;
    if (arg.typeId() == QMetaType::Double || arg.typeId() == QMetaType::Float) {
        value = arg.toDouble();
        return true;
    }
    if (ArgToInteger(arg, integer)) {
        value = double(integer);
        return true;
    }
    return false;
}

QString FormatOne(const FormatSpec& spec, const QVariant& arg, const QString& format,
                  const TFormatSettings& settings)
{
    qint64 integer = 0;
    double number = 0;
    switch (spec.type.toUpper().unicode()) {
    case u'D': {
        if (!ArgToInteger(arg, integer))
            RaiseFormatError(format);
        // Zeros are padded before the sign is added, so -42 with precision 5 becomes "-00042".
        QString digits = QString::number(integer < 0 ? -integer : integer);
        if (spec.precision > digits.size())
            digits = digits.rightJustified(spec.precision, u'0');
        return integer < 0 ? u'-' + digits : digits;
    }
    case u'U': {
        if (!ArgToInteger(arg, integer))
            RaiseFormatError(format);
        QString digits = QString::number(quint64(integer));
        return spec.precision > digits.size() ? digits.rightJustified(spec.precision, u'0') : digits;
    }
    case u'X': {
        if (!ArgToInteger(arg, integer))
            RaiseFormatError(format);
        return IntToHex(quint64(integer), qMax(spec.precision, 0));
    }
    case u'F':
    case u'N':
    case u'M': {
        if (!ArgToFloat(arg, number))
            RaiseFormatError(format);
        // Without a precision, money takes CurrencyDecimals while %f and %n take 2; a given one is
        // capped at 18.
        const int decimals = spec.precision >= 0 ? qMin(spec.precision, 18)
                                                 : (spec.type.toUpper() == u'M' ? settings.CurrencyDecimals : 2);
        if (spec.type.toUpper() == u'M')
            return FormatMoney(number, decimals, settings);
        return FormatNumber(number, decimals, spec.type.toUpper() == u'N', settings);
    }
    case u'G': {
        if (!ArgToFloat(arg, number))
            RaiseFormatError(format);
        const int precision = spec.precision > 0 ? qMin(spec.precision, 15) : 15;
        return DecimalText::FromDouble(number, precision).ToGeneral(precision, settings.DecimalSeparator);
    }
    case u'E': {
        if (!ArgToFloat(arg, number))
            RaiseFormatError(format);
        const int precision = spec.precision > 0 ? qMin(spec.precision, 18) : 15;
        return DecimalText::FromDouble(number, precision).ToScientific(precision, settings.DecimalSeparator);
    }
    case u'S': {
        // QVariant could turn a double into text, but without regard to settings, so a double has
        // to go through %f, %g or the like.
        if (!arg.canConvert<QString>() || arg.typeId() == QMetaType::Double)
            RaiseFormatError(format);
        const QString text = arg.toString();
        return spec.precision >= 0 ? text.left(spec.precision) : text;
    }
    case u'P': {
        if (!ArgToInteger(arg, integer))
            RaiseFormatError(format);
        return IntToHex(quint64(integer), 16);
    }
    default:
        RaiseFormatError(format);
    }
}

// Returns -1 when neither digits nor "*" stand at i. "*" takes the number from the argument list
// and uses that argument up, so "%*d" with 5 and 42 gives 42 in a width of 5.
int ReadNumber(const QString& format, int& i, const QVariantList& args, int& argIndex)
{
    if (i < format.size() && format[i] == u'*') {
        ++i;
        if (argIndex >= args.size())
            RaiseFormatError(format);
        return args[argIndex++].toInt();
    }
    int value = -1;
    while (i < format.size() && format[i].isDigit()) {
        value = (value < 0 ? 0 : value * 10) + format[i].digitValue();
        ++i;
    }
    return value;
}

} // namespace

// Specifiers have the form %[index:][-][width][.precision]type. Arguments that no specifier
// reaches are ignored.
QString Format(const QString& format, const QVariantList& args, const TFormatSettings& settings)
{
    QString result;
    int argIndex = 0;
    int i = 0;
    while (i < format.size()) {
        const QChar ch = format[i++];
        if (ch != u'%') {
            result += ch;
            continue;
        }
        if (i < format.size() && format[i] == u'%') {
            result += u'%';
            ++i;
            continue;
        }
        FormatSpec spec;
        // The first number may be an index or a width, and only a following ":" tells which.
        // "%1:s" picks the second argument, as indexes count from 0, and later specifiers without
        // an index go on from there.
        int number = ReadNumber(format, i, args, argIndex);
        if (i < format.size() && format[i] == u':') {
            argIndex = qMax(number, 0);
            ++i;
            number = -1;
        }
        if (number < 0 && i < format.size() && format[i] == u'-') {
            spec.leftAlign = true;
            ++i;
        }
        spec.width = number >= 0 ? number : ReadNumber(format, i, args, argIndex);
        if (i < format.size() && format[i] == u'.') {
            ++i;
            // A point without digits means precision 0, so "%.f" shows no decimals.
            spec.precision = qMax(ReadNumber(format, i, args, argIndex), 0);
        }
        // Catches a pattern that ends inside a specifier and a missing argument before either is
        // indexed below.
        if (i >= format.size() || argIndex >= args.size())
            RaiseFormatError(format);
        spec.type = format[i++];
        QString piece = FormatOne(spec, args[argIndex++], format, settings);
        if (spec.width > piece.size())
            piece = spec.leftAlign ? piece.leftJustified(spec.width) : piece.rightJustified(spec.width);
        result += piece;
    }
    return result;
}

// ---- Booleans ----

bool TryStrToBool(const QString& text, bool& value)
{
    if (SameText(text, QStringLiteral("True"))) {
        value = true;
        return true;
    }
    if (SameText(text, QStringLiteral("False"))) {
        value = false;
        return true;
    }
    double number = 0;
    // Any number will do: "-1" is true and "0" false, which matches what BoolToStr writes without
    // useBoolStrs.
    if (TryStrToFloat(text, number)) {
        value = number != 0;
        return true;
    }
    return false;
}

bool StrToBool(const QString& text)
{
    bool value = false;
    if (!TryStrToBool(text, value))
        throw EConvertError(ConvertErrorText("'%1' is not a valid boolean value", text));
    return value;
}

bool StrToBoolDef(const QString& text, bool defaultValue)
{
    bool value = false;
    return TryStrToBool(text, value) ? value : defaultValue;
}

QString BoolToStr(bool value, bool useBoolStrs)
{
    if (useBoolStrs)
        return value ? QStringLiteral("True") : QStringLiteral("False");
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}
