/*
 * Covers the table that maps file kinds to extensions and filter strings, and the file prompt
 * built on it. The table tests call TFileFilter directly. The prompt tests queue an answer in a
 * scripted presenter, let PromptForFileName ask, and then compare the returned path and the
 * recorded request.
 */
#include "framework/Qev.Exceptions.h"
#include "framework/Qev.UI.FileFilters.h"
#include "platform/rtl/Application.h"
#include "support/ScriptedDialogPresenter.h"

#include <gtest/gtest.h>

namespace {

TEST(FileFilters, KindByNameIgnoringCase)
{
    // Case and folder play no part, several extensions can share one kind, and a name with an
    // unknown extension or none gives ffUndefined instead of an error.
    const std::pair<const char*, TFileFilters> cases[] = {
        {"/a/DTAUS0.TXT", TFileFilters::ffText},   {"x.csv", TFileFilters::ffCsv},
        {"x.accdb", TFileFilters::ffAccess},       {"X.MDB", TFileFilters::ffAccess},
        {"x.xlsm", TFileFilters::ffExcel},         {"x.htm", TFileFilters::ffHtml},
        {"x.xlsx", TFileFilters::ffExcel},
        {"noextension", TFileFilters::ffUndefined}, {"x.dta", TFileFilters::ffUndefined},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(TFileFilter::GetFileType(QString::fromLatin1(path)), kind) << path;
}

TEST(FileFilters, TableEdges)
{
    EXPECT_EQ(TFileFilter::GetDefaultExt(TFileFilters::ffAllFiles), QStringLiteral("*"));
    EXPECT_EQ(TFileFilter::GetFilePatterns(TFileFilters::ffUndefined), QString());
    // ffUndefined has an empty pattern, but ffSupported has none of its own because it depends on
    // the other kinds in the set, so asking for it throws.
    EXPECT_THROW(TFileFilter::GetFilePatterns(TFileFilters::ffSupported), EUnknownEnumException);
    EXPECT_THROW(TFileFilter::GetDefaultExt(static_cast<TFileFilters>(int(TFileFilters::ffUndefined) + 1)), EUnknownEnumException);
}

TEST(FileFilters, FilterStrings)
{
    using enum TFileFilters;
    // ffSupported collects the patterns of the other kinds and comes first wherever it was listed.
    // On its own it has nothing to collect and turns into all files.
    EXPECT_EQ(TFileFilter::GetFilterString({ffText, ffCsv, ffSupported}),
              QStringLiteral("Supported Files|*.txt;*.csv|Text Files|*.txt|CSV Files|*.csv"));
    EXPECT_EQ(TFileFilter::GetFilterString({ffSupported}), QStringLiteral("All Files|*.*"));
    EXPECT_EQ(TFileFilter::GetFilterString({ffMsg}, true), QStringLiteral("Mail Files (*.msg;*.eml)|*.msg;*.eml"));
    EXPECT_EQ(TFileFilter::GetFilterString({ffCsv, ffAllFiles}), QStringLiteral("CSV Files|*.csv|All Files|*.*"));
    // The flag adds the patterns in brackets to each kind's label, but not to the collected entry.
    EXPECT_EQ(TFileFilter::GetFilterString({ffSupported, ffCsv}, true),
              QStringLiteral("Supported Files|*.csv|CSV Files (*.csv)|*.csv"));
}

// Queues one answer and then runs the save prompt against it. A null answerFile stands for
// cancelling, so a caller has to pass QString() for that and not an empty literal.
QString AnswerSave(ScriptedDialogPresenter& dialogs, const QString& answerFile, TFileFilters defaultKind)
{
    TDialogAnswer answer;
    answer.ModalResult = answerFile.isNull() ? mrCancel : mrOk;
    if (!answerFile.isNull())
        answer.Files << answerFile;
    dialogs.Expect(TDialogKind::SaveDialog, "Exportieren als", answer);
    using enum TFileFilters;
    return TFileFilter::PromptForFileName({ffExcel, ffText, ffCsv}, defaultKind, QStringLiteral("Exportieren als"),
                                          {TOpenOption::ofOverwritePrompt}, true);
}

TEST(FileFilters, SavePromptAsksOnceWithTheDefaultKindFirst)
{
    ScriptedDialogPresenter dialogs;
    // The answer has no extension, so the one of the default kind is appended: export becomes
    // export.xls.
    EXPECT_EQ(AnswerSave(dialogs, QStringLiteral("/tmp/export"), TFileFilters::ffExcel), QStringLiteral("/tmp/export.xls"));
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    const TDialogRequest request = dialogs.Requests().front();
    EXPECT_EQ(request.Filter, QStringLiteral("Microsoft Excel Files|*.xls;*.xlsx;*.xlsm|Text Files|*.txt|CSV Files|*.csv"));
    EXPECT_EQ(request.DefaultExt, QStringLiteral("xls"));
    EXPECT_TRUE(request.Options.Contains(TOpenOption::ofOverwritePrompt));
    // The caller passed only the overwrite option; the prompt adds sizing by itself.
    EXPECT_TRUE(request.Options.Contains(TOpenOption::ofEnableSizing));
}

TEST(FileFilters, SavePromptAnswers)
{
    using enum TFileFilters;
    // An extension that is already there stays, so .xlsx does not turn into .xls. A cancel gives a
    // null string, and all files adds nothing because its extension is just *.
    const struct
    {
        QString answer;
        TFileFilters defaultKind;
        QString expected;
    } cases[] = {
        {QStringLiteral("/tmp/export.xlsx"), ffExcel, QStringLiteral("/tmp/export.xlsx")},
        {QString(), ffExcel, QString()},
        {QStringLiteral("/tmp/bericht"), ffAllFiles, QStringLiteral("/tmp/bericht")},
        {QStringLiteral("/tmp/bericht"), ffCsv, QStringLiteral("/tmp/bericht.csv")},
    };
    for (const auto& each : cases) {
        // A new presenter for each case keeps answers and requests from carrying over.
        ScriptedDialogPresenter dialogs;
        EXPECT_EQ(AnswerSave(dialogs, each.answer, each.defaultKind), each.expected) << each.answer.toStdString();
    }
}

TEST(FileFilters, OpenPromptAsksAnOpenQuestion)
{
    ScriptedDialogPresenter dialogs;
    TDialogAnswer answer;
    answer.ModalResult = mrOk;
    answer.Files << QStringLiteral("/tmp/daten.csv");
    dialogs.Expect(TDialogKind::OpenDialog, "Öffnen", answer);
    EXPECT_EQ(TFileFilter::PromptForFileName({TFileFilters::ffCsv}, TFileFilters::ffCsv, QStringLiteral("Öffnen"), {}, false),
              QStringLiteral("/tmp/daten.csv"));
}

TEST(FileFilters, WithoutAGuiThePromptIsCancelled)
{
    SetCommandLine({QStringLiteral("velmo"), QStringLiteral("/NOGUI")});
    EXPECT_EQ(TFileFilter::PromptForFileName({TFileFilters::ffCsv}, TFileFilters::ffCsv, QStringLiteral("Speichern"),
                                             {}, true),
              QString());
    // The command line is shared by the whole process and has to lose /NOGUI again for later
    // tests.
    SetCommandLine({QStringLiteral("velmo")});
    Application().Reset();
}

} // namespace
