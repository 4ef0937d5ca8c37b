#pragma once
// TPCSCConnector: one chip-card reader over PC/SC. It lists the readers, watches the chosen
// one on a status thread, turns its state changes into events on the main thread, connects
// to an inserted card and exchanges APDUs with it. PC/SC errors are never raised: they go
// to OnError with their source and code.
//
// Each connector holds its own state, so every reader is watched at once. The status
// thread waits on a context of its own; its reports reach the main thread as queued calls
// that hold the state only weakly, so a report outliving its connector does nothing.

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TPCSCStatusThread;
struct TPCSCConnectorState;

enum class TErrSource { esInit, esConnect, esGetStatus, esTransmit };

using TPCSCNotifyEvent = std::function<void(QObject* sender)>;
using TPCSCErrorEvent = std::function<void(QObject* sender, TErrSource errSource, quint32 errCode)>;

class TPCSCConnector : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int UseReaderNum READ UseReaderNum WRITE SetUseReaderNum)
    Q_PROPERTY(QStringList ReaderList READ ReaderList)
    Q_PROPERTY(int NumReaders READ NumReaders)
    Q_PROPERTY(bool Connected READ Connected)
    Q_PROPERTY(bool Opened READ Opened)
    Q_PROPERTY(quint32 ReaderState READ ReaderState)
    Q_PROPERTY(int AttrProtocol READ AttrProtocol)
    Q_PROPERTY(QString AttrICCType READ AttrICCType)
    Q_PROPERTY(QString AttrCardATR READ AttrCardATR)
    Q_PROPERTY(QString AttrVendorName READ AttrVendorName)
    Q_PROPERTY(QString AttrVendorSerial READ AttrVendorSerial)

public:
    /// State changes within the first second after creation are ignored.
    explicit TPCSCConnector(QObject* owner = nullptr);
    ~TPCSCConnector() override;

    /// Lists the readers (at most 11); false on an error or when there is none.
    bool Init();
    /// Starts watching the chosen reader.
    bool Open();
    /// Stops watching (the status thread has ended on return) and disconnects.
    void Close();
    bool Connect();
    void Disconnect();
    /// The card's answer to an APDU of at most 260 bytes; empty on failure.
    QByteArray GetResponseFromCard(const QByteArray& apdu);

    int UseReaderNum() const { return m_useReaderNum; }
    void SetUseReaderNum(int value);
    QStringList ReaderList() const { return m_readerList; }
    int NumReaders() const { return m_numReaders; }
    bool Connected() const { return m_connected; }
    bool Opened() const;
    quint32 ReaderState() const { return m_readerState; }
    int AttrProtocol() const { return m_attrProtocol; }
    QString AttrICCType() const { return {}; }
    QString AttrCardATR() const { return {}; }
    QString AttrVendorName() const { return {}; }
    QString AttrVendorSerial() const { return {}; }

    TPCSCNotifyEvent OnCardInserted;
    TPCSCNotifyEvent OnCardActive;
    TPCSCNotifyEvent OnCardRemoved;
    TPCSCNotifyEvent OnCardInvalid;
    TPCSCNotifyEvent OnReaderWaiting;
    TPCSCNotifyEvent OnReaderListChange;
    TPCSCErrorEvent OnError;

private:
    friend class TPCSCStatusThread;
    void CloseAndDisconnect();
    void ReleaseContext();
    /// The status thread's report, on the main thread.
    void StatusReported(quint32 code, quint32 eventState);
    void ApplyStateRules();
    void Fire(const TPCSCNotifyEvent& event);
    void ReportError(TErrSource source, quint32 code);

    std::shared_ptr<TPCSCConnectorState> m_state;
    /// Read by the status thread.
    std::shared_ptr<std::atomic<bool>> m_opened;
    std::shared_ptr<TPCSCStatusThread> m_thread;
    QString m_readerName;
    quint32 m_readerState = 0;
    quint32 m_previousState = 0;
    QStringList m_readerList;
    int m_numReaders = 0;
    int m_useReaderNum = -1;
    bool m_connected = false;
    int m_attrProtocol = 0;
    qint64 m_context = 0;
    qint64 m_threadContext = 0;
    qint64 m_card = 0;
    quint64 m_ignoreUntil = 0;
    bool m_ignoring = true;
};
