/*
 * Pins down how the text helpers behave at their edges: quoted splitting, regular expressions,
 * scrambling, trimming, number reading, shortening and wildcard patterns. Where one function has
 * many inputs, a case struct, a parameterised fixture and a table work together: the table feeds a
 * row to the test body, PrintTo describes the row, and NamedByWhy or NamedByPrint supplies the
 * name generator. The remaining tests call the helpers directly and compare results with literals.
 * Tests share no fixture state, but inside some of them the steps build on each other, so their
 * order matters.
 */
#include "framework/Qev.StrUtils.h"

#include "platform/rtl/FormatSettings.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <vector>

namespace {

// ---- SplitQuotedText ------------------------------------------------------------------

struct SplitCase
{
    const char* text;
    char delimiter;
    // '\0' here means that no character acts as a quote.
    char quote;
    bool keepQuotes;
    bool trim;
    QStringList expected;
    const char* why;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as SplitCase; otherwise a failure would show the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.why;
}

class SplitQuotedTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitQuotedTextTest, SplitsAsTheWalkDescribes)
{
    const SplitCase& c = GetParam();
    // The text goes through fromUtf8, while delimiter and quote are single chars and so are
    // limited to one byte each.
    EXPECT_EQ(SplitQuotedText(QString::fromUtf8(c.text), QChar(c.delimiter), QChar(c.quote), c.keepQuotes, c.trim),
              c.expected);
}

// Two rows need a closer look. In "ab"cd,e the closing quote ends a part without any delimiter,
// which gives three parts from one comma. In the row starting with a blank, the quote is not the
// first character, so it only protects the semicolon; trimming then leaves "a;b" x, which does
// start with a quote and is unquoted to a;b x.
INSTANTIATE_TEST_SUITE_P(Table, SplitQuotedTextTest, ::testing::Values(
    SplitCase{"a,,b,", ',', '"', false, false, {"a", "", "b", ""}, "empty inner and trailing parts"},
    SplitCase{"\"say \"\"hi\"\"\",x", ',', '"', false, false, {"say \"hi\"", "x"}, "doubled quote gives one"},
    SplitCase{"\"a,b\",c", ',', '"', true, false, {"\"a,b\"", "c"}, "KeepQuotes re-encloses"},
    SplitCase{"\"ab\"cd,e", ',', '"', false, false, {"ab", "cd", "e"}, "text after a closing quote is its own part"},
    SplitCase{"x,\"open,end", ',', '"', false, false, {"x", "open,end"}, "unterminated quote runs to the end"},
    SplitCase{"a\"b,c\"d,e", ',', '"', false, false, {"a\"b,c\"d", "e"}, "quote inside a part protects delimiters"},
    SplitCase{"\\usr\\\"x\\y", '\\', '\0', false, false, {"", "usr", "\"x", "y"}, "QuoteChar #0 switches quoting off"},
    SplitCase{"prog  \"/NOADMINCHECK\" /x ", ' ', '"', true, true, {"prog", "", "\"/NOADMINCHECK\"", "/x", ""}, "command-line form keeps quotes"},
    SplitCase{" \"a;b\" x ;c", ';', '"', false, true, {"a;b x", "c"}, "trimmed part starting with a quote is unquoted"},
    SplitCase{"", ',', '"', false, false, {}, "empty text gives no parts"}), NamedByWhy());

// ---- Regular expressions -----------------------------------------------------------------

struct RegExCase
{
    const char* pattern;
    const char* text;
    bool matches;
    // Counted from 1; -1 stands for no match, and length is then -1 as well.
    int pos;
    int length;
    const char* why;
};

void PrintTo(const RegExCase& c, std::ostream* os)
{
    *os << c.why;
}

class RegExTest : public ::testing::TestWithParam<RegExCase> {};

TEST_P(RegExTest, FindsTheFirstMatchAnywhereIgnoringCase)
{
    const RegExCase& c = GetParam();
    const QString pattern = QString::fromUtf8(c.pattern);
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(MatchesRegEx(pattern, text), c.matches);
    // Starts at 0, a value no row expects, so the check on length proves that RegExPos wrote it,
    // also when nothing matched.
    int length = 0;
    EXPECT_EQ(RegExPos(pattern, text, length), c.pos);
    EXPECT_EQ(length, c.length);
}

INSTANTIATE_TEST_SUITE_P(Table, RegExTest, ::testing::Values(
    RegExCase{"^[1-8]{1}[0-9]{7}$", "37040044", true, 1, 8, "bank code"},
    RegExCase{"^[1-8]{1}[0-9]{7}$", "97040044", false, -1, -1, "bank code starting with 9"},
    RegExCase{"^[1-8]{1}[0-9]{7}$", "3704004", false, -1, -1, "bank code too short"},
    RegExCase{"^[A-Z]{6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3})?$", "cobadeffxxx", true, 1, 11, "lower-case BIC, upper-case classes"},
    RegExCase{"\\bab\\b", "xab ab", true, 5, 2, "the match itself, not an earlier equal text"},
    RegExCase{"IBAN", "Müller IBAN", true, 8, 4, "positions count UTF-16 units"},
    RegExCase{"\\w+", "äb", true, 2, 1, "\\w stays ASCII"}), NamedByWhy());

TEST(RegExGroupTest, ReturnsTheGroupOrEmptyText)
{
    // Group 0 is the whole match. A group number the pattern lacks, a text without a match and an
    // optional group that took no part all give empty text, so a caller cannot tell these three
    // apart.
    EXPECT_EQ(RegExGroup("(\\d+)-(\\d+)", "Nr 12-345", 2), QStringLiteral("345"));
    EXPECT_EQ(RegExGroup("(\\d+)-(\\d+)", "Nr 12-345", 0), QStringLiteral("12-345"));
    EXPECT_EQ(RegExGroup("(\\d+)-(\\d+)", "Nr 12-345", 3), QString());
    EXPECT_EQ(RegExGroup("(\\d+)-(\\d+)", "keine", 1), QString());
    EXPECT_EQ(RegExGroup("a(x)?b", "ab", 1), QString());
}

TEST(RegExTest, InvalidPatternRaises)
{
    // An unclosed character class and a quantifier with nothing before it are both malformed. They
    // must raise instead of looking like a plain "no match".
    EXPECT_THROW(MatchesRegEx("([a-z", "abc"), ERegularExpressionError);
    int length = 0;
    EXPECT_THROW(RegExPos("*a", "abc", length), ERegularExpressionError);
}

TEST(RegExReplaceTest, IsMultiLineWithOptionalCaseAndDotAll)
{
    // ^ and $ work per line, so both lines are replaced. The fourth argument turns case
    // sensitivity on and the fifth lets the dot match a line break; both are off by default.
    EXPECT_EQ(RegExReplace("ab\nAB", "^ab$", "x"), QStringLiteral("x\nx"));
    EXPECT_EQ(RegExReplace("ab\nAB", "^ab$", "x", true), QStringLiteral("x\nAB"));
    EXPECT_EQ(RegExReplace("a\nb", "a.b", "x"), QStringLiteral("a\nb"));
    EXPECT_EQ(RegExReplace("a\nb", "a.b", "x", false, true), QStringLiteral("x"));
    // Groups are referred to in the replacement as \1 and \2, doubled here only for the C++
    // literal.
    EXPECT_EQ(RegExReplace("12-34", "(\\d+)-(\\d+)", "\\2-\\1"), QStringLiteral("34-12"));
}

TEST(RegExTest, CacheServesManyThreadsAtOnce)
{
    // Declared before the threads because they hold a reference to it; it is atomic because
    // several may count at once.
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value, since the loop variable changes while the threads are running.
        // QThread::create hands ownership to the caller, hence the unique_ptr.
        threads.emplace_back(QThread::create([&failures, t] {
            for (int i = 0; i < 500; ++i) {
                // Only 50 different patterns exist and each thread starts one further on, so the
                // threads keep asking for the same patterns at nearly the same time. The text is
                // upper case, so a match also depends on case being ignored.
                const QString pattern = QStringLiteral("^x%1y$").arg((i + t) % 50);
                if (!MatchesRegEx(pattern, QStringLiteral("X%1Y").arg((i + t) % 50)))
                    ++failures;
            }
        }));
        threads.back()->start();
    }
    // All threads must have finished before failures is read and before the vector destroys them;
    // destroying a running QThread aborts the program.
    for (auto& thread : threads)
        thread->wait();
    EXPECT_EQ(failures, 0);
}

// ---- Scrambling --------------------------------------------------------------------------

TEST(ScrambleTest, RoundTripsWithAnySeedAndLength)
{
    QByteArray long300;
    // Multiplying by 7 and cutting to a byte runs through all 256 byte values within the first 256
    // steps, and 300 bytes go past the length of 255.
    for (int i = 0; i < 300; ++i)
        long300 += char(i * 7);
    for (const quint16 seed : {quint16(0), quint16(0xFFFF), quint16(0x1234)}) {
        // The explicit length 3 is needed because the array starts with a zero byte, at which the
        // constructor would otherwise stop.
        for (const QByteArray& value : {QByteArray("geheim"), QByteArray("\x00\xff\x80", 3), long300}) {
            const QString hex = ScrambleOptionValue(value, seed);
            EXPECT_EQ(hex.size(), value.size() * 2);
            EXPECT_EQ(UnscrambleOptionValue(hex, seed), value) << seed;
        }
    }
}

TEST(ScrambleTest, GivesTheKnownOutput)
{
    // A round trip would still succeed if both directions changed together; the fixed text catches
    // that and keeps values stored earlier readable. Five bytes give ten hex digits, and reading
    // accepts lower case too.
    EXPECT_EQ(ScrambleOptionValue("Velmo", 0x1234), QStringLiteral("4445CD434D"));
    EXPECT_EQ(UnscrambleOptionValue("4445cd434d", 0x1234), QByteArray("Velmo"));
    EXPECT_EQ(ScrambleOptionValue({}, 7), QString());
    EXPECT_EQ(UnscrambleOptionValue({}, 7), QByteArray());
    // The 255-byte limit of old is gone: byte 256 onward keeps the same key sequence.
    const QByteArray value(300, 'a');
    // 510 hex digits are the first 255 bytes, so this shows that the total length has no influence
    // on how the leading bytes are scrambled.
    EXPECT_EQ(ScrambleOptionValue(value, 9).left(510), ScrambleOptionValue(value.left(255), 9));
}

TEST(ScrambleTest, BytesToHexIsUpperCase)
{
    EXPECT_EQ(BytesToHex(QByteArray("\x01\xab\xff", 3)), QStringLiteral("01ABFF"));
}

// ---- Small helpers -------------------------------------------------------------------------

TEST(TrimCharsTest, StripsLeadingZerosOfAccountNumbers)
{
    // The three flags are, in order: strip at the start, invert the character set, strip at the
    // end. A text made up of strippable characters alone becomes empty.
    EXPECT_EQ(TrimChars("000", "0", true, false, false), QString());
    EXPECT_EQ(TrimChars("0100", "0", true, false, false), QStringLiteral("100"));
    EXPECT_EQ(TrimChars("xXabx", "x", true, false, true), QStringLiteral("ab"));   // case ignored
    // With the set inverted, everything but digits is stripped from the ends. Here both ends are
    // digits, so the letters in the middle stay.
    EXPECT_EQ(TrimChars("12ab34", "0123456789", true, true, true), QStringLiteral("12ab34"));
    EXPECT_EQ(TrimChars("ab12cd", "0123456789", true, true, true), QStringLiteral("12"));  // Invert
}

TEST(AppendWithSeparatorTest, PutsExactlyOneSeparatorBetween)
{
    struct Case { const char* text; const char* appendix; const char* separator; const char* expected; };
    // The separator is added only if both texts have content and neither brings it along already:
    // "a, " and "b" give "a, b", not "a, , b".
    const Case cases[] = {
        {"a", "", ", ", "a"},
        {"", "b", ", ", "b"},
        {"a", "b", "", "ab"},
        {"a, ", "b", ", ", "a, b"},
        {"a", ", b", ", ", "a, b"},
        {"/Pfad/", "datei", "/", "/Pfad/datei"},
        {"aX", "b", "x", "aXb"},   // separator compared ignoring case
        {"a", "b", ", ", "a, b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppendWithSeparator(c.text, c.appendix, c.separator), QString::fromUtf8(c.expected)) << c.text << "|" << c.appendix;
}

TEST(IsNumericTest, AcceptsUnicodeDecimalDigitsOnly)
{
    // Blanks around the digits are tolerated, but blanks alone are not a number; signs and
    // separators are rejected.
    EXPECT_TRUE(IsNumeric(" 0123 "));
    EXPECT_TRUE(IsNumeric(QString::fromUtf8("\u0661\u0662\u0663")));   // Arabic-Indic digits
    EXPECT_FALSE(IsNumeric(""));
    EXPECT_FALSE(IsNumeric("  "));
    EXPECT_FALSE(IsNumeric("-1"));
    EXPECT_FALSE(IsNumeric("1,5"));
    // The second argument decides whether a text with separators such as "1.234,5" passes; a sign
    // is refused even when it is set.
    EXPECT_TRUE(IsDecimalText("1.234,5", true));
    EXPECT_FALSE(IsDecimalText("1.234,5", false));
    EXPECT_FALSE(IsDecimalText("-1", true));
    EXPECT_FALSE(IsDecimalText("", true));
}

TEST(StrToFloatWithSeparatorTest, ReadsWithTheGivenSeparatorOnly)
{
    // The last argument is returned when the text cannot be read. -1 and 7 differ from the numbers
    // in the texts, so a fallback cannot pass for a parsed value.
    EXPECT_DOUBLE_EQ(StrToFloatWithSeparator(" 12.5 ", '.', -1), 12.5);
    EXPECT_DOUBLE_EQ(StrToFloatWithSeparator("12,5", ',', -1), 12.5);
    EXPECT_DOUBLE_EQ(StrToFloatWithSeparator("12,5", '.', -1), -1);
    EXPECT_DOUBLE_EQ(StrToFloatWithSeparator("1.234,5", ',', -1), -1);   // no thousands separator
    EXPECT_DOUBLE_EQ(StrToFloatWithSeparator("", '.', 7), 7);
}

TEST(TextHelpersTest, BehaveAsTheirNamesSay)
{
    EXPECT_EQ(ReplaceText("Aa-aA", "a", "b"), QStringLiteral("bb-bb"));
    EXPECT_EQ(ReplaceText("abc", "", "x"), QStringLiteral("abc"));
    QString text = "a-b_c";
    // The text is changed in place and carried on: "a-b_c" becomes "a.b.c" here and "1.2.c" after
    // the pairs, where "A" also finds "a".
    ReplaceTextMulti(text, {"-", "_"}, ".");
    EXPECT_EQ(text, QStringLiteral("a.b.c"));
    ReplaceTextPairs(text, {"A", "B"}, {"1", "2"});
    EXPECT_EQ(text, QStringLiteral("1.2.c"));
    // The two lists are matched by index, so lists of different length raise an exception.
    EXPECT_THROW(ReplaceTextPairs(text, {"a"}, {}), EArgumentException);
    // The empty part between two separators stays, but the one after the last separator is
    // dropped, unlike in SplitQuotedText, which keeps it.
    EXPECT_EQ(SplitText(" a ;; b ;", ";"), QStringList({"a", "", "b"}));
    EXPECT_EQ(JoinStrings({"a", "b"}, ",", "'"), QStringLiteral("'a','b'"));
    EXPECT_EQ(JoinStrings({}, ",", "'"), QString());
    // Case matters here: the "c" in the set leaves the "C" alone.
    EXPECT_EQ(RemoveChars("a-b-C", "-c"), QStringLiteral("abC"));
    EXPECT_EQ(CountChar("a.b.c", '.'), 2);
    EXPECT_EQ(StringOfZeros(3), QStringLiteral("000"));
    EXPECT_EQ(StringOfSpaces(-1), QString());
    // The zero character is joined in as a QChar because a plain literal would end there.
    EXPECT_EQ(CopyUntilChar(QStringLiteral("ab") + QChar(0) + "cd", QChar(0)), QStringLiteral("ab"));
    EXPECT_EQ(CopyUntilChar("abc", 'x'), QStringLiteral("abc"));
    // The ending is removed repeatedly, not just once, and compared with case, as the next check
    // shows.
    EXPECT_EQ(TrimRightString("a\r\n\r\n", "\r\n"), QStringLiteral("a"));
    EXPECT_EQ(TrimRightString("aXx", "x"), QStringLiteral("aX"));
    EXPECT_TRUE(StartsWith("Velmo", "vel"));
    EXPECT_FALSE(StartsWith("Velmo", "vel", true));
    EXPECT_TRUE(EndsWith("datei.TXT", ".txt"));
    EXPECT_TRUE(StartsAndEndsWith("\"a\"", "\""));
    EXPECT_EQ(EncloseWithChar("a b", '"'), QStringLiteral("\"a b\""));
    // Text that is already enclosed stays as it is, so calling this twice does no harm; empty text
    // gets no quotes. UnquoteText in turn removes quotes only when both are there.
    EXPECT_EQ(EncloseWithChar("\"a b\"", '"'), QStringLiteral("\"a b\""));
    EXPECT_EQ(EncloseWithChar("", '"'), QString());
    EXPECT_EQ(UnquoteText("\"a b\"", '"'), QStringLiteral("a b"));
    EXPECT_EQ(UnquoteText("\"a b", '"'), QStringLiteral("\"a b"));
    EXPECT_EQ(AddPrefix("DE12", "de"), QStringLiteral("DE12"));
    EXPECT_EQ(AddPrefix("12", "DE"), QStringLiteral("DE12"));
    EXPECT_EQ(RemovePrefix("DE12", "de"), QStringLiteral("12"));
    EXPECT_EQ(RemoveSuffix("datei.TXT", ".txt"), QStringLiteral("datei"));
    // Positions count from 1 and the search starts at 3, so the "bc" at 2 is passed over and "BC"
    // at 5 is found. Not found is 0 here, whereas RegExPos gives -1.
    EXPECT_EQ(PosExText("abcABC", "bc", 3), 5);
    EXPECT_EQ(PosExText("abc", "x", 1), 0);
    EXPECT_EQ(LastPos("a.b.c", "."), 4);
    EXPECT_EQ(LastPos("abc", "."), 0);
    EXPECT_TRUE(ContainsAnyChar("a/b", "\\/"));
    EXPECT_TRUE(ContainsWildcards("a?"));
    EXPECT_FALSE(ContainsWildcards("a.txt"));
}

TEST(ShortenTextToWidthTest, KeepsTheExtensionAfterTheEllipsis)
{
    // Ten units per character make widths easy to check: 120 leaves room for twelve characters,
    // which "ein-", the three dots and ".xlsx" fill exactly.
    const TTextWidthFunction tenPerChar = [](const QString& s) { return int(s.size()) * 10; };
    EXPECT_EQ(ShortenTextToWidth("kurz.txt", 80, tenPerChar), QStringLiteral("kurz.txt"));
    EXPECT_EQ(ShortenTextToWidth("ein-langer-name.xlsx", 120, tenPerChar), QStringLiteral("ein-....xlsx"));
    EXPECT_EQ(ShortenTextToWidth("abcdefghij", 90, tenPerChar), QStringLiteral("abc...hij"));
    // The result is 80 wide although only 10 were allowed: two leading characters, the dots and
    // the tail are kept in any case, so callers cannot rely on the width for very narrow columns.
    EXPECT_EQ(ShortenTextToWidth("abcdefghij", 10, tenPerChar), QStringLiteral("ab...hij"));   // head keeps 2
    // Without a measuring function the text comes back unchanged.
    EXPECT_EQ(ShortenTextToWidth("abcdefghij", 10, {}), QStringLiteral("abcdefghij"));
}

// ---- Patterns ------------------------------------------------------------------------------

struct PatternCase
{
    const char* name;
    const char* pattern;
    bool matches;
};

class MatchesPatternTest : public ::testing::TestWithParam<PatternCase> {};

// The case has no description of its own, so name and pattern serve as one, also for NamedByPrint.
void PrintTo(const PatternCase& c, std::ostream* os)
{
    *os << '"' << c.name << "\" ~ \"" << c.pattern << '"';
}

TEST_P(MatchesPatternTest, UsesTheWindowsWildcardMeaning)
{
    const PatternCase& c = GetParam();
    EXPECT_EQ(MatchesPattern(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.matches)
        << c.name << " ~ " << c.pattern;
}

// "*.*" also matches names without a dot, while "*." matches only those. A semicolon separates
// alternatives, blanks after it are ignored, "?" needs exactly one character, and an empty pattern
// matches nothing.
INSTANTIATE_TEST_SUITE_P(Table, MatchesPatternTest, ::testing::Values(
    PatternCase{"README", "*", true},
    PatternCase{"README", "*.*", true},
    PatternCase{"a.txt", "*.*", true},
    PatternCase{"README", "*.", true},
    PatternCase{"a.txt", "*.", false},
    PatternCase{"Bericht.TXT", "*.txt", true},
    PatternCase{"a.txt", "*.xls;*.txt", true},
    PatternCase{"a.txt", "*.xls; *.txt", true},
    PatternCase{"a.csv", "*.xls;*.txt", false},
    PatternCase{"ab.xls", "a?.xls", true},
    PatternCase{"a.xls", "a?.xls", false},
    PatternCase{"/x/bin/y", "*/bin/*", true},
    PatternCase{"/x/binder/y", "*/bin/*", false},
    PatternCase{"Ümlaut.txt", "ü*", true},
    PatternCase{"a.txt", "", false}), NamedByPrint());

TEST(PatternsTest, StarMatchesEverything)
{
    TPatterns patterns("Filter", false);
    patterns.Add("*");
    EXPECT_TRUE(patterns.MatchAll());
    EXPECT_TRUE(patterns.Matches("/irgendwo/datei"));
}

TEST(PatternsTest, EmptyListFollowsEmptyPatternsMatchAll)
{
    TPatterns all("Alle", true);
    TPatterns none("Keine", false);
    EXPECT_TRUE(all.Matches("a.txt"));
    EXPECT_FALSE(none.Matches("a.txt"));
    EXPECT_TRUE(none.MatchNone());
    // The list has already been queried at this point, so an answer remembered from before the
    // switch would show up here.
    none.SetEmptyPatternsMatchAll(true);
    EXPECT_TRUE(none.MatchAll());
    EXPECT_FALSE(none.MatchNone());
}

TEST(PatternsTest, OnlyUncheckedEntriesActAsEmpty)
{
    TPatterns patterns("Filter", true);
    // The prefix "<||" marks an entry as unchecked: it still counts in Count(), but takes no part
    // in matching. With no other entries the list behaves like an empty one and follows the flag.
    patterns.AssignFromString("<||*.txt;<||*.xls");
    EXPECT_EQ(patterns.Count(), 2);
    EXPECT_TRUE(patterns.MatchAll());
    patterns.SetEmptyPatternsMatchAll(false);
    EXPECT_FALSE(patterns.MatchAll());
    EXPECT_FALSE(patterns.Matches("a.txt"));
    // The marker must not be taken as part of a pattern that could match literally.
    EXPECT_FALSE(patterns.Matches("<||x.txt"));
    // One checked entry is enough to end the treatment as an empty list.
    patterns.Add("*.csv");
    EXPECT_FALSE(patterns.MatchAll());
    EXPECT_TRUE(patterns.Matches("a.CSV"));
    EXPECT_FALSE(patterns.Matches("a.txt"));
}

TEST(PatternsTest, PlainNamesAlsoMatchAsFolders)
{
    TPatterns patterns("Ordner", false);
    patterns.AssignFromString("bin");
    EXPECT_TRUE(patterns.Matches("/x/bin/y"));
    EXPECT_TRUE(patterns.Matches("/x/bin"));
    EXPECT_FALSE(patterns.Matches("/x/binder/y"));
    // A plain name is expanded to three patterns: the name itself, anything inside such a folder,
    // and a path ending in it. The slashes keep "binder" from matching.
    EXPECT_EQ(patterns.MatchSpec(), QStringLiteral("bin;*/bin/*;*/bin"));
    patterns.SetMatchFolderNames(false);
    EXPECT_FALSE(patterns.Matches("/x/bin/y"));
}

TEST(PatternsTest, AssignFromStringSplitsSortsAndDropsDuplicates)
{
    TCustomPatterns patterns;
    // Comma, tab and semicolon all separate. "*.XLS" and "*.xls" count as duplicates and the first
    // spelling stays; sorting ignores case too, otherwise "*.XLS" would come before "*.txt".
    patterns.AssignFromString(" *.txt , *.XLS\t*.xls ;;");   // a blank before a separator kills no pattern
    EXPECT_EQ(patterns.Patterns(), QStringList({"*.txt", "*.XLS"}));
    patterns.AssignFromString("b.txt a.txt");   // blanks separate only without another separator
    EXPECT_EQ(patterns.Patterns(), QStringList({"a.txt", "b.txt"}));
    // The semicolon makes the blank part of the name, so "Eigene Dateien" remains one entry.
    patterns.AssignFromString("Eigene Dateien;*.txt");
    EXPECT_EQ(patterns.Patterns(), QStringList({"*.txt", "Eigene Dateien"}));
    const QString longPattern = QString(12000, u'x');
    patterns.AssignFromString("*.a;" + longPattern);
    // Index 1 because the list is sorted and "*.a" comes before the x characters.
    EXPECT_EQ(patterns.Strings(1), longPattern);   // no cut at 9999 characters

    TCustomPatterns copy;
    copy.Assign(patterns);
    EXPECT_EQ(copy.Patterns(), patterns.Patterns());
    // Empty text is not added, which the index -1 reports.
    EXPECT_EQ(patterns.Add(""), -1);
}

} // namespace

TEST(CountedNounTest, TheWordsFollowTheCount)
{
    const struct
    {
        int count;
        const char* expected;
        const char* why;
    } cases[] = {
        {0, "0 Buchungen", "none takes the plural"},
        {1, "1 Buchung", "one takes the singular"},
        {2, "2 Buchungen", "two take the plural"},
        {-1, "-1 Buchungen", "only exactly one is singular"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountedNoun(c.count, QStringLiteral("Buchung"), QStringLiteral("Buchungen")), QString::fromUtf8(c.expected)) << c.why;
    // The two forms may include the verb, so a whole phrase can agree with the count.
    EXPECT_EQ(CountedNoun(1, QStringLiteral("Feld wurde"), QStringLiteral("Felder wurden")), QStringLiteral("1 Feld wurde"));
    EXPECT_EQ(CountedNoun(3, QStringLiteral("Feld wurde"), QStringLiteral("Felder wurden")), QStringLiteral("3 Felder wurden"));
}
