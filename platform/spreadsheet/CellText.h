#pragma once
// Cell values as text, the same for every tabular source (spreadsheets and databases), so
// that the importers' row writers parse one form: numbers with the user's decimal separator
// and no thousands separators, whole numbers without decimals and never in exponent form
// (account numbers stored as numbers), dates in the short date format with the time only
// when it is not midnight.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

#include <QString>

QString NumberCellText(double value, const TFormatSettings& settings = FormatSettings());
QString DateCellText(TDateTime value, const TFormatSettings& settings = FormatSettings());
/// A time of day without a date ("06:34:00").
QString TimeCellText(TDateTime value, const TFormatSettings& settings = FormatSettings());
/// "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" or "hh:mm:ss" as libraries hand them out; an
/// unreadable text is returned unchanged.
QString IsoDateTimeCellText(const QString& iso, const TFormatSettings& settings = FormatSettings());
/// A number written by a library with "." as decimal point; unreadable text unchanged.
QString DotDecimalCellText(const QString& text, const TFormatSettings& settings = FormatSettings());
