/*
 * Exercises a cool bar's lookup of bands by control name and the round trip of its layout through
 * a config file. The fixture fills one bar with bands, and the tests change, save and reload that
 * bar. Saving and loading go through separate store objects on the same file in a temporary
 * folder, so what is loaded has passed through the flushed file.
 */
#include "framework/Qev.UI.Coolbar.h"

#include "framework/Qev.XMLUtils.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CoolBarTest : public ::testing::Test
{
protected:
    CoolBarTest()
    {
        for (const char* name : {"MainMenu", "ActionToolBar1", "Extra"}) {
            auto* control = new QLabel(QString::fromLatin1(name));
            control->setObjectName(QString::fromLatin1(name));
            // The last argument is false for MainMenu, the first band, and true for the two after
            // it.
            bar.AddBand(control, 0, bar.BandCount() > 0);
        }
        bar.AddBand(nullptr);
    }
    QStringList Names() const
    {
        QStringList names;
        // A band without a control gives a null QString, which compares equal to "", so the
        // expected lists can end in "".
        for (int index = 0; index < bar.BandCount(); ++index)
            names << (bar.Band(index).Control ? bar.Band(index).Control->objectName() : QString());
        return names;
    }
    std::unique_ptr<TXMLOptionsReaderWriter> Store()
    {
        return std::make_unique<TXMLOptionsReaderWriter>(folder.filePath("Velmo.config"), QStringLiteral("GlobalOptions"));
    }

    QTemporaryDir folder;
    TQevCoolBar bar;
};

TEST_F(CoolBarTest, FindsBandsByControlNameIgnoringCase)
{
    EXPECT_EQ(bar.GetBandByName("actiontoolbar1"), 1);
    EXPECT_EQ(bar.GetBandByName("MAINMENU"), 0);
    EXPECT_EQ(bar.GetBandByName(""), -1) << "a band without a control never matches";
    EXPECT_EQ(bar.GetBandByName("Nichts"), -1);
}

TEST_F(CoolBarTest, LoadRestoresOrderWidthsAndBreaksThatWereSaved)
{
    bar.SetBandLayout(0, 120, false);
    bar.SetBandLayout(1, 300, false);
    bar.SetBandLayout(2, 80, true);
    bar.resize(800, 60);
    bar.AlignControls();
    {
        // The block ends the writing store before a second store opens the same file.
        auto store = Store();
        bar.Save(*store, "CoolBar");
        store->Flush(false);
    }
    // Order and widths are disturbed after saving, so MainMenu in front with a width of 120 has to
    // come from the load.
    bar.MoveBand(0, 2);
    bar.SetBandLayout(0, 10, true);
    bar.SetBandLayout(2, 10, true);
    auto store = Store();
    bar.Load(*store, "CoolBar");
    EXPECT_EQ(Names(), QStringList({"MainMenu", "ActionToolBar1", "Extra", ""}));
    EXPECT_FALSE(bar.Band(1).Break);
    EXPECT_TRUE(bar.Band(2).Break);
    EXPECT_EQ(bar.Band(0).Width, 120);
}

TEST_F(CoolBarTest, AStoredNameThatMatchesNoBandLeavesTheBands)
{
    {
        // Hand-written layout in the nesting Load reads: the bar's section, then Bands0 with a
        // name and a width. Each OpenSection needs its own CloseSection.
        auto store = Store();
        store->OpenSection("CoolBar", true);
        store->OpenSection("Bands0", true);
        store->WriteString("Name", "Verschwunden");
        store->WriteInteger("Width", 5);
        store->CloseSection();
        store->CloseSection();
        store->Flush(false);
    }
    const QStringList before = Names();
    auto store = Store();
    bar.Load(*store, "CoolBar");
    EXPECT_EQ(Names(), before);
    EXPECT_FALSE(bar.Band(0).Break);
}

TEST_F(CoolBarTest, LoadWithoutTheSectionChangesNothing)
{
    const QStringList before = Names();
    auto store = Store();
    bar.Load(*store, "Fehlt");
    EXPECT_EQ(Names(), before);
}

} // namespace
