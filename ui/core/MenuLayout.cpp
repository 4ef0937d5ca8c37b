/*
 * Builds the whole menu, tool bar and ribbon layout as nested value objects, with no widget and no
 * shared state, so every call returns a fresh tree that the caller may change. Small helpers in
 * the unnamed namespace fill the item structs by position, and the public functions nest their
 * results into menus, tabs and groups. An item is tied to its action only by a name in a string,
 * which the compiler cannot check. The same action often appears in several layouts with a
 * different caption, so renaming an action means changing it in each of them.
 */
#include "ui/core/MenuLayout.h"

namespace {

// The braces fill TMenuItem by position (Type, Action, Caption, Picture, Items), so reordering the
// struct's fields breaks these helpers. Captions are decoded as UTF-8 because they hold umlauts;
// read as Latin-1, the "ü" of "Rückgängig" would become two wrong characters. Action names are
// plain ASCII. Leaving out the caption stores an empty string, which stands for the action's own
// caption.
TMenuItem Item(const char* action, const char* caption = "")
{
    return {TMenuItem::Kind::Action, QString::fromLatin1(action), QString::fromUtf8(caption), true, {}};
}

TMenuItem Separator()
{
    return {TMenuItem::Kind::Separator, {}, {}, true, {}};
}

// Takes the entries by value and moves them into the item, so a nested list written in place is
// not copied once more here. The sub-menu has no action name of its own.
TMenuItem SubMenu(const char* caption, QList<TMenuItem> items)
{
    return {TMenuItem::Kind::SubMenu, {}, QString::fromUtf8(caption), true, std::move(items)};
}

// A heading does not contain the entries below it: it is a flat neighbour of theirs, and its
// section reaches to the next heading or the end of the list.
TMenuItem Heading(const char* caption)
{
    return {TMenuItem::Kind::Heading, {}, QString::fromUtf8(caption), true, {}};
}

// Fills TRibbonItem by position: Kind, Action, Caption, KeyTip, Large, NewRow, Items. Split
// buttons, drop-downs and check boxes start from this result too and then have their Kind changed,
// so a default altered here reaches them as well.
TRibbonItem Button(const char* action, const char* caption, const char* keyTip, bool large = false)
{
    return {TRibbonItemKind::Button, QString::fromLatin1(action), QString::fromUtf8(caption), QString::fromLatin1(keyTip),
            large, false, {}};
}

TRibbonItem Large(const char* action, const char* caption, const char* keyTip)
{
    return Button(action, caption, keyTip, true);
}

} // namespace

// The spaces around captions such as " &Datei " are part of the text. An & marks the letter that
// picks the entry from the keyboard. The captions written here use different letters within one
// menu; "Buchung", for example, uses N, V, L, A, H, U, C, S, E, O, T, Z and B. Check the
// neighbours before adding an entry, since a letter used twice no longer selects one entry
// directly.
QList<TMenu> ClassicMenus()
{
    // "OffeneBuchungen" is spelled out field by field because Item() sets Picture to true and this
    // entry needs false.
    return {
        {QStringLiteral(" &Datei "),
         {SubMenu("&Buchungen importieren", {Item("ImportAction", "&Daten importieren..."),
                                             Item("AImportDTA", "D&TA-Datei importieren..."),
                                             Item("ActionImportXML", "&SEPA-Datei importieren...")}),
          Separator(),
          SubMenu("Buchun&gen exportieren", {Item("ActionSEPAFile"), Item("ASaveDTA", "&DTA-Datei erstellen..."),
                                             Item("ReSave", "D&atei erneut schreiben...")}),
          SubMenu("Über &HBCI senden",
                  {Item("AHBCI", "&Im DTA-Format senden..."), Item("ActionSendSEPA", "I&m SEPA-Format senden...")}),
          Separator(),
          Item("DruckListe", "B&uchungsliste drucken..."),
          Item("ActionPrinting", "&Formular ausdrucken..."),
          Item("FilePrintSetup1", "&Druckereinrichtung..."),
          Separator(),
          SubMenu("D&atenbank",
                  {Item("BackupAccessDB", "&Datenbank sichern"), Item("RestoreAccessDB", "D&atenbank wiederherstellen")}),
          Separator(),
          Item("Einstellungen", "E&instellungen..."),
          Item("beenden", "B&eenden")}},
        {QStringLiteral(" &Bearbeiten "),
         {Item("EditUndo1", "&Rückgängig"), Separator(), Item("EditCut1", "&Ausschneiden"), Item("EditCopy1", "&Kopieren"),
          Item("EditPaste1", "&Einfügen"), Item("ActionSmartPaste")}},
        {QStringLiteral(" &Ansicht "),
         {{TMenuItem::Kind::Action, QStringLiteral("OffeneBuchungen"), QStringLiteral("&Buchungsliste anzeigen"), false, {}}}},
        {QStringLiteral("B&uchung"),
         {Item("BuchungenNew", "&Neue Buchung erstellen"), Item("Vorlagen", "Aus &Vorlage erstellen..."),
          Item("ActionAddTemplate", "A&ls Blanko-Vorlage speichern"), Separator(),
          Item("ABuchungAbschluss", "Buchung &abschließen"), Item("BuchungLoeschen", "Buc&hung löschen"),
          Item("BuchungenLoeschAlle", "Alle B&uchungen löschen"), Separator(), Item("ABuchungSuchen", "Su&chen..."),
          Item("ActionReplace", "Er&setzen..."), Separator(), Item("BuchungenFirst", "&Erste"),
          Item("BuchungenBack", "V&orherige"), Item("BuchungenNext", "Nächs&te"), Item("BuchungenLast", "Let&zte"),
          Separator(), Item("History", "&Buchungshistorie anzeigen..."), Item("ActionMandateManager")}},
        {QStringLiteral(" E&xtras "),
         {Item("AecKarte", "&ec-Karte auslesen..."), Item("ASkonto", "&Skonto..."), Item("ABLZ", "&Bankleitzahlen..."),
          Item("ACalc", "&Taschenrechner"), Item("ASaldo", "S&aldo abfragen...")}},
        {QStringLiteral(" &Hilfe "),
         {Item("HelpInhalt", "&Inhalt"), Item("HelpIndex", "I&ndex"), Item("ActionFAQ"), Separator(), Item("ActionManual"),
          Item("CheckForUpdateAction1"), Separator(), Item("AAboutAction", "Inf&o...")}},
    };
}

// Groups exist only through the empty strings between the names. None stands at either end and no
// two follow each other, so no group is empty; keep it that way when removing a group's last
// button. Order matters, as the buttons are known by position alone.
QStringList ClassicToolBar()
{
    return {QStringLiteral("ASaveDTA"),
            QStringLiteral("ActionSEPAFile"),
            QString(),
            QStringLiteral("AHBCI"),
            QStringLiteral("ActionSendSEPA"),
            QString(),
            QStringLiteral("DruckListe"),
            QStringLiteral("ActionPrinting"),
            QString(),
            QStringLiteral("OffeneBuchungen"),
            QStringLiteral("History"),
            QString(),
            QStringLiteral("BuchungenNew"),
            QStringLiteral("Vorlagen"),
            QStringLiteral("ABuchungAbschluss"),
            QStringLiteral("BuchungLoeschen"),
            QStringLiteral("DuplicateBuchungAction"),
            QStringLiteral("BuchungenFirst"),
            QStringLiteral("BuchungenBack"),
            QStringLiteral("BuchungenNext"),
            QStringLiteral("BuchungenLast"),
            QString(),
            QStringLiteral("AecKarte"),
            QStringLiteral("ASkonto"),
            QStringLiteral("ASaldo"),
            QStringLiteral("Einstellungen"),
            QString(),
            QStringLiteral("ImportAction"),
            QStringLiteral("AImportDTA"),
            QStringLiteral("ActionImportXML"),
            QString(),
            QStringLiteral("KontoPopup")};
}

// Only marking as done and deleting carry their own text here. The other entries have an empty
// caption and so follow a change of the action's caption, while these two have to be changed by
// hand.
QList<TMenuItem> GridPopupMenu()
{
    return {Item("ActionMarkAsDone", "Als 'ausgeführt' markieren"),
            Separator(),
            Item("BuchungenNew"),
            Item("Vorlagen"),
            Separator(),
            Item("DuplicateBuchungAction"),
            Item("BuchungLoeschen", "Löschen"),
            Separator(),
            Item("ABuchungAbschluss"),
            Separator(),
            Item("ABuchungSuchen")};
}

// Four items need a Kind, a NewRow flag or child items that Button() cannot set, so they are
// prepared as locals first. The returned tree takes copies of them, which is why they must be
// complete before the return statement.
QList<TRibbonTab> RibbonTabs()
{
    // As a split button it keeps its own action, so the button itself pastes and the attached menu
    // adds the smart variant.
    TRibbonItem paste = Large("EditPaste1", "&Einfügen", "V");
    paste.Kind = TRibbonItemKind::SplitButton;
    paste.Items = {Button("ActionSmartPaste", "", "")};
    // Written field by field because NewRow has to be true: the four buttons then start a row of
    // their own below "Alle Buchungen löschen". The group itself has no action, caption or key
    // tip; its buttons answer to the key tips 1 to 4 in the order first, back, next, last.
    TRibbonItem navigation{TRibbonItemKind::ButtonGroup, {}, {}, {}, false, true,
                           {Button("BuchungenFirst", "", "1"), Button("BuchungenBack", "", "2"),
                            Button("BuchungenNext", "", "3"), Button("BuchungenLast", "", "4")}};
    // The action name is empty because a drop-down only opens its list, in contrast to the split
    // button above.
    TRibbonItem help = Large("", "&Hilfe", "H");
    help.Kind = TRibbonItemKind::DropDown;
    help.Items = {Button("HelpInhalt", "&Inhalt", ""), Button("HelpIndex", "I&ndex", ""), Button("ActionFAQ", "", "")};
    // A check box instead of a button, so the ribbon can show whether the booking list is visible;
    // the action is the one the classic " &Ansicht " menu uses.
    TRibbonItem bookingList = Button("OffeneBuchungen", "&Buchungsliste anzeigen", "L");
    bookingList.Kind = TRibbonItemKind::CheckBox;
    // Read the nesting as tab (caption, key tip, groups), then group (caption, hint, items). The
    // bare {} after a group's caption is an empty hint; only the "Hilfe" group has one. Key tips
    // repeat between tabs: L stands for a template on "Buchungen", for the printed list on "Import
    // / Export" and for the booking list on "Extras", so a tip alone does not identify an item.
    return {
        {QStringLiteral("Buchungen"),
         QStringLiteral("B"),
         {{QStringLiteral("Buchungen"),
           {},
           {Large("BuchungenNew", "&Neue Buchung erstellen", "N"), Large("ABuchungAbschluss", "Bu&chung abschließen", "C"),
            Button("Vorlagen", "&Aus Vorlage erstellen...", "A"),
            Button("DuplicateBuchungAction", "&Buchung duplizieren", "B"),
            Button("ActionAddTemplate", "A&ls Blanko-Vorlage speichern", "L")}},
          {QStringLiteral("Bearbeiten"),
           {},
           {paste, Button("EditCopy1", "&Kopieren", "C"), Button("EditCut1", "&Ausschneiden", "X"),
            Button("EditUndo1", "&Rückgängig", "Z"), Button("ABuchungSuchen", "S&uchen...", "F"),
            Button("ActionReplace", "Er&setzen...", "R"), Button("BuchungLoeschen", "&Buchung löschen", "Y")}},
          {QStringLiteral("Buchungssätze"), {}, {Button("BuchungenLoeschAlle", "&Alle Buchungen löschen", "O"), navigation}},
          {QStringLiteral("Konten"), {}, {Large("KontoPopup", "&Konto", "K")}}}},
        {QStringLiteral("Import / Export"),
         QStringLiteral("I"),
         {{QStringLiteral("Import"),
           {},
           {Large("ImportAction", "", "I"), Large("AImportDTA", "", "D"), Large("ActionImportXML", "", "")}},
          {QStringLiteral("Export"),
           {},
           {Large("ASaveDTA", "D&TA-Datei erstellen...", "E"), Large("ReSave", "&Datei erneut schreiben...", "R"),
            Large("ActionSEPAFile", "", "S")}},
          {QStringLiteral("Onlinebanking / HBCI"),
           {},
           {Large("AHBCI", "&Im DTA-Format senden...", "T"), Large("ActionSendSEPA", "I&m SEPA-Format senden...", "N"),
            Large("ASaldo", "&Saldo abfragen...", "F")}},
          {QStringLiteral("Drucken"),
           {},
           {Large("ActionPrinting", "&Formular ausdrucken...", "P"), Large("DruckListe", "&Buchungsliste drucken...", "L")}}}},
        {QStringLiteral("Extras"),
         QStringLiteral("E"),
         {{QStringLiteral("Extras"),
           {},
           {Button("ABLZ", "&Bankleitzahlen...", "B"), Button("ACalc", "&Taschenrechner", "T"),
            Button("AecKarte", "&ec-Karte auslesen...", "C"), Button("ASkonto", "&Skonto...", "S"),
            Button("History", "B&uchungshistorie anzeigen...", "H")}},
          {QStringLiteral("Optionen"),
           {},
           {Large("Einstellungen", "&Einstellungen...", "E"), bookingList,
            Button("FilePrintSetup1", "&Druckereinrichtung...", "P")}}}},
        {QStringLiteral("Hilfe"),
         QStringLiteral("H"),
         {{QStringLiteral("Hilfe"),
           QStringLiteral("Anwendungshilfe"),
           {help, Large("AAboutAction", "&Info...", "I"), Large("ActionManual", "", "")}},
          {QStringLiteral("Updates"), {}, {Large("CheckForUpdateAction1", "", "U")}}}},
    };
}

// Letters are chosen anew for this menu. "Buchungsliste drucken" uses B here but U in the classic
// menu, where "&Buchungen importieren" already has B; the printer setup uses U because the heading
// "&Drucken" above it has D. The two database actions stand directly in the list instead of in a
// sub-menu, and quitting and settings go to the separate footer list.
TApplicationMenu RibbonApplicationMenu()
{
    return {QStringLiteral("Datei"),
            QStringLiteral("D"),
            {SubMenu("I&mportieren", {Heading("&Daten importieren"), Item("ImportAction", "D&aten importieren..."),
                                      Item("AImportDTA", "D&TA-Datei importieren..."),
                                      Item("ActionImportXML", "&SEPA-Datei importieren...")}),
             SubMenu("E&xportieren", {Heading("A&ls Datei exportieren"), Item("ASaveDTA", "&DTA-Datei erstellen..."),
                                      Item("ActionSEPAFile"), Item("ReSave", "D&atei erneut schreiben...")}),
             SubMenu("D&rucken", {Heading("&Drucken"), Item("ActionPrinting", "&Formular ausdrucken..."),
                                  Item("DruckListe", "&Buchungsliste drucken..."), Heading("D&ruckeinstellungen"),
                                  Item("FilePrintSetup1", "Dr&uckereinrichtung...")}),
             Item("RestoreAccessDB", "D&atenbank wiederherstellen"), Item("BackupAccessDB", "Da&tenbank sichern")},
            {Item("beenden", "&Beenden"), Item("Einstellungen", "&Einstellungen...")}};
}
