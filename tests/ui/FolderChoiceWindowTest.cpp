// Ctrl+W without a usable target folder: the folder question starts where the user can find
// the folder, not at the file system's root.

#include "PaymentWindowFixture.h"

namespace {

class FolderChoiceWindowTest : public PaymentWindowTest
{
};

TEST_F(FolderChoiceWindowTest, TheFolderQuestionStartsAtTheConfiguredFolderElseAtHome)
{
    // The temporary folder exists, but no "zahlungen" is made below it, so the second row names a
    // path whose last part is missing.
    const QString stick = NewFolder("stick");
    struct Case
    {
        QString configured;
        QString start;
        const char* why;
    };
    // Each row traces one way up: stick + "/zahlungen/" loses its missing last part and ends at
    // stick, while "/nirgends/zahlungen/" has no existing part below the root and so falls back to
    // home.
    for (const Case& row : {Case{"", QDir::homePath(), "nothing configured"},
                            Case{stick + "/zahlungen/", stick, "the configured folder is gone, the one above it is there"},
                            Case{"/nirgends/zahlungen/", QDir::homePath(), "nothing of it is there"}}) {
        AddBooking({{"EmpfaengerName", "Anna"}});
        GlobalOptions().DTAPath = row.configured;
        Show();
        ScriptedDialogPresenter asked;
        if (row.configured.isEmpty())
            asked.Expect(TDialogKind::MessageDialog, "Es ist noch kein Zielverzeichnis", mrOk);
        asked.Expect(TDialogKind::FolderDialog, "Bitte wählen Sie einen Pfad", mrCancel);
        Press(Qt::Key_W);
        // Stays null when no folder dialog was requested, so the comparison below also fails if
        // the question never came.
        QString start;
        for (const TDialogRequest& request : asked.Requests())
            if (request.Kind == TDialogKind::FolderDialog)
                start = request.FolderPath;
        EXPECT_EQ(start, row.start) << row.why;
        form.reset();
    }
}

} // namespace
