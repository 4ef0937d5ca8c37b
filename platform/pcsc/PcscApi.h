#pragma once
// The PC/SC smart-card calls the card-reader connector makes, as a seam: PcscLiteApi goes
// to pcscd through libpcsclite, tests install a scripted card. Codes and state bits keep
// the winscard numbers, handed out as quint32. Reader names are UTF-8.
//
// pcsc-lite lets one thread use a context at a time; Cancel is the one call another
// thread may make on it.

#include <QByteArray>
#include <QString>

namespace Pcsc {
constexpr quint32 Success = 0;
constexpr quint32 ECancelled = 0x80100002;
constexpr quint32 ETimeout = 0x8010000A;
constexpr quint32 ENoService = 0x8010001D;
constexpr quint32 WRemovedCard = 0x80100069;

constexpr quint32 StateIgnore = 0x1;
constexpr quint32 StateEmpty = 0x10;
constexpr quint32 StatePresent = 0x20;
constexpr quint32 StateMute = 0x200;

constexpr quint32 Infinite = 0xFFFFFFFF;

constexpr quint32 ProtocolT0 = 1;
constexpr quint32 ProtocolT1 = 2;
} // namespace Pcsc

using TPcscContext = qint64;
using TPcscHandle = qint64;

class IPcscApi
{
public:
    virtual ~IPcscApi() = default;
    /// A context of the user scope.
    virtual quint32 EstablishContext(TPcscContext& context) = 0;
    virtual quint32 ReleaseContext(TPcscContext context) = 0;
    /// The reader names as a multi-string: each ends with a NUL, the list with another.
    virtual quint32 ListReaders(TPcscContext context, QByteArray& readers) = 0;
    /// Waits up to Timeout ms (Pcsc::Infinite: no limit) until Reader's state differs from
    /// CurrentState; EventState is its state then (the upper 16 bits count card events).
    virtual quint32 GetStatusChange(TPcscContext context, quint32 timeout, const QString& reader,
                                    quint32 currentState, quint32& eventState) = 0;
    /// Ends a pending GetStatusChange of the context with Pcsc::ECancelled.
    virtual quint32 Cancel(TPcscContext context) = 0;
    /// Shared, T=0 or T=1.
    virtual quint32 Connect(TPcscContext context, const QString& reader, TPcscHandle& card, quint32& protocol) = 0;
    /// Resets the card.
    virtual quint32 Disconnect(TPcscHandle card) = 0;
    /// Sends Command under the protocol's control information, with a receive buffer of 260
    /// bytes.
    virtual quint32 Transmit(TPcscHandle card, quint32 protocol, const QByteArray& command, QByteArray& response) = 0;
};

/// libpcsclite; without a running pcscd the first call gives Pcsc::ENoService.
class PcscLiteApi final : public IPcscApi
{
public:
    quint32 EstablishContext(TPcscContext& context) override;
    quint32 ReleaseContext(TPcscContext context) override;
    quint32 ListReaders(TPcscContext context, QByteArray& readers) override;
    quint32 GetStatusChange(TPcscContext context, quint32 timeout, const QString& reader, quint32 currentState,
                            quint32& eventState) override;
    quint32 Cancel(TPcscContext context) override;
    quint32 Connect(TPcscContext context, const QString& reader, TPcscHandle& card, quint32& protocol) override;
    quint32 Disconnect(TPcscHandle card) override;
    quint32 Transmit(TPcscHandle card, quint32 protocol, const QByteArray& command, QByteArray& response) override;
};

/// The process's instance (libpcsclite unless another is installed).
IPcscApi& PcscApi();
/// Installs Api (null: libpcsclite again) and returns the previous one.
IPcscApi* SetPcscApi(IPcscApi* api);
