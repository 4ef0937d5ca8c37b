#pragma once
// The bank data: which bank a bank code or BIC names, the account check digits of a bank,
// the German IBAN of an account, the BIC of an IBAN or bank code. Read from the newest
// Bundesbank bank-code file among the system folder and "<user data folder>/bankdata",
// once, on the first question that needs it. Main thread only.
//
// A question that needs the file throws BankingComponentError when no file can be read;
// the next question tries again.

#include "platform/banking/AccountCheckDigits.h"
#include "platform/banking/BankDataFile.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using BankingLog = std::function<void(const QString&)>;

/// One line of the bank list the bank-code search shows: a main entry.
struct BankListEntry
{
    QString blz;
    QString bic;
    QString name;
    QString city;
    QString pan;
};

class BankData
{
public:
    /// Where Debian's ktoblzcheck package installs the Bundesbank file.
    static inline const QString kSystemFolder = QStringLiteral("/usr/share/ktoblzcheck");

    /// UserDataFolder is the program's data folder; its sub-folder "bankdata" holds newer
    /// files the user installed. Log receives one line per file that was skipped.
    BankData(QString systemFolder, QString userDataFolder, BankingLog log);

    /// The folder a newer bank-code file goes to.
    QString userBankDataFolder() const;
    /// Forgets the loaded file; the next question reads the newest file again.
    void reload();
    /// Loads when not yet loaded; throws BankingComponentError when no file parses.
    void ensureLoaded();
    /// The file the data came from, empty before loading.
    QString loadedFile() const { return m_loadedFile; }

    /// The main entry of a bank code (also one flagged for deletion).
    std::optional<BankEntry> findByBlz(const QString& blz);
    /// A BIC of 8 characters: the first entry in bank-code order whose BIC begins with
    /// it; any other length: the first entry with exactly that BIC. Case is ignored.
    std::optional<BankEntry> findByBic(const QString& bic);
    /// The BIC of the entry findByBic gives, empty when there is none; asked for every
    /// booking, so the entry is not copied.
    QString bicOf(const QString& bic);
    /// "<BANK><BLZ>…</BLZ>…</BANK>" of the main entry, "<XML/>" when unknown.
    QString xmlOfBlz(const QString& blz);
    /// The main entries in bank-code order.
    std::vector<BankListEntry> bankList();

    /// The account's check digits by its bank's method; an unknown bank is Failed.
    AccountCheckResult checkAccount(const QString& blz, const QString& account);
    /// "DE", check digits, bank code and the account with up to ten digits padded to
    /// ten; "" for another country, an unknown bank code, an account that fails its
    /// bank's method, or a bank whose IBAN rule (extended file only) is not 0000.
    /// Value3 and Value4 are not used.
    QString generateIban(const QString& countryCode, const QString& blz, const QString& account,
                         const QString& value3, const QString& value4);
    /// The BIC of a German IBAN (characters 5-12 are the bank code) or of an 8-digit
    /// bank code, from the main entry; Good tells whether a BIC was found.
    QString findBic(const QString& ibanOrBlz, bool& good);
    /// The formal ISO 13616 check; needs no file.
    static bool isIbanValid(const QString& iban);

    /// A bank that the program knows itself (the simulated bank) joins the data: it
    /// stands before a file entry of the same bank code and survives reload().
    void addExtraEntry(const BankEntry& entry);
    void removeExtraEntry(const QString& blz);

private:
    void load();
    const BankEntry* mainEntry(const QString& blz);
    const BankEntry* entryForBic(const QString& bic);
    /// The entry of a record, made on first use.
    const BankEntry& entryAt(size_t record);
    void indexBics();

    QString m_systemFolder;
    QString m_userDataFolder;
    BankingLog m_log;
    QString m_loadedFile;
    bool m_loaded = false;
    /// The loaded file and its records: a run that asks for a few banks reads the file
    /// once and makes entries only of those.
    LargePageBuffer m_content;
    std::vector<QByteArrayView> m_records;
    std::vector<std::unique_ptr<BankEntry>> m_entries;
    std::vector<BankEntry> m_extraEntries;
    /// The record of each bank code's main entry, by the code's number.
    QHash<quint32, size_t> m_mainByBlz;
    /// Upper-case BIC and record, sorted: a prefix is one range. Made on the first question
    /// by BIC.
    std::vector<std::pair<QString, size_t>> m_byBic;
    bool m_bicsIndexed = false;
    /// bicOf's answers: an export asks for the same few banks row after row.
    QHash<QString, QString> m_bicAnswers;
};
