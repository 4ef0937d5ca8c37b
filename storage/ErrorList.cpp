/*
 * Keeps the import errors in six maps that share one running number as their key. Adding and
 * removing touch all six together, because Lines reads the others with at(), which throws on a
 * missing key. A booking's errors start with ID -1, get the real ID once it is posted and can then
 * be removed by it.
 */
#include "storage/ErrorList.h"

#include "platform/db/DataSet.h"

int TErrorList::AddError(const QString& pText, const QString& pAccountID, const QString& pBankID,
                         const QString& pRecipient, int pRow)
{
    if (m_texts.empty())
        m_next = 0;
    const int number = m_next++;
    m_texts[number] = pText;
    m_accounts[number] = pAccountID;
    m_banks[number] = pBankID;
    m_recipients[number] = pRecipient;
    m_bookingIDs[number] = -1;
    m_rows[number] = pRow;
    Changed();
    return number;
}

int TErrorList::AddError(const QString& pText, DataSet& pDataset, int pRow)
{
    return AddError(pText, pDataset.FieldByName(QStringLiteral("EmpfaengerKtoNr")).AsString(),
                    pDataset.FieldByName(QStringLiteral("EmpfaengerBLZ")).AsString(),
                    pDataset.FieldByName(QStringLiteral("EmpfaengerName")).AsString(), pRow);
}

// Has to run after one booking is stored and before errors of the next are added, or those would
// get this ID as well.
void TErrorList::SetIDAfterPost(int pID)
{
    for (auto& [number, id] : m_bookingIDs)
        if (id == -1)
            id = pID;
    Changed();
}

void TErrorList::RemoveImportError(int pID)
{
    if (m_texts.empty())
        return;
    // Collected first, because Remove erases from the very map this loop walks.
    std::vector<int> numbers;
    for (const auto& [number, id] : m_bookingIDs)
        if (id == pID)
            numbers.push_back(number);
    for (const int number : numbers)
        Remove(number);
    Changed();
}

void TErrorList::RemoveErrorsFrom(int first)
{
    // Works down from the highest number: with 1, 3 and 5 in the list and first 3, it removes 5,
    // then 3, and stops at 1.
    while (!m_texts.empty() && m_texts.rbegin()->first >= first)
        Remove(m_texts.rbegin()->first);
    Changed();
}

void TErrorList::DeleteAllImportErrors()
{
    if (m_texts.empty())
        return;
    m_texts.clear();
    m_accounts.clear();
    m_banks.clear();
    m_recipients.clear();
    m_bookingIDs.clear();
    m_rows.clear();
    Changed();
}

std::vector<TErrorList::TLine> TErrorList::Lines() const
{
    std::vector<TLine> lines;
    for (const auto& [number, text] : m_texts)
        lines.push_back({number, text, m_accounts.at(number), m_banks.at(number), m_recipients.at(number),
                         m_bookingIDs.at(number), m_rows.at(number)});
    return lines;
}

void TErrorList::Remove(int number)
{
    m_texts.erase(number);
    m_accounts.erase(number);
    m_banks.erase(number);
    m_recipients.erase(number);
    m_bookingIDs.erase(number);
    m_rows.erase(number);
}

void TErrorList::Changed()
{
    if (OnChanged)
        OnChanged();
}
