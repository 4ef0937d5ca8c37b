/*
 * Tests how TCommandLineItems sorts a command line into switches and arguments and what follows
 * from that: whether there is work to do, which switch is unknown and why a line is refused. Items
 * that only set up the run are removed first, and the other answers are judged on what remains.
 * Most tests run over tables whose last column says why the case matters.
 */
#include "ui/core/CommandLineItems.h"

#include "support/CaseName.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct ItemsCase
{
    QStringList parameters;
    QStringList items;
    QStringList present;
    QList<std::pair<QString, QString>> arguments;
    const char* why;
};

// GoogleTest finds this by argument-dependent lookup and prints the reason of a failing case
// instead of the bytes of the struct.
void PrintTo(const ItemsCase& c, std::ostream* os)
{
    *os << c.why;
}

class CommandLineItemsTest : public ::testing::TestWithParam<ItemsCase> {};

TEST_P(CommandLineItemsTest, SplitsSwitchesFromArguments)
{
    const ItemsCase& c = GetParam();
    const TCommandLineItems items(c.parameters);
    EXPECT_EQ(items.Items(), c.items);
    // Names are given without slash or minus. A name left out of the list is not tested for
    // absence, so a case with an empty list checks the remaining items alone.
    for (const QString& name : c.present)
        EXPECT_TRUE(items.Has(name)) << name.toStdString();
    for (const auto& [name, argument] : c.arguments)
        EXPECT_EQ(items.Argument(name), argument) << name.toStdString();
}

// A leading slash does not make a switch by itself: "/home/nutzer/Zahlungen" is no known name and
// so becomes the argument of /WRITE. In "/KONTO /WRITE" the second item is a known name, so /KONTO
// gets an empty argument. A removed switch takes its value along: "/UPDATEBLZ", "/opt/bank data",
// "/NOGUI", "/WRITE" leaves the last two.
const ItemsCase kItemsCases[] = {
    {{"/WRITE", "/home/nutzer/Zahlungen"},
     {"/WRITE", "/home/nutzer/Zahlungen"},
     {"WRITE"},
     {{"WRITE", "/home/nutzer/Zahlungen"}},
     "an absolute path is an argument, not a switch"},
    {{" /konto ", " Kasse Nord ", "-WriteSepa"},
     {"/konto", "Kasse Nord", "-WriteSepa"},
     {"KONTO", "WRITESEPA"},
     {{"KONTO", "Kasse Nord"}, {"WRITESEPA", ""}},
     "items are trimmed and keep their case; names compare ignoring case"},
    {{"/KONTO", "/WRITE"},
     {"/KONTO", "/WRITE"},
     {"KONTO", "WRITE"},
     {{"KONTO", ""}},
     "a switch after /KONTO names no account"},
    {{"/WRITE", "/out", "/KONTO"},
     {"/WRITE", "/out", "/KONTO"},
     {"KONTO"},
     {{"KONTO", ""}, {"WRITE", "/out"}},
     "/KONTO as the last item has no argument"},
    {{"/UPDATEBLZ", "/opt/bank data", "/NOGUI", "/WRITE"},
     {"/NOGUI", "/WRITE"},
     {"NOGUI", "WRITE"},
     {},
     "the /UPDATEBLZ pair is removed first"},
    {{"/NOGUI", "/UPDATEBLZ"}, {"/NOGUI"}, {"NOGUI"}, {}, "/UPDATEBLZ as the last item goes alone"},
    {{"-DEBUGLOG"}, {}, {}, {}, "a switch that only sets up the run is not work"},
    {{"/SHORTDATEFORMAT", "yyyy-MM-dd", "-nosplash", "/WRITEHBCI", "Geheim1"},
     {"/WRITEHBCI", "Geheim1"},
     {"WRITEHBCI"},
     {{"WRITEHBCI", "Geheim1"}},
     "framework switches go with their values; the PIN keeps its case"},
    {{"-nogui", "/IMPORT", "/WRITE"},
     {"-nogui", "/IMPORT", "/WRITE"},
     {"NOGUI", "IMPORT", "WRITE"},
     {{"IMPORT", ""}},
     "-nogui stays, in any case"},
    {{"/WRITEX", "-"}, {"/WRITEX", "-"}, {}, {}, "unknown names and a lone minus are arguments"},
};

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineItemsTest, ::testing::ValuesIn(kItemsCases), NamedByWhy());

TEST(CommandLineWork, OnlyTheBankDataPairOrSetUpSwitchesAskForNoWork)
{
    // An empty line and one that is empty after the removals count alike. An unknown word still
    // counts as work, so it is not passed over as if nothing had been given.
    EXPECT_FALSE(CommandLineAsksForWork({}));
    EXPECT_FALSE(CommandLineAsksForWork({"/UPDATEBLZ", "/opt/bank"}));
    EXPECT_FALSE(CommandLineAsksForWork({"-DEBUGLOG"}));
    EXPECT_TRUE(CommandLineAsksForWork({"/NOGUI"}));
    EXPECT_TRUE(CommandLineAsksForWork({"unbekannt"}));
}

TEST(CommandLineWork, OnlyItemIsJudgedAfterRemovals)
{
    EXPECT_TRUE(TCommandLineItems({"-nogui"}).IsOnly("NOGUI"));
    // -DEBUGMODE is removed first, so one item is left and /CLEARHISTORY stands alone.
    EXPECT_TRUE(TCommandLineItems({"/CLEARHISTORY", "-DEBUGMODE"}).IsOnly("CLEARHISTORY"));
    EXPECT_FALSE(TCommandLineItems({"/NOGUI", "/WRITE"}).IsOnly("NOGUI"));
}

}

namespace {

TEST(CommandLineUnknownSwitch, IsTheFirstSwitchLikeItemThatIsNeitherKnownNorAnArgument)
{
    // An empty result means that no switch is unknown. "/WRITSEPA" follows "Konto 1", which
    // already serves as the argument of /KONTO, so it is reported before "/tmp/x" is looked at.
    // Spelt right, it takes "/tmp/x" as its argument. /NOGUI takes none, so there the same path is
    // reported itself.
    const struct
    {
        QStringList parameters;
        QString unknown;
        const char* why;
    } cases[] = {
        {{"/KONTO", "Konto 1", "/WRITSEPA", "/tmp/x", "/NOGUI"}, "/WRITSEPA", "a typo after an account"},
        {{"/KONTO", "Konto 1", "/WRITESEPA", "/tmp/x", "/NOGUI"}, "", "the same line spelt right"},
        {{"/IMPORT", "/home/a.csv", "-DEBUGLOG", "/write", "-nogui"}, "", "paths are arguments, any case"},
        {{"/NOGUI", "/tmp/x"}, "/tmp/x", "a path after a switch that takes none"},
        {{"/WRITE", "/WRITESEPA", "/tmp/x"}, "", "a switch is never an argument"},
        {{"--help"}, "--help", "another program's manner"},
        {{"/UPDATEBLZ", "/opt/bank", "/SHORTDATEFORMAT", "dd.MM.yy"}, "", "switches taken before the run"},
        {{"irgendwas"}, "", "a word is no switch"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCommandLineItems(c.parameters).UnknownSwitch(), c.unknown) << c.why;
}

TEST(CommandLineRefusal, NamesAnUnknownOrMisplacedSwitchAndAnythingBesideTheInstallerSwitches)
{
    // An empty text lets the line run. The message quotes the items as typed. Beside a leading
    // /install an unknown switch is reported as unknown, while a known switch or a plain word is
    // reported as not allowed together with it. The minus form is refused even when it stands
    // alone and first.
    const struct
    {
        QStringList parameters;
        QString refusal;
        const char* why;
    } cases[] = {
        {{"/install"}, "", "install alone"},
        {{"/UNINSTALL", "-DEBUGLOG"}, "", "with a switch that only sets up the run"},
        {{"/install", "/foo"}, "Der Parameter \"/foo\" ist unbekannt; es wurde nichts ausgeführt.", "a typo after install"},
        {{"/uninstall", "/foo"}, "Der Parameter \"/foo\" ist unbekannt; es wurde nichts ausgeführt.", "a typo after uninstall"},
        {{"/install", "/NOGUI"},
         "Der Parameter \"/NOGUI\" kann nicht mit dem Parameter \"/install\" verwendet werden; es wurde nichts ausgeführt.",
         "a known switch beside install"},
        {{"/uninstall", "alles"},
         "Der Parameter \"alles\" kann nicht mit dem Parameter \"/uninstall\" verwendet werden; es wurde nichts ausgeführt.",
         "a word beside uninstall"},
        {{"/NOGUI", "/install"},
         "Der Parameter \"/install\" muss allein und als erster Parameter stehen; es wurde nichts ausgeführt.",
         "install not first does nothing otherwise"},
        {{"-uninstall"},
         "Der Parameter \"-uninstall\" muss allein und als erster Parameter stehen; es wurde nichts ausgeführt.",
         "only the slash form is the installer's"},
        {{"/KONTO", "Konto 1", "/WRITESEPA", "/tmp/x", "/NOGUI"}, "", "an automation line"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCommandLineItems(c.parameters).Refusal(), c.refusal) << c.why;
}

} // namespace
