#pragma once
// Reading the Bundesbank bank-code file (fixed records, ISO-8859-1, CRLF) and choosing
// which of the installed files to read.
//
// Record positions (1-based): BLZ 1-8, feature 9 ("1" = main entry), name 10-67, postal
// code 68-72, city 73-107, short name 108-134, PAN 135-139, BIC 140-150, check method
// 151-152, record number 153-158, change flag 159, deletion flag 160, successor 161-168,
// IBAN rule 169-174. The public file has 168 characters per record; the extended file
// (registered download only) has 174, with the IBAN rule.

#include "platform/rtl/LargePages.h"

#include <QByteArrayView>
#include <QDate>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

/// One record of the bank-code file. The HBCI and PIN/TAN fields are not in the file;
/// only a bank that the program knows itself (the simulated bank) fills them.
struct BankEntry
{
    QString blz;
    bool mainEntry = true;
    QString name;
    QString postCode;
    QString city;
    QString shortName;
    QString pan;
    QString bic;
    QString checkMethod;
    QString recordNumber;
    QString changeFlag;
    bool deletionFlagged = false;
    QString successor;
    /// Empty when the file has no rule field; else six digits, rule and version.
    QString ibanRule;
    QString hbciAddress;
    QString hbciVersion;
    QString ptanUrl;
    QString ptanVersion;
};

/// A file that is not a bank-code file: wrong record length, a bank code that is not
/// eight digits, an unknown feature. The message names the line.
class BankDataFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// A candidate file and the date in its name.
struct BankDataFileName
{
    QString path;
    QDate date;
};

class BankDataFile
{
public:
    BankDataFile() = delete;

    static constexpr int kPublicRecordLength = 168;
    static constexpr int kExtendedRecordLength = 174;

    /// Every record in file order; throws BankDataFileError when the file cannot be read
    /// or is not a bank-code file.
    static std::vector<BankEntry> read(const QString& path);
    static std::vector<BankEntry> parse(const QByteArray& content);

    /// The file's bytes; throws BankDataFileError when it cannot be read.
    static LargePageBuffer readContent(const QString& path);
    /// The records of Content in file order, checked as parse checks them, as views into
    /// Content: a caller that asks for a few banks makes entries only of those.
    static std::vector<QByteArrayView> records(const QByteArray& content);
    /// The entry of a record that records() gave.
    static BankEntry entryOf(QByteArrayView record);
    /// The BIC of such a record, as its entry has it.
    static QString bicOf(QByteArrayView record);

    /// The files "blz_YYYYMMDD.txt" of both folders, newest date first; on equal dates
    /// the user's file comes first. Names without a valid date are no candidates.
    static std::vector<BankDataFileName> candidates(const QString& systemFolder,
                                                    const QString& userFolder);
};
