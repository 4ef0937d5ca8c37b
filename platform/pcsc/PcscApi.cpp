/*
 * Each PcscLiteApi method converts its Qt-typed arguments to the winscard types, makes the library
 * call and returns the result as quint32, with further results in reference parameters. PcscApi()
 * chooses between this implementation and one installed through an atomic pointer. The installed
 * object is not owned here and must outlive its use.
 */
#include "platform/pcsc/PcscApi.h"

#include <PCSC/winscard.h>

#include <atomic>

namespace {

constexpr DWORD ReceiveBufferSize = 260;

// Brings the result to 32 unsigned bits, so it compares equal to the constants in Pcsc whatever
// the width and sign of LONG; a timeout arrives as 0x8010000A.
quint32 Code(LONG result)
{
    return static_cast<quint32>(result);
}

std::atomic<IPcscApi*> g_installed{nullptr};

} // namespace

quint32 PcscLiteApi::EstablishContext(TPcscContext& context)
{
    SCARDCONTEXT handle = 0;
    const LONG result = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &handle);
    // After a failure the caller holds 0 instead of a stale handle.
    context = result == SCARD_S_SUCCESS ? handle : 0;
    return Code(result);
}

quint32 PcscLiteApi::ReleaseContext(TPcscContext context)
{
    return Code(SCardReleaseContext(static_cast<SCARDCONTEXT>(context)));
}

quint32 PcscLiteApi::ListReaders(TPcscContext context, QByteArray& readers)
{
    readers.clear();
    DWORD size = 0;
    // With a null buffer the call only reports how many bytes the list needs.
    LONG result = SCardListReaders(static_cast<SCARDCONTEXT>(context), nullptr, nullptr, &size);
    if (result != SCARD_S_SUCCESS)
        return Code(result);
    QByteArray names(qsizetype(size), '\0');
    result = SCardListReaders(static_cast<SCARDCONTEXT>(context), nullptr, names.data(), &size);
    // The second call sets size to the bytes written, so the buffer is cut to that; after a
    // failure readers stays empty.
    if (result == SCARD_S_SUCCESS)
        readers = names.left(qsizetype(size));
    return Code(result);
}

quint32 PcscLiteApi::GetStatusChange(TPcscContext context, quint32 timeout, const QString& reader,
                                     quint32 currentState, quint32& eventState)
{
    // Held in a variable because szReader only points into it and must stay valid while the call
    // blocks.
    const QByteArray name = reader.toUtf8();
    SCARD_READERSTATE state{};
    state.szReader = name.constData();
    state.dwCurrentState = currentState;
    const LONG result = SCardGetStatusChange(static_cast<SCARDCONTEXT>(context), timeout, &state, 1);
    // Copied out whatever the result, so the return code has to be checked first.
    eventState = static_cast<quint32>(state.dwEventState);
    return Code(result);
}

quint32 PcscLiteApi::Cancel(TPcscContext context)
{
    return Code(SCardCancel(static_cast<SCARDCONTEXT>(context)));
}

quint32 PcscLiteApi::Connect(TPcscContext context, const QString& reader, TPcscHandle& card, quint32& protocol)
{
    SCARDHANDLE handle = 0;
    DWORD active = 0;
    // The temporary from toUtf8 lives until the end of the whole expression, which covers the
    // call.
    const LONG result = SCardConnect(static_cast<SCARDCONTEXT>(context), reader.toUtf8().constData(), SCARD_SHARE_SHARED,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &active);
    card = handle;
    protocol = static_cast<quint32>(active);
    return Code(result);
}

quint32 PcscLiteApi::Disconnect(TPcscHandle card)
{
    return Code(SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_RESET_CARD));
}

quint32 PcscLiteApi::Transmit(TPcscHandle card, quint32 protocol, const QByteArray& command, QByteArray& response)
{
    // The control information has to match the protocol that Connect reported; any other value
    // passes null.
    const SCARD_IO_REQUEST* pci = protocol == Pcsc::ProtocolT0 ? SCARD_PCI_T0
                                : protocol == Pcsc::ProtocolT1 ? SCARD_PCI_T1
                                                               : nullptr;
    QByteArray received(ReceiveBufferSize, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes received: for a
    // two-byte answer it turns from 260 into 2, and response gets two bytes.
    DWORD length = ReceiveBufferSize;
    const LONG result = SCardTransmit(static_cast<SCARDHANDLE>(card), pci,
                                      reinterpret_cast<const BYTE*>(command.constData()), DWORD(command.size()),
                                      nullptr, reinterpret_cast<BYTE*>(received.data()), &length);
    response = result == SCARD_S_SUCCESS ? received.left(qsizetype(length)) : QByteArray();
    return Code(result);
}

IPcscApi& PcscApi()
{
    static PcscLiteApi library;
    IPcscApi* installed = g_installed.load();
    return installed ? *installed : library;
}

IPcscApi* SetPcscApi(IPcscApi* api)
{
    return g_installed.exchange(api);
}
