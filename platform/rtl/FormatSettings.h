#pragma once
// The process's format settings (German by default) and the runtime's conversions that
// depend on them. Never the C locale: every conversion reads these settings.

#include "platform/rtl/DateTime.h"

#include <QChar>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

struct TFormatSettings
{
    QString CurrencyString;
    quint8 CurrencyFormat = 3;
    quint8 NegCurrFormat = 8;
    quint8 CurrencyDecimals = 2;
    QChar DateSeparator;
    QChar TimeSeparator;
    QChar ListSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString TimeAMString;
    QString TimePMString;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    /// Sunday first, as the design's platform orders them.
    std::array<QString, 7> ShortDayNames;
    std::array<QString, 7> LongDayNames;
    QChar ThousandSeparator;
    QChar DecimalSeparator;
    int TwoDigitYearCenturyWindow = 50;

    static TFormatSettings German();
};

/// The process-wide settings; "/SHORTDATEFORMAT" changes them at start.
TFormatSettings& FormatSettings();

// Blanks and control characters (up to U+0020) are what the design trims.
QString Trim(const QString& text);
QString TrimLeft(const QString& text);
QString TrimRight(const QString& text);
bool SameText(const QString& a, const QString& b);
int CompareText(const QString& a, const QString& b);

QString IntToStr(qint64 value);
QString IntToHex(quint64 value, int digits);
int StrToInt(const QString& text);
int StrToIntDef(const QString& text, int defaultValue);
bool TryStrToInt(const QString& text, int& value);
qint64 StrToInt64(const QString& text);
qint64 StrToInt64Def(const QString& text, qint64 defaultValue);
bool TryStrToInt64(const QString& text, qint64& value);

double StrToFloat(const QString& text, const TFormatSettings& settings = FormatSettings());
double StrToFloatDef(const QString& text, double defaultValue,
                     const TFormatSettings& settings = FormatSettings());
bool TryStrToFloat(const QString& text, double& value,
                   const TFormatSettings& settings = FormatSettings());
/// Up to 15 significant digits, exponent form ("1E20") only where the design's runtime uses it.
QString FloatToStr(double value, const TFormatSettings& settings = FormatSettings());
/// Pattern formatting ("0.00", "#,##0.00", sections split by ';'); rounds half away from zero.
QString FormatFloat(const QString& format, double value,
                    const TFormatSettings& settings = FormatSettings());
/// The design's Format: %[index:][-][width][.prec]type with d u e f g n m p s x.
QString Format(const QString& format, const QVariantList& args,
               const TFormatSettings& settings = FormatSettings());

bool StrToBool(const QString& text);
bool StrToBoolDef(const QString& text, bool defaultValue);
bool TryStrToBool(const QString& text, bool& value);
QString BoolToStr(bool value, bool useBoolStrs = false);

QString FormatDateTime(const QString& format, TDateTime value,
                       const TFormatSettings& settings = FormatSettings());
QString DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
QString TimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
/// The date, and the long time format unless the time is midnight.
QString DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
/// The same for a valid local date and time, "" outside TDateTime's range.
QString DateTimeToStr(const QDateTime& value, const TFormatSettings& settings = FormatSettings());

/// Parsing: the short date format gives only the order of day, month and year; the
/// numbers are split at the date separator; a time may follow after a blank.
TDateTime StrToDate(const QString& text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToTime(const QString& text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings = FormatSettings());
bool TryStrToDate(const QString& text, TDateTime& value,
                  const TFormatSettings& settings = FormatSettings());
bool TryStrToTime(const QString& text, TDateTime& value,
                  const TFormatSettings& settings = FormatSettings());
bool TryStrToDateTime(const QString& text, TDateTime& value,
                      const TFormatSettings& settings = FormatSettings());
