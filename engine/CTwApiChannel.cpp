/*
 * Keeps one printer's logical channel from lookup to close: the constructor takes the name and may
 * select a channel, SelectChannel loads the list if needed and picks an entry, OpenChannel turns
 * that pick into a handle, and the calls at the end work on the handle. An open handle freezes the
 * selection, so CloseChannel has to come before a new pick. A handle above 0 means open.
 */
#include "engine/CTwApiChannel.h"

#include <iterator>

#include "foundation/CTraceLog.h"

CTwApiChannel::CTwApiChannel(int nameKind, LPCWSTR name, DWORD channelId, WORD modeMask)
    : m_nNameKind(nameKind) {
    // Without a bound library or with another name kind the name stays empty, and every later list
    // request then fails.
    if (IsEnable() && name != nullptr && (nameKind == TW_NAME_PORT || nameKind == TW_NAME_PRINTER)) {
        m_strName.emplace(name);
    }
    if (channelId != 0) {
        SelectChannel(channelId, modeMask);
    }
}

DWORD CTwApiChannel::EnumStatusChannel(int index) {
    // The end row counts as outside.
    constexpr int rows = static_cast<int>(std::size(g_StatusChannelTable)) - 1;
    // Five rows are real, so index 4 gives 0x02000001 and index 5 gives 0.
    return index >= 0 && index < rows ? g_StatusChannelTable[index].dwChannel : 0;
}

BOOL CTwApiChannel::TWGetAvailableChannel() {
    // Dropped first, so that a failed refresh leaves no old list behind. The list belongs to the
    // binding's cache and is not freed here.
    m_pList = nullptr;
    m_nCount = -1;
    if (!m_strName) {
        return FALSE;
    }
    const int count = CTwApi::TWGetAvailableChannel(m_nNameKind, m_strName->c_str());
    if (count < 1 || GetChannelList() == nullptr) {
        return FALSE;
    }
    m_nCount = count;
    m_pList = GetChannelList();
    if (g_bTraceEnable) {
        CTraceLog trace(u"CTwApiChannel::TWGetAvailableChannel");
        for (int i = 0; i < m_nCount; ++i) {
            trace.Print(u"Channel = %#x, Mode = %#x\n", static_cast<unsigned>(m_pList[i].dwChannel),
                        static_cast<unsigned>(m_pList[i].wMode));
        }
    }
    return TRUE;
}

ChannelEntry CTwApiChannel::FindChannel(DWORD channelId, WORD modeMask) const {
    for (int i = 0; m_pList != nullptr && i < m_nCount; ++i) {
        // A mask of 0 accepts any mode; a mask of 3 needs both low bits set.
        if (m_pList[i].dwChannel == channelId) {
            // Only the first entry of the id counts.
            return (m_pList[i].wMode & modeMask) == modeMask ? m_pList[i] : ChannelEntry{};
        }
    }
    return ChannelEntry{};
}

int CTwApiChannel::SelectChannel(DWORD channelId, WORD modeMask) {
    if (IsChannelOpen()) {
        return -1;
    }
    if (m_pList == nullptr && !TWGetAvailableChannel()) {
        CTraceLog trace;
        trace.Print(u"failed TWGetAvailableChannel()\n");
        m_bSelected = FALSE;
        return -1;
    }
    const ChannelEntry found = FindChannel(channelId, modeMask);
    m_dwChannel = found.dwChannel;
    m_wMode = found.wMode;
    // Set after the id and the mode, so a reader on another thread doesn't see a first selection
    // without them. An id of 0 is never selected.
    m_bSelected = found.dwChannel != 0 && found.dwChannel == channelId ? TRUE : FALSE;
    return m_bSelected ? 1 : 0;
}

int CTwApiChannel::OpenChannel() {
    if (!m_bSelected || IsChannelOpen()) {
        return IsChannelOpen() ? m_hChannel.load() : 0;
    }
    CTraceLog trace(u"CTwApiChannel::OpenChannel");
    const int handle = CTwApi::TWOpenChannel(m_nNameKind, GetName(), m_dwChannel);
    trace.Print(u"m_hChannel : %d\n", handle);
    if (handle > 0) {
        m_hChannel = handle;
    } else {
        // A handle of 0 is not a channel: give it back; a failure leaves the channel closed.
        if (handle == 0 && GetName() != nullptr) {
            CTwApi::TWCloseChannel(handle);
        }
        m_hChannel = -1;
    }
    return handle;
}

void CTwApiChannel::CloseChannel() {
    if (IsChannelOpen()) {
        // The handle is reset even when nothing was open, so a second call does nothing.
        CTwApi::TWCloseChannel(m_hChannel);
    }
    m_hChannel = -1;
}

int CTwApiChannel::GetStatus(char* buffer, int* size) {
    return m_pTWGetStatus != nullptr ? m_pTWGetStatus(m_hChannel, buffer, size) : TW_NO_BINDING;
}

int CTwApiChannel::Send(const char* data, int length) {
    return m_pTWSend != nullptr ? m_pTWSend(m_hChannel, data, length) : TW_NO_BINDING;
}

int CTwApiChannel::Receive(char* buffer, int* size, int timeoutMs) {
    return m_pTWReceive != nullptr ? m_pTWReceive(m_hChannel, buffer, size, timeoutMs) : TW_NO_BINDING;
}

int CTwApiChannel::ReceiveCancel() {
    return m_pTWReceiveCancel != nullptr ? m_pTWReceiveCancel(m_hChannel) : TW_NO_BINDING;
}
