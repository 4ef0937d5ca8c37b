/*
 * Plays the PC/SC layer for code under test, taking the place of the current IPcscApi while it
 * lives. The scripted state sits behind one mutex, so the test thread can change cards while
 * another thread waits or transmits. InsertCard, RemoveCard and SetState change a reader's state
 * and wake GetStatusChange, which compares it with the state its caller knows. Connect ties a
 * handle to a reader's name, and Transmit answers from the card lying in that reader at that
 * moment.
 */
#pragma once
// A scripted PC/SC layer: readers with a state each, cards that answer APDUs from a table
// (command hex -> response hex; an unknown command gives "6D00"), every command recorded.
// The test thread inserts and removes cards; a waiting GetStatusChange wakes, returns
// Pcsc::ECancelled after Cancel, and gives up after 5 s with Pcsc::ETimeout, which fails
// the test instead of hanging it.

#include "platform/pcsc/PcscApi.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

class ScriptedPcsc final : public IPcscApi
{
public:
    using Card = QHash<QString, QString>;

    explicit ScriptedPcsc(QStringList readers = {})
        : m_previous(SetPcscApi(this))
    {
        for (const QString& reader : readers)
            AddReader(reader);
    }
    // Puts back the layer found at construction, so nested instances must end in reverse order.
    ~ScriptedPcsc() override { SetPcscApi(m_previous); }

    void AddReader(const QString& reader)
    {
        std::lock_guard lock(m_mutex);
        m_readers << reader;
        m_states[reader] = Pcsc::StateEmpty;
    }
    void InsertCard(const QString& reader, const Card& responses)
    {
        std::lock_guard lock(m_mutex);
        m_cards[reader] = responses;
        Change(reader, Pcsc::StatePresent);
    }
    void RemoveCard(const QString& reader)
    {
        std::lock_guard lock(m_mutex);
        m_cards.remove(reader);
        Change(reader, Pcsc::StateEmpty);
    }
    /// Any state bits; the event counter in the upper 16 bits is kept as given.
    void SetState(const QString& reader, quint32 state)
    {
        std::lock_guard lock(m_mutex);
        m_states[reader] = state;
        m_changed.notify_all();
    }
    QStringList SentCommands() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    /// Status waits pending now.
    int Waiting() const
    {
        // A test can poll this before it calls Cancel, which has no effect on a context without a
        // pending wait.
        std::lock_guard lock(m_mutex);
        return int(m_waitingOn.size());
    }

    /// Status waits that have returned so far.
    int WaitsEnded() const
    {
        std::lock_guard lock(m_mutex);
        return m_waitsEnded;
    }

    // Set by the test to make a call fail. Transmit records the command whatever TransmitResult
    // says.
    quint32 EstablishResult = Pcsc::Success;
    quint32 ConnectResult = Pcsc::Success;
    quint32 TransmitResult = Pcsc::Success;

    quint32 EstablishContext(TPcscContext& context) override
    {
        std::lock_guard lock(m_mutex);
        if (EstablishResult != Pcsc::Success)
            return EstablishResult;
        context = ++m_lastContext;
        m_contexts.insert(context);
        return Pcsc::Success;
    }
    quint32 ReleaseContext(TPcscContext context) override
    {
        std::lock_guard lock(m_mutex);
        m_contexts.erase(context);
        return Pcsc::Success;
    }
    quint32 ListReaders(TPcscContext, QByteArray& readers) override
    {
        std::lock_guard lock(m_mutex);
        readers.clear();
        // Builds the PC/SC multi-string: each name ends with a zero byte and one more closes the
        // list, so "A" and "B" give A, 0, B, 0, 0.
        for (const QString& reader : m_readers)
            readers += reader.toUtf8() + '\0';
        readers += '\0';
        return Pcsc::Success;
    }
    quint32 GetStatusChange(TPcscContext context, quint32, const QString& reader, quint32 currentState,
                            quint32& eventState) override
    {
        std::unique_lock lock(m_mutex);
        // Entered before the wait releases the mutex, so Waiting and Cancel see it. Erasing by
        // iterator later removes this one entry, even if the same context waits twice.
        const auto waiting = m_waitingOn.insert(context);
        // The condition is tested first, so a state that already differs from currentState returns
        // at once. The caller's own timeout is not used.
        const bool woken = m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            return m_cancelled.count(context) > 0 || m_states.value(reader) != currentState;
        });
        m_waitingOn.erase(waiting);
        ++m_waitsEnded;
        // Cancelling wins over a state change, and erasing the mark lets the context's next wait
        // start afresh.
        if (m_cancelled.erase(context) > 0)
            return Pcsc::ECancelled;
        if (!woken) {
            ADD_FAILURE() << "a status wait was never ended";
            return Pcsc::ETimeout;
        }
        // Includes the event counter; the caller passes the whole value back as currentState next
        // time.
        eventState = m_states.value(reader);
        return Pcsc::Success;
    }
    quint32 Cancel(TPcscContext context) override
    {
        std::lock_guard lock(m_mutex);
        // Only a pending wait is cancelled, as with pcscd.
        if (m_waitingOn.count(context) > 0)
            m_cancelled.insert(context);
        m_changed.notify_all();
        return Pcsc::Success;
    }
    quint32 Connect(TPcscContext, const QString& reader, TPcscHandle& card, quint32& protocol) override
    {
        std::lock_guard lock(m_mutex);
        card = ++m_lastHandle;
        m_handles[card] = reader;
        protocol = Pcsc::ProtocolT1;
        return ConnectResult;
    }
    quint32 Disconnect(TPcscHandle card) override
    {
        std::lock_guard lock(m_mutex);
        m_handles.remove(card);
        return Pcsc::Success;
    }
    quint32 Transmit(TPcscHandle card, quint32, const QByteArray& command, QByteArray& response) override
    {
        std::lock_guard lock(m_mutex);
        // Keys in a card's table must have this form, upper-case hex without spaces: the bytes 00
        // A4 04 00 look up "00A40400".
        const QString hex = QString::fromLatin1(command.toHex().toUpper());
        m_sent << hex;
        // An unknown handle or a reader without a card gives an empty table, and so the same
        // default answer as an unknown command.
        response = QByteArray::fromHex(m_cards.value(m_handles.value(card)).value(hex, QStringLiteral("6D00")).toLatin1());
        return TransmitResult;
    }

private:
    // The caller must hold m_mutex, which is not recursive. The counter in the upper 16 bits goes
    // up by one each time: a new reader has 0, inserting a card makes it 1, removing it 2. So a
    // wait that starts after a quick removal and reinsertion still sees a difference, though the
    // lower bits are the same.
    void Change(const QString& reader, quint32 bits)
    {
        const quint32 counter = (m_states.value(reader) >> 16) + 1;
        m_states[reader] = (counter << 16) | bits;
        m_changed.notify_all();
    }

    IPcscApi* m_previous;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_readers;
    QMap<QString, quint32> m_states;
    QHash<QString, Card> m_cards;
    QHash<TPcscHandle, QString> m_handles;
    QStringList m_sent;
    std::set<TPcscContext> m_contexts;
    std::set<TPcscContext> m_cancelled;
    TPcscContext m_lastContext = 0;
    TPcscHandle m_lastHandle = 0;
    std::multiset<TPcscContext> m_waitingOn;
    int m_waitsEnded = 0;
};
