#pragma once
// The online-banking adapter of one test: the bank-code file of the fixtures and the
// simulated test bank, installed as the process-wide adapter for the object's lifetime.

#include "payments/HBCIBanking.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

class FixtureBanking
{
public:
    /// Bank: the simulated bank's fixture (the program's test bank by default); BankFile: the
    /// bank-code file among the fixtures.
    explicit FixtureBanking(const QString& bank = THBCIBanking::kTestBankFixture,
                            const QString& bankFile = QStringLiteral("public168.txt"))
        : m_banking(Prepared(m_dir, bankFile), m_dir.filePath("user"), bank)
        , m_guard(m_banking)
    {
    }
    THBCIBanking& Banking() { return m_banking; }
    /// A folder of the test's own for files such as another bank's fixture.
    QString Folder() const { return m_dir.path(); }

    /// The system folder under Dir, once its user folder has the fixture's bank-code file.
    static QString Prepared(const QTemporaryDir& dir, const QString& bankFile = QStringLiteral("public168.txt"))
    {
        QDir().mkpath(dir.filePath("user/bankdata"));
        QFile::copy(FixturePath("platform/banking/bankdata/" + bankFile), dir.filePath("user/bankdata/blz_20240902.txt"));
        return dir.filePath("system");
    }

private:

    QTemporaryDir m_dir;
    THBCIBanking m_banking;
    THBCIBankingGuard m_guard;
};
