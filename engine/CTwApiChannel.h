// One logical connection to a printer through the two-way library: the printer's channel list,
// the channel picked by id and mode, and its handle.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "engine/CTwApi.h"

// The channel ids that count as status channels, in the order they are tried; the kind tells
// the status reply's format. The last row ends the table.
struct StatusChannelRow {
    WORD wKind;
    DWORD dwChannel;
};
inline constexpr StatusChannelRow g_StatusChannelTable[] = {
    {1, 4}, {1, 0x10000005}, {1, 0x10010003}, {1, 0x10000003}, {2, 0x02000001}, {0, 0},
};

class CTwApiChannel : public CTwApi {
public:
    CTwApiChannel(int nameKind, LPCWSTR name, DWORD channelId = 0, WORD modeMask = 0);
    ~CTwApiChannel() override = default;

    // The channel id of a row of the status channel table; 0 outside its rows.
    static DWORD EnumStatusChannel(int index);

    BOOL TWGetAvailableChannel();
    ChannelEntry FindChannel(DWORD channelId, WORD modeMask) const;
    // 1 when a channel of that id holds every bit of the mask, 0 when not, -1 while a handle is
    // open or when the list cannot be had.
    int SelectChannel(DWORD channelId, WORD modeMask);
    int OpenChannel();
    void CloseChannel();

    DWORD GetSelectedChannel() const { return m_bSelected ? m_dwChannel.load() : 0; }
    WORD GetSelectedMode() const { return m_bSelected && m_dwChannel != 0 ? m_wMode.load() : WORD{0}; }
    int GetChannelHandle() const { return IsChannelOpen() ? m_hChannel.load() : 0; }
    BOOL IsChannelSelected() const { return m_bSelected; }
    BOOL IsChannelOpen() const { return m_hChannel > 0 ? TRUE : FALSE; }
    BOOL IsNetworkChannel() const { return (GetSelectedMode() & TW_MODE_NETWORK) != 0 ? TRUE : FALSE; }
    int GetNameKind() const { return m_nNameKind; }
    LPCWSTR GetName() const { return m_strName ? m_strName->c_str() : nullptr; }

    // Calls on the open handle, answered as the library answers.
    int GetStatus(char* buffer, int* size);
    int Send(const char* data, int length);
    int Receive(char* buffer, int* size, int timeoutMs);
    int ReceiveCancel();

protected:
    int m_nNameKind{TW_NAME_PRINTER};
    std::optional<std::u16string> m_strName;
    const ChannelEntry* m_pList{nullptr};
    int m_nCount{-1};
    // Chosen and opened on the status thread, read by the window that shows the channel.
    std::atomic<BOOL> m_bSelected{FALSE};
    std::atomic<DWORD> m_dwChannel{0};
    std::atomic<WORD> m_wMode{0};
    std::atomic<int> m_hChannel{-1};
};
