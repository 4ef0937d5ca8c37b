/*
 * Builds the options object with its sub-objects and registers the item class, then fills it with
 * values that are hard to store without loss.
 */
#include "OptionsFixture.h"

TFixtureOptions::TFixtureOptions()
    : m_sub(new TFixtureSub(this)), m_items(TCollection::Of<TFixtureItem>()), m_names(new TStringList(this))
{
    SetName(QStringLiteral("GlobalOptions"));
    RegisterClass<TFixtureItem>();
}

void TFixtureOptions::FillWithValues()
{
    Count = -42;
    // Too large for a signed 32-bit number.
    Number = 0xFFFFFFF0u;
    Letter = u'ß';
    Enabled = true;
    Switch = TSwitch::True;
    Colour = TColour::Blue;
    Colours = {TColour::Red, TColour::Blue};
    Ratio = 0.5;
    Stamp = TDateTime(45000.25);
    Title = QStringLiteral("  Ä <&> \"x\"  ");
    Secret = QStringLiteral("Geheim");
    // This is 2^53 + 1, which a double cannot hold, so a store that goes through floating point
    // changes it.
    Big = 9007199254740993LL;
    SetTag(7);
    Sub()->Depth = 3;
    Sub()->Label = QStringLiteral("sub");
    for (int i = 0; i < 3; ++i) {
        auto* item = static_cast<TFixtureItem*>(Items()->Add());
        item->Caption = QStringLiteral("Item %1").arg(i);
        item->Width = 10 * i;
    }
    Names()->Strings() = {QStringLiteral("a"), QStringLiteral("b")};
}

#include "moc_OptionsFixture.cpp"
