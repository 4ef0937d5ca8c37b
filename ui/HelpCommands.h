#pragma once
// The help the program ships: German HTML pages in "<resources>/help/", found through the help
// map "velmo.hlpmap" (help contexts and keywords to pages), and the manual
// "Velmo-Handbuch.pdf" that the build renders from the same pages. The main window's four
// help actions, F1 in every window and the dialogs' "&Hilfe" buttons lead there. Pages and
// the manual open in the desktop's programs; where it has none, the pages show in the program's
// own help window and the manual gives a message naming its file. Main thread only.

#include <QHash>
#include <QObject>
#include <QString>

class QAbstractButton;
class QAction;
class QWidget;

/// The help map, which is the application's help file.
QString HelpMapFile();
QString ManualFile();

/// The page a form's help would open: its context's page, else its keyword's, else the
/// contents; empty when there is none (no help file, or the pages are missing).
QString HelpPageOf(const QWidget& form);

/// Makes a dialog's "&Hilfe" button show the dialog's page; the button is enabled only when
/// there is one. Call it once the dialog has its help context or keyword.
void ConnectHelpButton(QAbstractButton& button, QWidget& dialog);

class THelpCommands final : public QObject
{
    Q_OBJECT

public:
    /// Makes the help map the application's help file, gives the window its page, runs
    /// "HelpInhalt", "HelpIndex", "ActionFAQ" and "ActionManual" and sets their enabling,
    /// and answers F1 in every window of the program.
    THelpCommands(QWidget& window, const QHash<QString, QAction*>& actions);

    /// Each help action is enabled only when its page or the manual exists. The files are
    /// read here, not on every change of the window's state.
    void UpdateActions();

    /// The help's contents (context 0); also the ribbon's help button.
    static void ShowContents();
    static void ShowIndex();
    static void ShowFaq();
    void OpenManual();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    const QHash<QString, QAction*>& m_actions;
};
