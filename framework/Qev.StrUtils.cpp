/*
 * Searches, splits, trims, pads and compares text, scrambles option bytes into hexadecimal and
 * back, and matches names against wildcard patterns. Regular-expression calls go through one
 * process-wide cache of compiled patterns, which takes its own locks. Both the free function for
 * ";"-separated patterns and the pattern classes end in the same wildcard matcher. The base
 * pattern class keeps a sorted list and derives its match-all and match-none flags in Changed(),
 * which must run after each change to the list or its flag. The derived class also drops its
 * expanded list there and rebuilds it on the next query.
 */
#include "framework/Qev.StrUtils.h"

#include "platform/rtl/FormatSettings.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {

// Every field check compiles the same few patterns again and again; keep them compiled.
class TCompiledPatternCache
{
public:
    // Looks up under a shared lock, compiles without a lock, then stores under an exclusive one.
    // Two threads may therefore compile the same pattern at once; the later insert merely replaces
    // an equal entry. An invalid pattern throws before it is stored, so it throws again on the
    // next call.
    QRegularExpression Get(const QString& pattern, QRegularExpression::PatternOptions options)
    {
        // The options belong to the key because the same pattern text compiles differently with,
        // say, case ignored or not.
        const Key key{pattern, options.toInt()};
        {
            std::shared_lock lock(m_mutex);
            const auto it = m_cache.constFind(key);
            if (it != m_cache.constEnd())
                return it.value();
        }
        QRegularExpression expression(pattern, options);
        if (!expression.isValid())
            throw ERegularExpressionError(QStringLiteral("%1 at offset %2")
                                              .arg(expression.errorString())
                                              .arg(expression.patternErrorOffset()));
        // Done before the expression is shared, so that the copies handed out later reuse the
        // finished compilation.
        expression.optimize();
        std::unique_lock lock(m_mutex);
        // The whole cache is emptied at the limit instead of evicting single entries. Expressions
        // already handed out stay usable, since each caller holds its own implicitly shared copy.
        if (m_cache.size() >= kMaxEntries)
            m_cache.clear();
        m_cache.insert(key, expression);
        return expression;
    }

private:
    using Key = std::pair<QString, int>;
    static constexpr qsizetype kMaxEntries = 1000;
    std::shared_mutex m_mutex;
    QHash<Key, QRegularExpression> m_cache;
};

QRegularExpression CompiledPattern(const QString& pattern,
                                   QRegularExpression::PatternOptions options = QRegularExpression::CaseInsensitiveOption)
{
    // A function-local static is built on first use, and the language makes that initialisation
    // thread-safe.
    static TCompiledPatternCache cache;
    return cache.Get(pattern, options);
}

QRegularExpressionMatch FirstMatch(const QString& pattern, const QString& text)
{
    return CompiledPattern(pattern).match(text);
}

// Folds one UTF-16 unit at a time, so a character whose folding is longer than one unit does not
// equal its expansion: "ß" does not match "ss".
bool SameCharIgnoringCase(QChar a, QChar b)
{
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

bool ContainsCharIgnoringCase(const QString& chars, QChar c)
{
    return std::any_of(chars.cbegin(), chars.cend(), [c](QChar x) { return SameCharIgnoringCase(x, c); });
}

// Reads a quoted part starting at the opening quote; returns the index after the closing
// quote (or the end of an unterminated one). A doubled quote stands for one.
qsizetype ReadQuoted(const QString& text, qsizetype i, QChar quote, QString& part)
{
    // Skips the opening quote without checking it, so the caller must have found it at i. The text
    // is appended to part: for "a""b" in quotes, part gains a"b.
    ++i;
    while (i < text.size()) {
        if (text[i] != quote) {
            part += text[i++];
        } else if (i + 1 < text.size() && text[i + 1] == quote) {
            part += quote;
            i += 2;
        } else {
            return i + 1;
        }
    }
    return i;
}

// Up to the next delimiter; delimiters inside quotes do not count.
qsizetype SkipUnquotedPart(const QString& text, qsizetype i, QChar delimiter, QChar quote)
{
    while (i < text.size() && text[i] != delimiter) {
        if (!quote.isNull() && text[i] == quote) {
            // Jumps from a quote to its partner, so the ";" inside a"b;c";d is passed over and
            // index 6 is returned. An unterminated quote takes the rest of the text. A doubled
            // quote needs no special case: it closes one span and opens the next.
            const qsizetype close = text.indexOf(quote, i + 1);
            i = close < 0 ? text.size() : close + 1;
        } else {
            ++i;
        }
    }
    return i;
}

// Expects part to begin with the quote. Whatever follows the closing quote is kept, so "a b"c
// becomes a bc.
QString Unquoted(const QString& part, QChar quote)
{
    QString unquoted;
    const qsizetype rest = ReadQuoted(part, 0, quote, unquoted);
    return unquoted + part.mid(rest);
}

// Matches greedily with one point of return. Each "*" first stands for nothing; on a mismatch the
// last "*" takes one more character and matching resumes after it. For "a*c" and "abcc" the star
// takes "b", then "bc", and the final "c" fits. Remembering only the last star is enough, because
// it can absorb whatever an earlier one would have taken.
bool WildcardMatches(QStringView name, QStringView pattern)
{
    // The two special forms apply only when they are the whole pattern. Without this line "*.*"
    // would reject a name that has no dot.
    if (pattern == u"*.*")
        return true;
    if (pattern == u"*.")
        return !name.contains(u'.');
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || SameCharIgnoringCase(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so the rest of the pattern may only be stars, which can match nothing:
    // "abc*" accepts "abc".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool MatchesAnyPattern(const QString& name, const QStringList& patterns)
{
    return std::any_of(patterns.cbegin(), patterns.cend(),
                       [&name](const QString& pattern) { return WildcardMatches(name, pattern); });
}

// Entries that are blank after trimming are dropped, so a text such as " ; " gives an empty list,
// which matches no name.
QStringList PatternList(const QString& patternText)
{
    QStringList patterns;
    for (const QString& pattern : patternText.split(u';')) {
        const QString trimmed = Trim(pattern);
        if (!trimmed.isEmpty())
            patterns << trimmed;
    }
    return patterns;
}

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// Works on whole pairs: a single digit left at the end is ignored, so "4A4" gives the one byte
// 0x4A.
QByteArray HexToBytes(const QString& hex)
{
    QByteArray bytes;
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes += char(high * 16 + low);
    }
    return bytes;
}

// The scrambled byte, never the plain one, feeds the key.
quint16 NextScrambleKey(quint16 key, quint8 scrambled)
{
    // The largest intermediate value, (65535 + 255) * 32777 + 31311 = 2156430141, still fits in 32
    // unsigned bits; the outer cast then keeps the low 16. Changing a constant or the width would
    // make stored values unreadable.
    return quint16((quint32(key) + scrambled) * 32777u + 31311u);
}

} // namespace

// Converts unit by unit, so the length never changes, whereas QString::toUpper would turn "ß" into
// "SS".
QString UpperCased(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c != QChar(0x00DF))
            c = c.toUpper();
    }
    return result;
}

bool MatchesRegEx(const QString& pattern, const QString& text)
{
    return FirstMatch(pattern, text).hasMatch();
}

// An empty match reports length 0, which stays distinct from the -1 of no match. Searching "abbc"
// for "b+" returns 2 with length 2.
int RegExPos(const QString& pattern, const QString& text, int& length)
{
    const QRegularExpressionMatch match = FirstMatch(pattern, text);
    if (!match.hasMatch()) {
        length = -1;
        return -1;
    }
    length = int(match.capturedLength());
    return int(match.capturedStart()) + 1;
}

QString RegExGroup(const QString& pattern, const QString& text, int groupIndex)
{
    const QRegularExpressionMatch match = FirstMatch(pattern, text);
    // A group number beyond the last group that captured something is answered with empty text, as
    // is a negative one.
    if (!match.hasMatch() || groupIndex < 0 || groupIndex > match.lastCapturedIndex())
        return {};
    return match.captured(groupIndex);
}

QString RegExReplace(const QString& text, const QString& pattern, const QString& replacement,
                     bool caseSensitive, bool singleLine)
{
    // Multiline is set regardless of singleLine: the first concerns "^" and "$", the second lets
    // "." match line breaks too, and both can be active together.
    QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    if (singleLine)
        options |= QRegularExpression::DotMatchesEverythingOption;
    QString result = text;
    return result.replace(CompiledPattern(pattern, options), replacement);
}

// A part that begins with a quote is read by ReadQuoted; any other is cut out as it stands, with
// delimiters inside its quotes skipped. So a;"b;c"; gives a, then b;c, then an empty part. Empty
// text gives an empty list.
QStringList SplitQuotedText(const QString& text, QChar delimiter, QChar quoteChar, bool keepQuotes, bool trim)
{
    const bool quoting = !quoteChar.isNull();
    QStringList list;
    qsizetype i = 0;
    while (i < text.size()) {
        QString part;
        if (quoting && text[i] == quoteChar) {
            i = ReadQuoted(text, i, quoteChar, part);
            if (keepQuotes)
                part = quoteChar + part + quoteChar;
        } else {
            const qsizetype start = i;
            i = SkipUnquotedPart(text, i, delimiter, quoteChar);
            part = text.mid(start, i - start);
        }
        if (trim) {
            part = Trim(part);
            // With blanks before the quote the part took the unquoted branch and still carries its
            // quotes. They can be removed only now that trimming has brought the quote to the
            // front.
            if (!keepQuotes && quoting && part.startsWith(quoteChar))
                part = Unquoted(part, quoteChar);
        }
        list << part;
        if (i < text.size() && text[i] == delimiter) {
            ++i;
            // A delimiter at the very end opens one more, empty part, which the loop condition
            // would otherwise skip.
            if (i == text.size())
                list << QString();
        }
    }
    return list;
}

QStringList SplitText(const QString& text, const QString& delimiter)
{
    if (text.isEmpty())
        return {};
    if (delimiter.isEmpty())
        return {Trim(text)};
    QStringList parts = text.split(delimiter);
    // Only one empty part is dropped, and before trimming: "a;;b;;" gives "a", "", "b", "", and a
    // last part of blanks stays as an empty text.
    if (parts.last().isEmpty())
        parts.removeLast();
    for (QString& part : parts)
        part = Trim(part);
    return parts;
}

QString JoinStrings(const QStringList& list, const QString& separator, const QString& quote)
{
    QStringList quoted;
    quoted.reserve(list.size());
    for (const QString& item : list)
        quoted << quote + item + quote;
    return quoted.join(separator);
}

QString ReplaceText(const QString& text, const QString& oldText, const QString& newText)
{
    QString result = text;
    ReplaceTextInPlace(result, oldText, newText);
    return result;
}

void ReplaceTextInPlace(QString& text, const QString& oldText, const QString& newText)
{
    // QString::replace with an empty search text would insert newText between the characters, so
    // an empty oldText changes nothing.
    if (!oldText.isEmpty())
        text.replace(oldText, newText, Qt::CaseInsensitive);
}

// The replacements run one after the other, so a later search text can also match text inserted by
// an earlier one.
void ReplaceTextMulti(QString& text, const QStringList& olds, const QString& newText)
{
    for (const QString& oldText : olds)
        ReplaceTextInPlace(text, oldText, newText);
}

void ReplaceTextPairs(QString& text, const QStringList& olds, const QStringList& news)
{
    // Checked before the first replacement, so text is unchanged when this throws.
    if (olds.size() != news.size())
        throw EArgumentException(QStringLiteral("ReplaceTextPairs: %1 texts to replace but %2 replacements")
                                     .arg(olds.size())
                                     .arg(news.size()));
    // Order matters: the pairs a to b and b to c turn "a" into "c".
    for (qsizetype i = 0; i < olds.size(); ++i)
        ReplaceTextInPlace(text, olds[i], news[i]);
}

QString RemoveChars(const QString& text, const QString& chars)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!chars.contains(c))
            result += c;
    }
    return result;
}

int CountChar(const QString& text, QChar c)
{
    return int(text.count(c));
}

QString StringOfZeros(int count)
{
    return QString(std::max(count, 0), u'0');
}

QString StringOfSpaces(int count)
{
    return QString(std::max(count, 0), u' ');
}

QString CopyUntilChar(const QString& text, QChar c)
{
    const qsizetype index = text.indexOf(c);
    return index < 0 ? text : text.left(index);
}

QString TrimChars(const QString& text, const QString& chars, bool trimLeft, bool invert, bool trimRight)
{
    // Comparing with invert flips the test. With the digits as chars and invert set, "abc12" loses
    // its leading letters and gives "12".
    const auto removable = [&chars, invert](QChar c) { return ContainsCharIgnoringCase(chars, c) != invert; };
    qsizetype start = 0;
    qsizetype end = text.size();
    if (trimLeft) {
        while (start < end && removable(text[start]))
            ++start;
    }
    if (trimRight) {
        // Stops at start, so a text made up wholly of removable characters ends as empty text and
        // not as a negative length.
        while (end > start && removable(text[end - 1]))
            --end;
    }
    return text.mid(start, end - start);
}

QString TrimRightString(const QString& text, const QString& s)
{
    // Needed for the loop below to end: every text ends with an empty string, and chopping zero
    // characters would never shorten it.
    if (s.isEmpty())
        return text;
    QString result = text;
    while (result.endsWith(s, Qt::CaseSensitive))
        result.chop(s.size());
    return result;
}

bool StartsWith(const QString& text, const QString& prefix, bool caseSensitive)
{
    return text.startsWith(prefix, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

bool EndsWith(const QString& text, const QString& suffix, bool caseSensitive)
{
    return text.endsWith(suffix, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

bool StartsAndEndsWith(const QString& text, const QString& s)
{
    return StartsWith(text, s) && EndsWith(text, s);
}

QString AddLeadingChar(const QString& text, QChar c)
{
    if (text.isEmpty() || text.startsWith(c))
        return text;
    return c + text;
}

QString AddTrailingChar(const QString& text, QChar c)
{
    if (text.isEmpty() || text.endsWith(c))
        return text;
    return text + c;
}

// Adds just the missing side, so "a with a leading quote gains the closing one. Empty text stays
// empty, and a text that is just the character itself is left as one character.
QString EncloseWithChar(const QString& text, QChar c)
{
    return AddTrailingChar(AddLeadingChar(text, c), c);
}

// The length test keeps a lone character from counting as both the opening and the closing one.
// Only one pair is removed, and doubled characters inside stay doubled.
QString UnquoteText(const QString& text, QChar c)
{
    // As StartsAndEndsWith compares, without a string for the character.
    if (text.size() >= 2 && text.startsWith(c, Qt::CaseInsensitive) && text.endsWith(c, Qt::CaseInsensitive))
        return text.mid(1, text.size() - 2);
    return text;
}

// The test ignores case, so a prefix already there in other capitals is kept as written and not
// added again.
QString AddPrefix(const QString& text, const QString& prefix)
{
    if (text.isEmpty() || StartsWith(text, prefix))
        return text;
    return prefix + text;
}

QString RemovePrefix(const QString& text, const QString& prefix)
{
    return StartsWith(text, prefix) ? text.mid(prefix.size()) : text;
}

QString RemoveSuffix(const QString& text, const QString& suffix)
{
    return EndsWith(text, suffix) ? text.left(text.size() - suffix.size()) : text;
}

QString AppendWithSeparator(const QString& text, const QString& appendix, const QString& separator)
{
    if (appendix.isEmpty())
        return text;
    if (text.isEmpty())
        return appendix;
    // A separator already at the joint suppresses the new one: "a;" and "b" with ";" give "a;b".
    if (separator.isEmpty() || EndsWith(text, separator) || StartsWith(appendix, separator))
        return text + appendix;
    return text + separator + appendix;
}

int PosExText(const QString& text, const QString& subStr, int offset)
{
    if (subStr.isEmpty() || offset < 1 || offset > text.size())
        return 0;
    // Converts between 1-based and 0-based positions; the -1 of a failed search becomes 0. For
    // "abcabc", "B" and offset 3, the search starts at index 2, finds index 4 and returns 5.
    return int(text.indexOf(subStr, offset - 1, Qt::CaseInsensitive)) + 1;
}

// Compares with case, unlike PosExText.
int LastPos(const QString& text, const QString& subStr)
{
    if (subStr.isEmpty())
        return 0;
    return int(text.lastIndexOf(subStr)) + 1;
}

// A sign or separator makes the test fail, so "-5" is not numeric here.
bool IsNumeric(const QString& text)
{
    const QString trimmed = Trim(text);
    return !trimmed.isEmpty() && std::all_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isDigit(); });
}

// Checks characters, not number syntax: with separators allowed, a separator alone or several in a
// row also pass. Unlike IsNumeric it does not trim, so surrounding blanks fail.
bool IsDecimalText(const QString& text, bool allowSeparators)
{
    const TFormatSettings& settings = FormatSettings();
    const auto allowed = [&](QChar c) {
        return c.isDigit()
            || (allowSeparators && (c == settings.DecimalSeparator || c == settings.ThousandSeparator));
    };
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), allowed);
}

bool ContainsAnyChar(const QString& text, const QString& chars)
{
    return std::any_of(chars.cbegin(), chars.cend(), [&text](QChar c) { return text.contains(c); });
}

bool ContainsWildcards(const QString& text)
{
    return text.contains(u'*') || text.contains(u'?');
}

double StrToFloatWithSeparator(const QString& text, QChar decimalSeparator, double defaultValue)
{
    // Works on a copy, so the process-wide separator stays as it is.
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = decimalSeparator;
    return StrToFloatDef(text, defaultValue, settings);
}

QString ShortenTextToWidth(const QString& text, int maxWidth, const TTextWidthFunction& textWidth)
{
    if (!textWidth || textWidth(text) <= maxWidth)
        return text;
    const QString ellipsis = QStringLiteral("...");
    const qsizetype dot = text.lastIndexOf(u'.');
    // A dot counts as the start of an extension only after the last "/", so a dot in a folder name
    // is ignored. With neither character both searches give -1 and the length is 0.
    const qsizetype extensionLength = dot > text.lastIndexOf(u'/') ? text.size() - dot : 0;
    const qsizetype tailLength = std::min(text.size(), std::max<qsizetype>(3, extensionLength));
    const QString tail = text.right(tailLength);
    QString head = text.left(text.size() - tailLength);
    // At one pixel per character and a width of 10, "quarterly.txt" keeps ".txt" and its head
    // shrinks to "qua", giving "qua....txt". The head is not cut below two characters, so the
    // result can still be wider than maxWidth.
    while (head.size() > 2 && textWidth(head + ellipsis + tail) > maxWidth)
        head.chop(1);
    return head + ellipsis + tail;
}

QString ScrambleOptionValue(const QByteArray& value, quint16 seed)
{
    QByteArray scrambled;
    scrambled.reserve(value.size());
    quint16 key = seed;
    for (const char plain : value) {
        // Each byte is combined with the key's high byte, and the result drives the next key. With
        // seed 256, "AB" starts as 0x41 ^ 0x01 = 0x40; the key becomes 34191 (0x858F), so 0x42 ^
        // 0x85 = 0xC7 and the text is "40C7".
        const quint8 c = quint8(plain) ^ quint8(key >> 8);
        scrambled += char(c);
        key = NextScrambleKey(key, c);
    }
    return BytesToHex(scrambled);
}

QByteArray UnscrambleOptionValue(const QString& hex, quint16 seed)
{
    QByteArray plain = HexToBytes(hex);
    quint16 key = seed;
    for (char& byte : plain) {
        // The scrambled byte is saved before it is overwritten, because the next key must come
        // from it, exactly as when scrambling.
        const quint8 c = quint8(byte);
        byte = char(c ^ quint8(key >> 8));
        key = NextScrambleKey(key, c);
    }
    return plain;
}

QString BytesToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

bool MatchesPattern(const QString& fileName, const QString& pattern)
{
    return MatchesAnyPattern(fileName, PatternList(pattern));
}

// ---- TCustomPatterns -----------------------------------------------------------------

TCustomPatterns::TCustomPatterns(const QString& name, bool emptyPatternsMatchAll)
    : m_name(name), m_emptyPatternsMatchAll(emptyPatternsMatchAll)
{
    // During construction this runs the base version even for a derived object. It sets the flags,
    // so a new empty list already matches everything or nothing.
    Changed();
}

bool TCustomPatterns::PatternIsUnchecked(const QString& pattern)
{
    return StartsWith(pattern, QStringLiteral("<||"));
}

void TCustomPatterns::SetEmptyPatternsMatchAll(bool value)
{
    m_emptyPatternsMatchAll = value;
    Changed();
}

// Copies the stored state and derives the flags anew. Settings of a derived class, such as
// folder-name matching, are not carried over.
void TCustomPatterns::Assign(const TCustomPatterns& source)
{
    m_name = source.m_name;
    m_emptyPatternsMatchAll = source.m_emptyPatternsMatchAll;
    m_patterns = source.m_patterns;
    Changed();
}

void TCustomPatterns::AssignFromString(const QString& text)
{
    const QChar separator = FormatSettings().ListSeparator;
    QString normalised = text;
    for (const QChar c : {QChar(u','), QChar(u';'), QChar(u'\t')})
        normalised.replace(c, separator);
    // Blanks separate only when nothing else does: "*.txt *.doc" gives two patterns, while "my
    // file.txt;*.doc" keeps the blank in the first.
    if (!normalised.contains(separator))
        normalised.replace(u' ', separator);
    m_patterns.clear();
    for (const QString& part : Trim(normalised).split(separator)) {
        const QString pattern = Trim(part);
        if (!pattern.isEmpty())
            Add(pattern);
    }
    // Add() reports its own changes, but a text without any pattern never reaches it, and the
    // flags must still reflect the cleared list.
    Changed();
}

int TCustomPatterns::Add(const QString& pattern)
{
    if (pattern.isEmpty())
        return -1;
    // The binary search relies on the list being sorted without regard to case, so entries may
    // enter only here or as a copy of another such list. Adding "*.PDF" to "*.doc" and "*.txt"
    // gives index 1; later entries move up by one.
    const auto position = std::lower_bound(m_patterns.begin(), m_patterns.end(), pattern,
                                           [](const QString& a, const QString& b) {
                                               return a.compare(b, Qt::CaseInsensitive) < 0;
                                           });
    const int index = int(position - m_patterns.begin());
    // The existing entry keeps its spelling. A switched-off pattern differs by its "<||" prefix,
    // so it can stand beside the same pattern switched on.
    if (position != m_patterns.end() && position->compare(pattern, Qt::CaseInsensitive) == 0)
        return index;
    m_patterns.insert(index, pattern);
    Changed();
    return index;
}

void TCustomPatterns::Clear()
{
    m_patterns.clear();
    Changed();
}

void TCustomPatterns::Changed()
{
    // True for an empty list as well, so a list whose patterns are all switched off matches
    // everything just as an empty one does, if the flag says so.
    const bool allUnchecked = std::all_of(m_patterns.cbegin(), m_patterns.cend(), &PatternIsUnchecked);
    m_matchAll = (m_patterns.size() == 1 && m_patterns.first() == u"*") || (allUnchecked && m_emptyPatternsMatchAll);
    // Set only for a truly empty list. If all patterns are switched off and the flag is false,
    // both results are false, and TPatterns then rejects names because its expanded list is empty.
    m_matchNone = m_patterns.isEmpty() && !m_emptyPatternsMatchAll;
}

// ---- TPatterns -----------------------------------------------------------------------

TPatterns::TPatterns(const QString& name, bool emptyPatternsMatchAll)
    : TCustomPatterns(name, emptyPatternsMatchAll)
{
}

void TPatterns::SetMatchFolderNames(bool value)
{
    m_matchFolderNames = value;
    // The base flags do not depend on this setting, so dropping the expanded list is enough.
    m_expandedValid = false;
}

// Shows patterns only: a list that matches everything because it is empty gives empty text.
QString TPatterns::MatchSpec() const
{
    return ExpandedPatterns().join(u';');
}

bool TPatterns::Matches(const QString& name) const
{
    // Must come before the pattern test, since an empty expanded list would match no name.
    if (MatchAll())
        return true;
    if (MatchNone())
        return false;
    return MatchesAnyPattern(name, ExpandedPatterns());
}

void TPatterns::Changed()
{
    TCustomPatterns::Changed();
    m_expandedValid = false;
}

// Rebuilds the list on demand although it is const, which is why the cache members are mutable.
// The returned reference is to the member itself, so its content changes with the next rebuild.
const QStringList& TPatterns::ExpandedPatterns() const
{
    if (m_expandedValid)
        return m_expanded;
    m_expanded.clear();
    for (const QString& pattern : Patterns()) {
        // A switched-off pattern must not match a Linux name that happens to contain "<||".
        if (PatternIsUnchecked(pattern))
            continue;
        m_expanded << pattern;
        if (m_matchFolderNames && !ContainsWildcards(pattern))
            m_expanded << QStringLiteral("*/%1/*").arg(pattern) << QStringLiteral("*/%1").arg(pattern);
    }
    m_expandedValid = true;
    return m_expanded;
}

// Only exactly 1 takes the singular; zero and negative counts take the plural.
QString CountedNoun(int count, const QString& singular, const QString& plural)
{
    return QString::number(count) + u' ' + (count == 1 ? singular : plural);
}
