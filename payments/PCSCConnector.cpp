/*
 * Translates the state bits of a card reader into card events and carries commands to the card.
 * The usual order is Init, SetUseReaderNum, Open to watch and Connect to talk; the watch and the
 * card connection are independent and use separate contexts. TPCSCStatusThread queues the result
 * of each wait to StatusReported, and ApplyStateRules compares it with the last handled state to
 * choose the events. The atomic opened flag is shared by both threads: it ends the loop and also
 * silences reports still queued.
 */
#include "payments/PCSCConnector.h"

#include "platform/clock/Clock.h"
#include "platform/mainthread/MainThread.h"
#include "platform/pcsc/PcscApi.h"
#include "platform/thread/Thread.h"

#include <atomic>
#include <chrono>
#include <thread>

/// What a queued report of the status thread reaches; gone with its connector.
struct TPCSCConnectorState
{
    // Usable while the weak pointer can be locked, because the connector holds the lasting strong
    // reference. This relies on the connector being destroyed on the thread that runs the queued
    // reports.
    TPCSCConnector* Owner = nullptr;
};

namespace {

constexpr int MaxReaders = 11;
constexpr int MaxApduSize = 260;
constexpr quint64 IgnoredAfterCreation = 1000;
/// A reader or daemon that has gone makes every wait fail at once.
constexpr auto PauseAfterError = std::chrono::seconds(1);
constexpr auto CancelRepeat = std::chrono::milliseconds(100);

// True when at least one of the bits is set, not necessarily all of them.
bool Has(quint32 state, quint32 bits)
{
    return (state & bits) != 0;
}

} // namespace

class TPCSCStatusThread final : public TThread
{
public:
    TPCSCStatusThread(TPcscContext context, QString reader, std::shared_ptr<std::atomic<bool>> opened,
                      std::weak_ptr<TPCSCConnectorState> state)
        : m_api(PcscApi())
        , m_context(context)
        , m_reader(std::move(reader))
        , m_opened(std::move(opened))
        , m_state(std::move(state))
    {
    }

protected:
    void Execute() override
    {
        // Zero claims no known state, so the first wait returns at once with the real one. Each
        // successful result is then the base for the next wait; a failed one leaves the base
        // alone.
        quint32 current = 0;
        for (;;) {
            quint32 event = current;
            const quint32 code = m_api.GetStatusChange(m_context, Pcsc::Infinite, m_reader, current, event);
            // Captures copies and not this, since the thread object may be gone when the call
            // runs.
            Queue([state = m_state, code, event] {
                if (const std::shared_ptr<TPCSCConnectorState> alive = state.lock())
                    alive->Owner->StatusReported(code, event);
            });
            if (!m_opened->load())
                return;
            if (code == Pcsc::Success)
                current = event;
            else
                Pause();
        }
    }

private:
    void Pause()
    {
        // Sleeps in slices of 20 ms because a cancel does not wake a sleeping thread; Close would
        // otherwise wait for the whole pause.
        const auto until = std::chrono::steady_clock::now() + PauseAfterError;
        while (m_opened->load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    IPcscApi& m_api;
    // Owned by the connector, which releases it after this thread has ended.
    TPcscContext m_context;
    QString m_reader;
    std::shared_ptr<std::atomic<bool>> m_opened;
    std::weak_ptr<TPCSCConnectorState> m_state;
};

TPCSCConnector::TPCSCConnector(QObject* owner)
    : QObject(owner)
    , m_state(std::make_shared<TPCSCConnectorState>(TPCSCConnectorState{this}))
    , m_opened(std::make_shared<std::atomic<bool>>(false))
    , m_ignoreUntil(Clock::TickCount() + IgnoredAfterCreation)
{
}

TPCSCConnector::~TPCSCConnector()
{
    // The thread has to end before the contexts and members go.
    CloseAndDisconnect();
    ReleaseContext();
}

bool TPCSCConnector::Init()
{
    m_numReaders = 0;
    CloseAndDisconnect();
    ReleaseContext();
    IPcscApi& api = PcscApi();
    quint32 code = api.EstablishContext(m_context);
    if (code != Pcsc::Success) {
        m_context = 0;
        ReportError(TErrSource::esInit, code);
        return false;
    }
    QByteArray names;
    code = api.ListReaders(m_context, names);
    if (code != Pcsc::Success) {
        ReportError(TErrSource::esInit, code);
        return false;
    }
    m_readerList.clear();
    // The names come separated by zero bytes, and the closing zeros give empty parts. "A\0B\0\0"
    // splits into A, B and two empty parts, so two readers are listed.
    const QList<QByteArray> parts = names.split('\0');
    for (qsizetype i = 0; i < parts.size() && i < MaxReaders; ++i)
        if (!parts[i].isEmpty())
            m_readerList << QString::fromUtf8(parts[i]);
    m_numReaders = int(m_readerList.size());
    if (m_numReaders == 0)
        return false;
    Fire(OnReaderListChange);
    return true;
}

void TPCSCConnector::SetUseReaderNum(int value)
{
    if (value == m_useReaderNum)
        return;
    // The running thread holds a copy of the old reader name, so the watch ends before the name
    // changes. An index outside the list becomes -1, with which Open and Connect return false.
    CloseAndDisconnect();
    if (value >= 0 && value < m_readerList.size()) {
        m_readerName = m_readerList[value];
        m_useReaderNum = value;
    } else {
        m_useReaderNum = -1;
    }
}

bool TPCSCConnector::Open()
{
    CloseAndDisconnect();
    if (m_useReaderNum < 0 || m_context == 0)
        return false;
    const quint32 code = PcscApi().EstablishContext(m_threadContext);
    if (code != Pcsc::Success) {
        m_threadContext = 0;
        ReportError(TErrSource::esInit, code);
        return false;
    }
    // Set before Start: with the flag still false the thread would leave after its first wait and
    // its report would be dropped.
    m_opened->store(true);
    // Both states start at zero, so a card already in the reader counts as newly inserted.
    m_readerState = 0;
    m_previousState = 0;
    m_thread = std::make_shared<TPCSCStatusThread>(m_threadContext, m_readerName, m_opened, m_state);
    m_thread->Start();
    return true;
}

void TPCSCConnector::Close()
{
    // Cleared first, so that reports run by CheckSynchronize below are dropped. The card
    // connection is left alone here; CloseAndDisconnect ends both.
    m_opened->store(false);
    if (!m_thread)
        return;
    IPcscApi& api = PcscApi();
    // A cancel that comes before the thread's next wait is lost, so it is repeated.
    while (!m_thread->Finished()) {
        api.Cancel(m_threadContext);
        const auto until = std::chrono::steady_clock::now() + CancelRepeat;
        while (!m_thread->Finished() && std::chrono::steady_clock::now() < until)
            if (!CheckSynchronize())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The context is released after the thread has ended, because the thread waits on it.
    m_thread->WaitFor();
    m_thread.reset();
    api.ReleaseContext(m_threadContext);
    m_threadContext = 0;
}

void TPCSCConnector::CloseAndDisconnect()
{
    Close();
    Disconnect();
}

void TPCSCConnector::ReleaseContext()
{
    if (m_context != 0)
        PcscApi().ReleaseContext(m_context);
    m_context = 0;
}

bool TPCSCConnector::Connect()
{
    if (m_connected)
        Disconnect();
    if (m_useReaderNum < 0)
        return false;
    quint32 protocol = 0;
    const quint32 code = PcscApi().Connect(m_context, m_readerName, m_card, protocol);
    m_attrProtocol = int(protocol);
    // A removed card also counts as connected, so that Disconnect later gives the handle back.
    m_connected = code == Pcsc::Success || code == Pcsc::WRemovedCard;
    if (!m_connected)
        ReportError(TErrSource::esConnect, code);
    return m_connected;
}

void TPCSCConnector::Disconnect()
{
    if (m_connected)
        PcscApi().Disconnect(m_card);
    m_connected = false;
    m_card = 0;
}

QByteArray TPCSCConnector::GetResponseFromCard(const QByteArray& apdu)
{
    // A longer APDU returns empty without a call of OnError.
    if (apdu.size() > MaxApduSize)
        return {};
    QByteArray response;
    const quint32 code = PcscApi().Transmit(m_card, quint32(m_attrProtocol), apdu, response);
    // Runs after each transmit, also with Success, so a handler has to look at the code.
    ReportError(TErrSource::esTransmit, code);
    return code == Pcsc::Success ? response : QByteArray();
}

bool TPCSCConnector::Opened() const
{
    return m_opened->load();
}

void TPCSCConnector::StatusReported(quint32 code, quint32 eventState)
{
    // A closed connector reports nothing more, also not the cancelled wait.
    if (!Opened())
        return;
    if (code != Pcsc::Success) {
        // The state of a failed wait means nothing.
        ReportError(TErrSource::esGetStatus, code);
        return;
    }
    if (eventState == m_previousState)
        return;
    m_readerState = eventState;
    ApplyStateRules();
}

void TPCSCConnector::ApplyStateRules()
{
    if (m_ignoring) {
        // Returns without storing the state as handled. A card first reported in this period is
        // therefore announced by the next report that still shows it.
        if (Clock::TickCount() < m_ignoreUntil)
            return;
        m_ignoring = false;
    }
    const quint32 old = m_previousState;
    const quint32 now = m_readerState;
    if (Has(now, Pcsc::StateMute) && !Has(old, Pcsc::StateMute))
        Fire(OnCardInvalid);
    // The rules fire on bits that changed. From empty to present gives OnCardInserted; back to
    // empty gives OnCardRemoved, then OnReaderWaiting. A mute card gives OnCardInvalid instead of
    // OnCardInserted.
    if (Has(now, Pcsc::StatePresent) && !Has(old, Pcsc::StatePresent)
        && !Has(now, Pcsc::StateMute | Pcsc::StateIgnore)) {
        Fire(OnCardInserted);
        // Tested after OnCardInserted, whose handler may have called Connect.
        if (m_connected)
            Fire(OnCardActive);
    }
    if (Has(old, Pcsc::StatePresent) && !Has(now, Pcsc::StatePresent)) {
        Fire(OnCardRemoved);
        // Follows the event, so its handler still sees Connected as true unless it disconnects
        // itself.
        Disconnect();
    }
    if (Has(now, Pcsc::StateEmpty) && !Has(old, Pcsc::StateEmpty))
        Fire(OnReaderWaiting);
    m_previousState = now;
}

void TPCSCConnector::Fire(const TPCSCNotifyEvent& event)
{
    if (event)
        event(this);
}

void TPCSCConnector::ReportError(TErrSource source, quint32 code)
{
    if (OnError)
        OnError(this, source, code);
}
