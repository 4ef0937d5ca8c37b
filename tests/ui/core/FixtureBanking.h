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
    FixtureBanking()
    {
        QDir().mkpath(m_dir.filePath("user/bankdata"));
        QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"), m_dir.filePath("user/bankdata/blz_20240902.txt"));
    }
    THBCIBanking& Banking() { return m_banking; }

private:
    QTemporaryDir m_dir;
    THBCIBanking m_banking{m_dir.filePath("system"), m_dir.filePath("user")};
    THBCIBankingGuard m_guard{m_banking};
};
