/*
 * Holds the main window's commands as a constant array and gives it out in two ways: whole, as a
 * view for callers that walk through the actions in order, or as a single row found by its action
 * name. Nothing is copied or built at run time; both ways lead to the same static rows, which no
 * caller can change. Since the rows have static storage, a span, a row pointer or one of the texts
 * may be kept for as long as the program runs. The position of a row matters, because the walk and
 * the search both follow the array's order.
 */
#include "ui/core/ActionTable.h"

#include <algorithm>

namespace {

// ActionSendSEPA carries no shortcut: Ctrl+B is the bank-code search's, and showing it on
// the sending would promise something the key does not do.
constexpr TActionRow Rows[] = {
    {"FilePrintSetup1", "Druckereinrichtung...", "", "Druckereinrichtung", "document-page-setup"},
    {"EditCut1", "Ausschneiden", "Ctrl+X", "Ausschneiden", "edit-cut"},
    {"EditCopy1", "Kopieren", "Ctrl+C", "Kopieren", "edit-copy"},
    {"EditPaste1", "Einfügen", "Ctrl+V", "Einfügen", "edit-paste"},
    {"EditUndo1", "Rückgängig", "Ctrl+Z", "Rückgängig", "edit-undo"},
    {"LastschriftAction", "Lastschrift", "", "Lastschrift oder Überweisung", ""},
    {"ACalc", "Taschenrechner", "", "Den Taschenrechner öffnen", "accessories-calculator"},
    {"AecKarte", "ec-Karte auslesen...", "Ctrl+E", "Kontodaten von einer ec-Karte auslesen", "dialog-password"},
    {"ABLZ", "Bankleitzahlen...", "Ctrl+B", "Bankleitzahlen suchen", "system-search"},
    {"beenden", "Beenden", "", "Beendet das Programm", "application-exit"},
    {"ASkonto", "Skonto...", "", "Skonto-Berechnung", "accessories-calculator"},
    {"Einstellungen", "Einstellungen...", "", "Grundeinstellungen des Programms ändern", "preferences-system"},
    {"InstSuchen", "InstSuchen", "", "", ""},
    {"BuchungenFirst", "Erste", "Ctrl+Home", "Erste Buchung", "go-first"},
    {"BuchungenBack", "Vorherige", "Ctrl+Left", "Vorherige Buchung", "go-previous"},
    {"BuchungenNext", "Nächste", "Ctrl+Right", "Nächste Buchung", "go-next"},
    {"BuchungenLast", "Letzte", "Ctrl+End", "Letzte Buchung", "go-last"},
    {"BuchungenNew", "Neue Buchung erstellen", "Ctrl+N", "Neue Buchung hinzufügen", "document-new"},
    {"ASaveDTA", "DTA-Datei erstellen...", "Ctrl+S", "Erstellt eine DTA-Datei", "document-save-as"},
    {"ImportAction", "Daten importieren...", "Ctrl+O", "Buchungsimport aus ASCII-, Access- und Excel-Dateien sowie ADO-Quellen",
     "document-open"},
    {"Vorlagen", "Aus Vorlage erstellen...", "Ctrl+T", "Erstellt eine neue Buchung aus einer Vorlage", "address-book-new"},
    {"History", "Buchungshistorie anzeigen...", "", "Buchungshistorie anzeigen", "document-open-recent"},
    {"DruckListe", "Buchungsliste drucken...", "Ctrl+L", "Buchungsliste drucken", "document-print-preview"},
    {"HelpIndex", "Index", "", "", "help-browser"},
    {"HelpInhalt", "Inhalt", "", "", "help-contents"},
    {"ReSave", "Datei erneut schreiben...", "", "Buchungen erneut exportieren, z.B. bei defektem Datenträger", "view-refresh"},
    {"BuchungenLoeschAlle", "Alle Buchungen löschen", "", "Löscht alle offenen Buchungen endgültig", "list-remove"},
    {"OffeneBuchungen", "Buchungsliste anzeigen", "", "Zeigt eine Liste aller offenen Buchungen an", "view-restore"},
    {"AImportDTA", "DTA-Datei importieren...", "Ctrl+D", "Importiert Buchungen aus Dateien im DTA-Format", "go-bottom"},
    {"AHBCI", "Im DTA-Format senden...", "Ctrl+H", "Überträgt die Buchungen im DTA-Format an Ihre Bank", "document-send"},
    {"KontoPopup", "Konto", "", "", "user-info"},
    {"ASaldo", "Saldo abfragen...", "", "Fragt das aktuelle Kontoguthaben ab", "dialog-information"},
    {"AAboutAction", "Info...", "", "", "help-about"},
    {"ABuchungSuchen", "Suchen...", "Ctrl+F", "Durchsucht Name und Verwendungszwecke einer Buchung nach einem Suchtext",
     "edit-find"},
    {"ActionReplace", "Ersetzen...", "Ctrl+R", "Ersetzt Text in den Feldern Name und Verwendungszwecke durch einen anderen",
     "edit-find-replace"},
    {"ABuchungAbschluss", "Buchung abschließen", "", "Verifiziert und speichert die aktuelle Buchung", "document-save"},
    {"BuchungLoeschen", "Buchung löschen", "Ctrl+Del", "Buchung endgültig löschen", "edit-delete"},
    {"DuplicateBuchungAction", "Buchung duplizieren", "", "Dupliziert die aktuelle Buchung", "emblem-documents"},
    {"ActionFAQ", "Häufige &Fragen", "", "Häufig gestellte Fragen anzeigen", "help-faq"},
    {"CheckForUpdateAction1", "Auf &Update überprüfen...", "", "Prüft ob eine neuere Version dieser Software verfügbar ist",
     "system-software-update"},
    {"RestoreAccessDB", "Datenbank wiederherstellen", "", "Importiert einen früheren Datenbestand, überschreibt den derzeitigen",
     "document-revert"},
    {"BackupAccessDB", "Datenbank sichern", "", "Sichert den aktuellen Datenbestand als Access-Datei", "document-save"},
    {"ActionAddTemplate", "Als Blanko-Vorlage speichern", "Ctrl+U", "Legt eine Vorlage aus den eingegebenen Formular-Daten an",
     "bookmark-new"},
    {"ActionSEPAFile", "&SEPA-Datei erstellen...", "Ctrl+W", "Erstellt eine SEPA XML-Datei", "insert-object"},
    {"ActionSendSEPA", "Im SEPA-Format senden...", "", "Überträgt die Buchungen im SEPA-Format an die Bank", "mail-send"},
    {"ActionMarkAsDone", "als 'erledigt' markieren", "", "Schließt die Buchung", "emblem-default"},
    {"ActionPrinting", "Formular ausdrucken...", "Ctrl+P", "", "document-print"},
    {"ActionSmartPaste", "Als &Buchung einfügen", "Ctrl+I", "", "insert-text"},
    {"ActionImportXML", "SEPA-Datei importieren...", "", "Importiert eine SEPA-XML-Datei", "go-jump"},
    {"ActionAccountWizard", "Konto-&Assistent", "", "", "contact-new"},
    {"InitialAccountWizard", "Konto erstmalig einrichten", "", "", ""},
    {"ActionManual", "PDF H&andbuch", "", "Öffnet das Benutzer-Handbuch", "accessories-dictionary"},
    {"ActionMandateManager", "&Mandatverwaltung öffnen...", "", "Öffnet die SEPA-Mandatsverwaltung", "system-users"},
};

} // namespace

// The view takes its length from the array, so a row added to the table reaches every caller of
// this function without a count to adjust here. Moving a row changes the order that callers see,
// and with it the order in which shortcuts are dispatched.
std::span<const TActionRow> ActionTable()
{
    // The array converts to a span of pointer and length. This is valid after the return only
    // because Rows is not a local variable.
    return Rows;
}

// Searches from the first row on and stops at the first match; if two rows had the same name, the
// later one could not be reached. "EditCopy1" is found at the third comparison, and the result
// points at index 2 of the table. Names are compared exactly, including case, so "editcopy1" gives
// nullptr, as does an empty name. Callers must test the result before using it.
const TActionRow* FindActionRow(const QString& name)
{
    // QLatin1String compares without building a QString for each row. It fits here because the
    // action names are plain ASCII; captions and hints contain umlauts and must not be read this
    // way. The name is captured by reference, which is enough as the lambda is used only during
    // this call.
    const auto row = std::find_if(std::begin(Rows), std::end(Rows),
                                  [&name](const TActionRow& candidate) { return name == QLatin1String(candidate.Name); });
    // The end position is one past the last row and must not be dereferenced, so it becomes
    // nullptr. Otherwise the iterator of a plain array is already the pointer to the row inside
    // the table.
    return row == std::end(Rows) ? nullptr : row;
}
