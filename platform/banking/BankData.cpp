/*
 * Answers questions about banks by bank code or BIC from two sources: entries the program adds at
 * run time, and the newest bank-code file that parses. The file is read on first need and kept as
 * raw records; entryAt turns a record into a BankEntry only when a lookup reaches it. A record's
 * position in m_records is the common key: m_entries, m_mainByBlz and m_byBic all hold or use it,
 * so reload() drops them together. Both lookups, mainEntry and entryForBic, try the added entries
 * before the file. The check-digit, IBAN and XML questions first find the bank and then work from
 * its entry.
 */
#include "platform/banking/BankData.h"

#include "platform/banking/BankingComponentError.h"
#include "platform/banking/IbanCheck.h"

#include <QDir>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

const QString kUnknownBankXml = QStringLiteral("<XML/>");
const QString kGermany = QStringLiteral("DE");
constexpr int kAccountLength = 10;

bool isDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// An empty rule, as in the public file, and any rule beginning with 0000 count as the standard
// one: "000000" gives false, "000100" gives true.
bool hasSpecialIbanRule(const BankEntry& entry)
{
    return !entry.ibanRule.isEmpty() && !entry.ibanRule.startsWith(QStringLiteral("0000"));
}

void writeOptional(QXmlStreamWriter& xml, const QString& name, const QString& value)
{
    if (!value.isEmpty())
        xml.writeTextElement(name, value);
}

void writeAccess(QXmlStreamWriter& xml, const QString& name, const QString& address,
                 const QString& addressName, const QString& version)
{
    // Without this an element with no children would appear for every bank that has neither an
    // address nor a version.
    if (address.isEmpty() && version.isEmpty())
        return;
    xml.writeStartElement(name);
    writeOptional(xml, addressName, address);
    writeOptional(xml, QStringLiteral("VER"), version);
    xml.writeEndElement();
}

QString entryXml(const BankEntry& entry)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.writeStartElement(QStringLiteral("BANK"));
    // BLZ and NAME are written even when empty; the other fields appear only when filled.
    xml.writeTextElement(QStringLiteral("BLZ"), entry.blz);
    xml.writeTextElement(QStringLiteral("NAME"), entry.name);
    writeOptional(xml, QStringLiteral("SHORTNAME"), entry.shortName);
    writeOptional(xml, QStringLiteral("ZIP"), entry.postCode);
    writeOptional(xml, QStringLiteral("CITY"), entry.city);
    writeOptional(xml, QStringLiteral("BIC"), entry.bic);
    writeOptional(xml, QStringLiteral("PAN"), entry.pan);
    writeOptional(xml, QStringLiteral("METHOD"), entry.checkMethod);
    if (entry.deletionFlagged)
        xml.writeTextElement(QStringLiteral("DELETED"), QStringLiteral("1"));
    writeOptional(xml, QStringLiteral("SUCCESSOR"), entry.successor);
    writeOptional(xml, QStringLiteral("IBANRULE"), entry.ibanRule);
    writeAccess(xml, QStringLiteral("HBCI"), entry.hbciAddress, QStringLiteral("IP"),
                entry.hbciVersion);
    writeAccess(xml, QStringLiteral("PTAN"), entry.ptanUrl, QStringLiteral("URL"),
                entry.ptanVersion);
    xml.writeEndElement();
    return text;
}

// The cast keeps Latin-1 bytes above 127 from becoming negative where char is signed. Together
// with the QChar overload it lets blzNumber read both file bytes and Qt strings.
int codeUnit(char c)
{
    return static_cast<unsigned char>(c);
}

int codeUnit(QChar c)
{
    return c.unicode();
}

/// A bank code of eight digits as a number; nothing for any other text.
template <typename Text>
std::optional<quint32> blzNumber(Text text)
{
    if (text.size() != 8)
        return std::nullopt;
    quint32 number = 0;
    for (const auto c : text) {
        const int digit = codeUnit(c) - '0';
        if (digit < 0 || digit > 9)
            return std::nullopt;
        // Eight digits give at most 99999999, which fits in 32 bits. Because the length is fixed,
        // leading zeros lose nothing and two different codes never share a number.
        number = number * 10 + quint32(digit);
    }
    return number;
}

bool isMainRecord(QByteArrayView record)
{
    // Index 8 is position 9 of the record, the feature.
    return record.at(8) == '1';
}

// The bank code inside a German IBAN, or the text itself when it is a bank code.
QString blzOfIbanOrBlz(const QString& text)
{
    const QString iban = IbanCheck::normalized(text);
    // The IBAN must pass its check before a bank code is cut out of it. Index 4 skips the country
    // code and the two check digits, so the eight characters taken are the 5th to the 12th.
    if (iban.startsWith(kGermany) && IbanCheck::isValid(iban))
        return iban.mid(4, 8);
    return text.size() == 8 && isDigits(text) ? text : QString();
}

} // namespace

BankData::BankData(QString systemFolder, QString userDataFolder, BankingLog log)
    : m_systemFolder(std::move(systemFolder))
    , m_userDataFolder(std::move(userDataFolder))
    , m_log(std::move(log))
{
}

QString BankData::userBankDataFolder() const
{
    // An empty data folder stays empty so that BankDataFile::candidates skips it; QDir would take
    // an empty path as the current directory.
    return m_userDataFolder.isEmpty() ? QString()
                                      : QDir(m_userDataFolder).filePath(QStringLiteral("bankdata"));
}

// The added entries stay, everything derived from the file goes. m_mainByBlz has to be emptied
// because load() inserts only codes it does not yet contain, and m_bicsIndexed has to be reset or
// indexBics would leave the new file without an index.
void BankData::reload()
{
    m_loaded = false;
    m_loadedFile.clear();
    m_records.clear();
    m_content = {};
    m_entries.clear();
    m_mainByBlz.clear();
    m_byBic.clear();
    m_bicsIndexed = false;
    m_bicAnswers.clear();
}

void BankData::ensureLoaded()
{
    if (!m_loaded)
        load();
}

// Tries the candidates from the newest date down and keeps the first that parses. A damaged file
// is logged and passed over in favour of an older one. m_loaded is set only on success, so after
// the exception the next question searches again.
void BankData::load()
{
    for (const BankDataFileName& candidate :
         BankDataFile::candidates(m_systemFolder, userBankDataFolder())) {
        try {
            m_content = BankDataFile::readContent(candidate.path);
            // The records are views into m_content, so the buffer must stay unchanged for as long
            // as they are used.
            m_records = BankDataFile::records(m_content.bytes());
        } catch (const BankDataFileError& error) {
            if (m_log)
                m_log(QStringLiteral("Bank data file %1 skipped: %2")
                          .arg(candidate.path, QString::fromStdString(error.what())));
            continue;
        }
        // One empty slot per record; entryAt fills them on demand.
        m_entries.resize(m_records.size());
        for (size_t i = 0; i < m_records.size(); ++i) {
            // The dereference relies on records() having refused every line whose first eight
            // characters are not digits.
            const quint32 blz = *blzNumber(m_records[i].first(8));
            // If a bank code has several main records, the first in the file wins.
            if (isMainRecord(m_records[i]) && !m_mainByBlz.contains(blz))
                m_mainByBlz.insert(blz, i);
        }
        m_loadedFile = candidate.path;
        m_loaded = true;
        return;
    }
    m_records.clear();
    m_content = {};
    throw BankingComponentError(
        QStringLiteral("No readable bank data file \"blz_YYYYMMDD.txt\" in %1 or %2")
            .arg(m_systemFolder, userBankDataFolder()));
}

const BankEntry& BankData::entryAt(size_t record)
{
    // Each entry lives in its own allocation and is made once, so its address stays the same until
    // reload(). bankList compares such addresses.
    std::unique_ptr<BankEntry>& entry = m_entries[record];
    if (!entry)
        entry = std::make_unique<BankEntry>(BankDataFile::entryOf(m_records[record]));
    return *entry;
}

// Reads only the BIC field of each record and makes no entries. Records that are not main entries
// are indexed too, so a BIC can lead to one of them.
void BankData::indexBics()
{
    if (m_bicsIndexed)
        return;
    for (size_t i = 0; i < m_records.size(); ++i) {
        const QString bic = BankDataFile::bicOf(m_records[i]);
        if (!bic.isEmpty())
            m_byBic.emplace_back(bic.toUpper(), i);
    }
    std::sort(m_byBic.begin(), m_byBic.end());
    m_bicsIndexed = true;
}

// The pointer is good only until the next reload() or change to the added entries, which is why
// the public methods hand out copies.
const BankEntry* BankData::mainEntry(const QString& blz)
{
    for (const BankEntry& extra : m_extraEntries) {
        if (extra.blz == blz)
            return &extra;
    }
    // A text that is not eight digits has no number and ends as not found, without a search in the
    // hash.
    const std::optional<quint32> number = blzNumber(QStringView(blz));
    const auto found = number ? m_mainByBlz.constFind(*number) : m_mainByBlz.constEnd();
    return found == m_mainByBlz.constEnd() ? nullptr : &entryAt(*found);
}

const BankEntry* BankData::entryForBic(const QString& bic)
{
    const QString wanted = bic.toUpper();
    const bool prefix = wanted.size() == 8;
    const auto matches = [&](const QString& candidate) {
        return prefix ? candidate.startsWith(wanted) : candidate == wanted;
    };
    for (const BankEntry& extra : m_extraEntries) {
        if (matches(extra.bic.toUpper()))
            return &extra;
    }
    indexBics();
    // Within the range of matching BICs the lowest position is the first in bank-code
    // order, since the file is sorted by bank code.
    std::optional<size_t> first;
    // Position 0 makes the search start at the first pair with the wanted BIC. A shorter text
    // sorts before its extensions, so for ABCDDEFF the range takes in both ABCDDEFF and
    // ABCDDEFFXXX and ends at the first BIC that does not match.
    for (auto it = std::lower_bound(m_byBic.begin(), m_byBic.end(), std::make_pair(wanted, size_t{0}));
         it != m_byBic.end() && matches(it->first); ++it) {
        first = std::min(first.value_or(it->second), it->second);
    }
    return first ? &entryAt(*first) : nullptr;
}

std::optional<BankEntry> BankData::findByBlz(const QString& blz)
{
    // Must come before mainEntry, which would find no file entry in the still empty index.
    ensureLoaded();
    const BankEntry* entry = mainEntry(blz);
    return entry ? std::optional<BankEntry>(*entry) : std::nullopt;
}

std::optional<BankEntry> BankData::findByBic(const QString& bic)
{
    ensureLoaded();
    // An empty BIC is turned away here because it would equal the empty BIC of an added entry.
    const BankEntry* entry = bic.isEmpty() ? nullptr : entryForBic(bic);
    return entry ? std::optional<BankEntry>(*entry) : std::nullopt;
}

QString BankData::bicOf(const QString& bic)
{
    ensureLoaded();
    if (const auto known = m_bicAnswers.constFind(bic); known != m_bicAnswers.cend())
        return *known;
    const BankEntry* entry = bic.isEmpty() ? nullptr : entryForBic(bic);
    // The answer is stored under the text exactly as asked, and an unknown BIC is stored as an
    // empty string, so repeated misses are cheap as well.
    return m_bicAnswers.insert(bic, entry ? entry->bic : QString()).value();
}

QString BankData::xmlOfBlz(const QString& blz)
{
    const auto entry = findByBlz(blz);
    return entry ? entryXml(*entry) : kUnknownBankXml;
}

std::vector<BankListEntry> BankData::bankList()
{
    ensureLoaded();
    std::vector<BankListEntry> list;
    // An upper bound: an added entry may take the place of a file entry with the same code.
    list.reserve(static_cast<size_t>(m_mainByBlz.size()) + m_extraEntries.size());
    const auto add = [&list](const BankEntry& entry) {
        list.push_back({entry.blz, entry.bic, entry.name, entry.city, entry.pan});
    };
    for (const BankEntry& extra : m_extraEntries)
        add(extra);
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (!isMainRecord(m_records[i]))
            continue;
        const BankEntry& entry = entryAt(i);
        // Comparing addresses keeps just the entry that findByBlz would give. A file entry hidden
        // by an added one, or a second main record of the same code, is left out.
        if (mainEntry(entry.blz) == &entry)
            add(entry);
    }
    // The added entries were put in front and move to their place here. Codes of eight digits sort
    // as text just as they do as numbers.
    std::stable_sort(list.begin(), list.end(), [](const BankListEntry& a, const BankListEntry& b) {
        return a.blz < b.blz;
    });
    return list;
}

AccountCheckResult BankData::checkAccount(const QString& blz, const QString& account)
{
    const auto entry = findByBlz(blz);
    if (!entry)
        return AccountCheckResult::Failed;
    return AccountCheckDigits::check(blz, account, entry->checkMethod);
}

QString BankData::generateIban(const QString& countryCode, const QString& blz,
                               const QString& account, const QString& /*value3*/,
                               const QString& /*value4*/)
{
    // isDigits also refuses an empty account, which would otherwise be padded to ten zeros.
    if (countryCode.compare(kGermany, Qt::CaseInsensitive) != 0 || !isDigits(account)
        || account.size() > kAccountLength)
        return {};
    const auto entry = findByBlz(blz);
    if (!entry || hasSpecialIbanRule(*entry))
        return {};
    // The check runs on the padded account, the same digits that go into the IBAN: 1234567 becomes
    // 0001234567.
    const QString kto = account.rightJustified(kAccountLength, QLatin1Char('0'));
    if (!AccountCheckDigits::notDisproved(AccountCheckDigits::check(blz, kto, entry->checkMethod)))
        return {};
    // Eight digits of bank code and ten of account make 18; with DE and two check digits the IBAN
    // has 22 characters.
    const QString bban = blz + kto;
    return kGermany + IbanCheck::checkDigits(kGermany, bban) + bban;
}

QString BankData::findBic(const QString& ibanOrBlz, bool& good)
{
    const QString blz = blzOfIbanOrBlz(ibanOrBlz);
    // A text that yields no bank code is answered without loading the file.
    const auto entry = blz.isEmpty() ? std::nullopt : findByBlz(blz);
    good = entry && !entry->bic.isEmpty();
    return good ? entry->bic : QString();
}

bool BankData::isIbanValid(const QString& iban)
{
    return IbanCheck::isValid(iban);
}

void BankData::addExtraEntry(const BankEntry& entry)
{
    // Removing first keeps at most one added entry per bank code, and it also empties the stored
    // BIC answers, which the new entry could change.
    removeExtraEntry(entry.blz);
    m_extraEntries.push_back(entry);
}

void BankData::removeExtraEntry(const QString& blz)
{
    std::erase_if(m_extraEntries, [&blz](const BankEntry& entry) { return entry.blz == blz; });
    // A stored answer may have come from the removed entry, or from a file entry it had replaced.
    m_bicAnswers.clear();
}
