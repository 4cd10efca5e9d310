// What the ink order dialog shows, built from the record of the outside ordering program: the
// remaining ink and the ink codes decoded, the driver's thresholds and custom texts, the four
// cartridge rows with their names and numbers, and the main message of the order type.
#pragma once

#include <string>

#include "win/types.h"
#include "windows/InkOrderExpInfo.h"

struct InkCartridgeRow {
    std::u16string name;
    std::u16string number;
    int kind{0};
};

class CInkOrderInfo {
public:
    static constexpr int kRows = 4;
    // Amounts that are no percentage.
    static constexpr int kAmountNA = 255;
    static constexpr int kAmountRemoved = 254;
    static constexpr int kAmountCI = 253;

    CInkOrderInfo() = default;
    virtual ~CInkOrderInfo() = default;

    // FALSE when either is NULL; otherwise copies the record and decodes it.
    BOOL ReBuildOrderInfo(HMODULE module, const InkOrderExpInfo* info);

    std::u16string GetPrinterName() const { return PrinterName; }
    std::u16string GetDriverName() const { return DriverName; }
    std::u16string GetModelID() const { return ModelID; }
    std::u16string GetBtnWhereToBuy() const { return BtnWhereToBuy; }
    std::u16string GetBtnRemindMeLater() const { return BtnRemindMeLater; }
    std::u16string GetBtnCancel() const { return BtnCancel; }

    // The threshold of an automatic order type; 100 for any other type.
    DWORD GetBorderLine(int orderType) const;
    BOOL GetIoEnablePopup() const;
    void SetIoEnablePopup(DWORD value) const;
    void SetInkOrderDisable() const;
    // The next threshold down for all four inks of an automatic reminder that is not the last;
    // FALSE for the other types.
    BOOL ResetOrderLevels();

    // The row's kind; -1 outside the four rows.
    int GetCartridgeKind(int row) const;
    // The n-th row whose kind is of the class (1: kinds 1, 8 and 12; 2: all others); -1 when none.
    int FindCartridgeByKind(int kindClass, int n) const;
    // Class 0: the index-th amount; else the amount of the row found by kind. -1 when there is
    // none, and for an amount the remaining-ink text did not carry.
    int GetInkQuantity(int index, int kindClass = 0) const;
    // The name (which 1) or number (which 2) of the row chosen as for the amount.
    BOOL GetCartridgeText(int kindClass, int index, std::u16string* out, int which) const;
    void SetInkCodes(const BYTE* bytes, int size);
    // The main message for the order type: FALSE with an empty text for a message style other
    // than 1 or 3 or an order type outside 3 to 7. `numberFlags[i]` 1: row i's number label
    // exists, so its number goes into the cartridge list as well.
    BOOL GetMainMessage(HMODULE module, const int numberFlags[kRows], std::u16string* out) const;

    void ReadBorderLine();
    void ReadCustomTexts();
    void SetInkCode(const std::u16string& text);
    void BuildCartridgeRows(HMODULE module);
    BOOL GetCartridgeNumber(HMODULE module, int row);
    void ParseInkRemain(const std::u16string& text);
    void ParseNotifyCode(const std::u16string& text);
    static BOOL ParseHexByte(const char16_t* two, BYTE* out);

    std::u16string PrinterName;
    std::u16string DriverName;
    std::u16string ModelID;
    std::u16string PortName;
    int OderFlag{0};
    std::u16string InkRemain;
    std::u16string InkTankType;
    std::u16string OrderURL;
    std::u16string NotifyCode;
    DWORD BorderLine[4]{20, 10, 5, 0};
    std::u16string BtnWhereToBuy;
    std::u16string BtnRemindMeLater;
    std::u16string BtnCancel;
    std::u16string MsgMenu;
    std::u16string Msg20;
    std::u16string Msg10;
    std::u16string Msg05;
    std::u16string Msg00;
    BOOL m_bInkRemain{FALSE};
    InkCartridgeRow m_Rows[kRows];
    WORD m_wInkCode[kRows]{};
    int iInkQnt[kRows]{};
    int m_nInkQntCount{0};
    int m_iShutOffDefOn{2};

private:
    // The per-user key of PrinterName; empty when there is none.
    std::u16string PrinterKey() const;
};
