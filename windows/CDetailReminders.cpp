// The status window's ink reminders: the ink-order popup of a status whose lowest ink passed a
// threshold, and the ink monitor of each ink that is out or low.
#include "windows/CDetail.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "engine/CDetailTwStatus.h"
#include "engine/CPrinterStatus.h"
#include "engine/CTwCmdChnl.h"
#include "engine/NotifySettings.h"
#include "foundation/CBaseInfo.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CSoundPlayer.h"
#include "foundation/CTraceLog.h"
#include "foundation/DialogFunctions.h"
#include "foundation/IcJpKey.h"
#include "foundation/MapPrinterTable.h"
#include "foundation/MessageBoxes.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "win/file.h"
#include "win/format.h"
#include "win/registry.h"
#include "win/resource.h"
#include "win/spooler.h"
#include "win/window.h"
#include "windows/CInkMonitor.h"
#include "windows/CInkOrder.h"
#include "windows/ChipReply.h"

namespace {

// The ink-order values of the first inks: the level last seen of each.
constexpr int kOrderInks = 4;
constexpr LPCWSTR kInkOrderLast[kOrderInks] = {u"InkOrderLast_1", u"InkOrderLast_2", u"InkOrderLast_3",
                                               u"InkOrderLast_4"};

// The colour text an ink slot's key keeps for the ink code in the slot.
struct InkColorText {
    WORD wInkCode;
    LPCWSTR text;
};
constexpr InkColorText kInkColorTexts[] = {{5, u"Y"},  {1, u"BK"}, {6, u"LC"},
                                           {7, u"LM"}, {4, u"M"},  {3, u"C"}};

LPCWSTR FindInkColorText(WORD inkCode) {
    for (const InkColorText& row : kInkColorTexts) {
        if (row.wInkCode == inkCode) {
            return row.text;
        }
    }
    return nullptr;
}

// The highest level byte that is a level; above it lie the cartridge marks.
constexpr BYTE kLastInkRemain = 252;
constexpr BYTE kInkOutError = 5;
constexpr BYTE kInkLowWarning = 0x10;
// The sub-key's "Color" text is read up to this many characters.
constexpr DWORD kColorChars = 260;

} // namespace

CInkOrder& CDetail::InkOrder() {
    if (!m_pInkOrder || !m_pInkOrder->Refresh()) {
        m_pInkOrder = std::make_unique<CInkOrder>();
    }
    return *m_pInkOrder;
}

void CDetail::PopupInkOrder() {
    CTraceLog trace(u"CDetail::PopupInkOrder");
    CInkOrder& order = InkOrder();
    if (order.IsPopupEnabled() != TRUE) {
        trace.Print(u"EnablePopup is 0\n");
        return;
    }
    StatusBuff buff{};
    // A reply without inks has no lowest level: its zero would read as an empty ink.
    if (m_pPrinterStatus == nullptr || m_pPrinterStatus->GetStatusBuff(&buff) != 1 || buff.bInkCount == 0) {
        trace.Print(u"no inks in the status\n");
        return;
    }
    const int inks = std::min<int>(buff.bInkCount, STATUSBUFF_MAX_INKS);
    LPCWSTR key = m_strPrinterKey.c_str();
    const int firstInks = std::min(inks, kOrderInks);
    BOOL replaced = FALSE;
    for (int i = 0; i < firstInks && !replaced; ++i) {
        replaced = buff.bInkLevel[i] > order.ReadLevelValue(key, kInkOrderLast[i]) ? TRUE : FALSE;
    }
    DWORD lowest = buff.bInkLevel[0];
    for (int i = 1; i < inks; ++i) {
        lowest = std::min<DWORD>(lowest, buff.bInkLevel[i]);
    }
    if (replaced) {
        trace.Print(u"an ink was replaced : lowest level %d\n", lowest);
        order.SetOrderLevels(key, lowest);
    }
    const DWORD stored = order.GetMinOrderLevel(key);
    DWORD border = CInkOrder::kNoBorder;
    if (lowest == 0) {
        border = 0;
    } else if (lowest < stored) {
        // No threshold above the level: nothing to remind of.
        border = order.GetBorder(lowest);
    }
    trace.Print(u"lowest level : %d, stored level : %d, border : %d\n", lowest, static_cast<int>(stored),
                static_cast<int>(border));
    if (border != CInkOrder::kNoBorder) {
        if (order.GetDisableState(key) == 1) {
            trace.Print(u"reminders switched off\n");
        } else if (order.CheckPopupState(key) == TRUE) {
            trace.Print(u"the order popup is open\n");
        } else {
            order.CallInkOrder(buff, border);
        }
    }
    // Written when they changed only: this runs for every status. A missing value reads as 100.
    for (int i = 0; i < firstInks; ++i) {
        if (order.ReadLevelValue(key, kInkOrderLast[i]) != buff.bInkLevel[i]) {
            order.WriteLevelValue(key, kInkOrderLast[i], buff.bInkLevel[i]);
        }
    }
}

void CDetail::PopupInkMonitor() {
    CTraceLog trace(u"CDetail::PopupInkMonitor");
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    if (info.m_strDriverName.empty()) {
        return;
    }
    if (info.m_strCurrentUserKey.empty()) {
        // Without the printer's own key the path would name a key at the root of the hive.
        trace.Print(u"Open error : HKCU IC_JP\n");
        return;
    }
    const std::u16string icjpPath = info.m_strCurrentUserKey + u"\\IC_JP";
    CRegistryKey icjp(HKEY_CURRENT_USER, icjpPath.c_str(), FALSE, KEY_READ);
    if (!icjp.IsOpen()) {
        if (!MakeUserIcJpKey(info.m_strDriverName.c_str(), icjpPath, FALSE, trace)) {
            return;
        }
        icjp.Open(HKEY_CURRENT_USER, icjpPath.c_str(), KEY_READ);
    } else {
        trace.Print(u"HKCU IC_JP already exist\n");
    }
    const DWORD disable = icjp.QueryDword(u"Disable", 0);
    if (disable == 1) {
        trace.Print(u"InkMonitorPopup Disable    = %d\n", disable);
        return;
    }
    StatusBuff buff{};
    if (m_pPrinterStatus == nullptr || m_pPrinterStatus->GetStatusBuff(&buff) != 1) {
        trace.Print(u"Don't Get Status\n");
        return;
    }
    // The status has room for ten inks, whatever the profile claims.
    const int slots = std::clamp(g_MonitorContext.m_nInkColorNum, 0, STATUSBUFF_MAX_INKS);
    for (int slot = 0; slot < slots; ++slot) {
        const LPCWSTR color = FindInkColorText(buff.wInkCode[slot]);
        if (color == nullptr) {
            trace.Print(u"ink code %d of slot %d unknown\n", buff.wInkCode[slot], slot);
            return;
        }
        const std::u16string inkPath = ikw::Format(u"%s\\PopupInk%.2d", icjpPath.c_str(), slot);
        CRegistryKey ink(HKEY_CURRENT_USER, inkPath.c_str(), TRUE, KEY_ALL_ACCESS);
        if (!ink.IsOpen()) {
            trace.Print(u"Open error : %s\n", inkPath.c_str());
            return;
        }
        // Another cartridge kind in the slot starts its state afresh.
        if (ink.QueryString(u"Color", u"", kColorChars * sizeof(char16_t)) != color) {
            ink.SetDword(u"Popup", 0);
            ink.SetDword(u"InkRemain", 100);
            ink.SetDword(u"IsPopup", 0);
            ink.SetString(u"Color", color);
        }
        const BYTE level = buff.bInkLevel[slot];
        if (level <= kLastInkRemain) {
            // More ink than last seen: refilled, so its popups may come again. The level is
            // written when it changed only: this runs for every job update.
            const DWORD remain = ink.QueryDwordNoDefault(u"InkRemain");
            if ((remain == 0xFFFFFFFF ? 0 : remain) < level) {
                ink.SetDword(u"Popup", 0);
            }
            if (remain != level) {
                ink.SetDword(u"InkRemain", level);
            }
        }
    }
    trace.Print(u"InkStatus Write Registry Complete\n");

    const std::u16string& driver = info.m_strDriverName;
    if (buff.bError == kInkOutError) {
        for (int slot = 0; slot < slots; ++slot) {
            if (buff.bInkLevel[slot] == 0) {
                CInkMonitor().InkMonitorExec(m_strPrinterName.c_str(), driver.c_str(), m_strPortName.c_str(),
                                             m_strModelID.c_str(), u"E", slot);
            }
        }
    }
    const int warnings = std::min<int>(buff.bWarningCount, STATUSBUFF_MAX_WARNINGS);
    for (int i = 0; i < warnings; ++i) {
        for (int slot = 0; slot < slots; ++slot) {
            if (buff.bWarning[i] == kInkLowWarning + slot) {
                CInkMonitor().InkMonitorExec(m_strPrinterName.c_str(), driver.c_str(), m_strPortName.c_str(),
                                             m_strModelID.c_str(), u"L", slot);
            }
        }
    }
}
