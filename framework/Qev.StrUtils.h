#pragma once
// Plain text helpers shared by the whole program: the regular-expression tests behind every
// field check, splitting and joining, prefixes and suffixes, numeric tests, the keyed
// scrambling of option values and the file-name pattern lists. Free functions without
// state, except the compiled-pattern cache (thread-safe) and the pattern-list classes.

#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>

/// An invalid regular expression; the message names PCRE's complaint and its offset.
VELMO_DECLARE_EXCEPTION(ERegularExpressionError, Exception)

/// Upper case as the booking fields hold it: "ß", which has no single capital, stays.
QString UpperCased(const QString& text);

// Regular expressions: the pattern is searched anywhere in Text, case ignored. `\w`, `\b`
// and character classes stay ASCII. An invalid pattern raises ERegularExpressionError.

bool MatchesRegEx(const QString& pattern, const QString& text);
/// 1-based start of the first match in UTF-16 units and its length; -1 and -1 when none.
int RegExPos(const QString& pattern, const QString& text, int& length);
/// Capture group `groupIndex` of the first match (0 = whole match); "" when absent.
QString RegExGroup(const QString& pattern, const QString& text, int groupIndex);
/// Every match replaced; `^`/`$` match at line ends; "\1" in Replacement is a group.
QString RegExReplace(const QString& text, const QString& pattern, const QString& replacement,
                     bool caseSensitive = false, bool singleLine = false);

/// The count with the words that fit it: ("1 Buchung", "2 Buchungen", "0 Buchungen");
/// a verb may follow the noun ("1 Feld wurde", "3 Felder wurden").
QString CountedNoun(int count, const QString& singular, const QString& plural);

// Splitting, joining, replacing.

/// Splits at Delimiter, honouring QuoteChar (doubled inside quotes for one; QChar() = no
/// quoting). KeepQuotes re-encloses quoted parts; Trim trims blanks and control characters.
QStringList SplitQuotedText(const QString& text, QChar delimiter, QChar quoteChar = u'"',
                            bool keepQuotes = false, bool trim = false);
/// Trimmed parts between occurrences of Delimiter; an empty last part is left out.
QStringList SplitText(const QString& text, const QString& delimiter);
QString JoinStrings(const QStringList& list, const QString& separator, const QString& quote = {});
/// Every occurrence of Old replaced, case ignored.
QString ReplaceText(const QString& text, const QString& oldText, const QString& newText);
void ReplaceTextInPlace(QString& text, const QString& oldText, const QString& newText);
void ReplaceTextMulti(QString& text, const QStringList& olds, const QString& newText);
/// Olds[i] replaced by News[i]; lists of different lengths raise EArgumentException.
void ReplaceTextPairs(QString& text, const QStringList& olds, const QStringList& news);
/// Text without any character of Chars (case-sensitive).
QString RemoveChars(const QString& text, const QString& chars);
int CountChar(const QString& text, QChar c);
QString StringOfZeros(int count);
QString StringOfSpaces(int count);
QString CopyUntilChar(const QString& text, QChar c);
/// Strips leading/trailing characters found in Chars (case ignored), or with Invert those
/// not found in it.
QString TrimChars(const QString& text, const QString& chars, bool trimLeft = true,
                  bool invert = false, bool trimRight = false);
/// Removes every trailing repetition of S (case-sensitive).
QString TrimRightString(const QString& text, const QString& s);

// Prefixes, suffixes, enclosing (case ignored unless told otherwise).

bool StartsWith(const QString& text, const QString& prefix, bool caseSensitive = false);
bool EndsWith(const QString& text, const QString& suffix, bool caseSensitive = false);
bool StartsAndEndsWith(const QString& text, const QString& s);
QString AddLeadingChar(const QString& text, QChar c);
QString AddTrailingChar(const QString& text, QChar c);
QString EncloseWithChar(const QString& text, QChar c);
/// The text between a leading and a trailing C; unchanged when not enclosed.
QString UnquoteText(const QString& text, QChar c);
QString AddPrefix(const QString& text, const QString& prefix);
QString RemovePrefix(const QString& text, const QString& prefix);
QString RemoveSuffix(const QString& text, const QString& suffix);
/// Joins with exactly one Separator between the two unless either side is empty.
QString AppendWithSeparator(const QString& text, const QString& appendix, const QString& separator);
/// 1-based position of SubStr at or after Offset (1-based), case ignored; 0 when absent.
int PosExText(const QString& text, const QString& subStr, int offset = 1);
/// 1-based position of the last occurrence; 0 when absent.
int LastPos(const QString& text, const QString& subStr);

// Tests and conversions.

/// Trimmed, non-empty and only Unicode decimal digits.
bool IsNumeric(const QString& text);
/// Non-empty, only digits and (when allowed) the process's decimal and thousands separators.
bool IsDecimalText(const QString& text, bool allowSeparators);
bool ContainsAnyChar(const QString& text, const QString& chars);
bool ContainsWildcards(const QString& text);
/// Never raises: Default when the trimmed text is not a number with that decimal separator.
double StrToFloatWithSeparator(const QString& text, QChar decimalSeparator, double defaultValue);
/// Pixel width of a text as some surface would draw it.
using TTextWidthFunction = std::function<int(const QString&)>;
/// Shortens with "..." before the last characters (at least the extension) to fit MaxWidth
/// as measured by TextWidth; unchanged without a measure.
QString ShortenTextToWidth(const QString& text, int maxWidth, const TTextWidthFunction& textWidth);

/// Keyed scrambling of option values, written as upper-case hexadecimal; any length.
QString ScrambleOptionValue(const QByteArray& value, quint16 seed);
/// The inverse; reading stops at the first pair that is not hexadecimal.
QByteArray UnscrambleOptionValue(const QString& hex, quint16 seed);
QString BytesToHex(const QByteArray& bytes);

// File-name patterns: "*" any run (also across "/"), "?" one character, case ignored,
// ";" between patterns; "*.*" matches every name, "*." every name without a dot.

/// FileName against one pattern or a ";"-separated list of patterns.
bool MatchesPattern(const QString& fileName, const QString& pattern);

/// A sorted list of file-name patterns (duplicates ignored, case ignored) with a name.
/// A pattern starting with "<||" is present but switched off.
class TCustomPatterns
{
public:
    explicit TCustomPatterns(const QString& name = {}, bool emptyPatternsMatchAll = true);
    virtual ~TCustomPatterns() = default;

    static bool PatternIsUnchecked(const QString& pattern);

    QString Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    bool EmptyPatternsMatchAll() const { return m_emptyPatternsMatchAll; }
    void SetEmptyPatternsMatchAll(bool value);
    bool MatchAll() const { return m_matchAll; }
    bool MatchNone() const { return m_matchNone; }

    /// Name, flag and patterns.
    void Assign(const TCustomPatterns& source);
    /// Patterns separated by ",", ";", tabs or the list separator (blanks when none of them).
    void AssignFromString(const QString& text);
    /// Ignores an empty pattern and a duplicate; returns the index or -1.
    int Add(const QString& pattern);
    void Clear();
    int Count() const { return int(m_patterns.size()); }
    QString Strings(int index) const { return m_patterns.at(index); }
    const QStringList& Patterns() const { return m_patterns; }

protected:
    virtual void Changed();

private:
    QString m_name;
    bool m_emptyPatternsMatchAll;
    bool m_matchAll = false;
    bool m_matchNone = false;
    QStringList m_patterns;
};

/// Pattern list that matches names; a pattern without wildcards also matches as a folder
/// name anywhere in a path (unless MatchFolderNames is off).
class TPatterns : public TCustomPatterns
{
public:
    explicit TPatterns(const QString& name = {}, bool emptyPatternsMatchAll = true);

    bool MatchFolderNames() const { return m_matchFolderNames; }
    void SetMatchFolderNames(bool value);
    /// The expanded patterns joined by ";".
    QString MatchSpec() const;
    bool Matches(const QString& name) const;

protected:
    void Changed() override;

private:
    const QStringList& ExpandedPatterns() const;

    bool m_matchFolderNames = true;
    mutable QStringList m_expanded;
    mutable bool m_expandedValid = false;
};
