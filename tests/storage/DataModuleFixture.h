#pragma once
// What the data module's tests share: program options in a file of their own, a fake main
// window that records what the module shows and answers its questions, a scripted dialog
// presenter, a manual clock, and databases made from the built template.

#include "storage/DataModule.h"
#include "storage/VelmoDBUtils.h"

#include "StorageTestSupport.h"
#include "payments/Transaction.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FileName.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class FakeDataModuleHost final : public IDataModuleHost
{
public:
    void ShowStatusText(const QString& text) override { StatusText = text; }
    void ShowSummary(const QString& text) override { Summary = text; }
    bool BankSearchByName() const override { return SearchByName; }
    QString BankSearchText() const override { return SearchText; }
    bool PromptForDBOnStartup() override
    {
        ++Prompts;
        return OnPrompt ? OnPrompt() : false;
    }
    void RestoreAccessDB() override { ++RestoreRequests; }
    bool ApplicationEnding() const override { return Application().Terminated(); }

    QString StatusText;
    QString Summary;
    bool SearchByName = false;
    QString SearchText;
    int Prompts = 0;
    int RestoreRequests = 0;
    std::function<bool()> OnPrompt;
};

class DataModuleTest : public ::testing::Test
{
protected:
    DataModuleTest()
    {
        m_options->SetFileName(NewTestFolder() + QStringLiteral("/Velmo.config"));
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        RemoveCandidateFolders();
    }

    ~DataModuleTest() override
    {
        datamod.reset();
        TDatabaseUpdater::SetTemplateFolder({});
        Connection::SetFolderProbe({});
        TDatabaseFile::SetTemporaryFileHook({});
        RemoveCandidateFolders();
        Application().Reset();
    }

    TGlobalOptions& Options() { return *m_options; }

    /// A new folder holding a database made from the template; DBPath names it.
    QString NewDatabase()
    {
        const QString folder = NewTestFolder();
        EXPECT_TRUE(TDatabaseUpdater::CreateDatabaseFromTemplate(folder));
        Options().DBPath = folder;
        return folder + QStringLiteral("/velmo.mdb");
    }

    /// A template database in a new folder, connected with its datasets open.
    QString ConnectNewDatabase()
    {
        const QString path = NewDatabase();
        datamod->ConnectToDatabase();
        EXPECT_TRUE(datamod->ADOConnectionAccess().Connected());
        return path;
    }

    static void RemoveCandidateFolders()
    {
        for (const QString& folder : TDatabaseHelper::CandidateFolders())
            QDir(folder).removeRecursively();
    }

    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// The start of a Jet 4.0 file, as the Windows version leaves it.
    static QByteArray JetBytes()
    {
        QByteArray bytes("\x00\x01\x00\x00Standard Jet DB\x00\x01\x00\x00\x00", 24);
        return bytes + QByteArray(4096 - bytes.size(), '\x5a');
    }

    ManualClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 7, 4))};
    ClockGuard clockGuard{clock};
    ScriptedDialogPresenter dialogs;

private:
    TOptionsPtr<TGlobalOptions> m_options = TQevGlobalOptions::Create<TGlobalOptions>();

protected:
    FakeDataModuleHost host;
    std::unique_ptr<TDatamod> datamod = std::make_unique<TDatamod>(host);
};
