// Cartridge names: a colour name from a resource module followed by the cartridge type text
// that the printer driver's data file declares in its section "InkInfo".
#pragma once

#include <string>

#include "win/types.h"

// Cartridge kinds, each with its key in "InkInfo".
enum enCardridgeNum : int {
    CARDRIDGE_BK = 0,
    CARDRIDGE_CL = 1,
    CARDRIDGE_CY = 2,
    CARDRIDGE_MA = 3,
    CARDRIDGE_YE = 4,
    CARDRIDGE_LC = 5,
    CARDRIDGE_LM = 6,
    CARDRIDGE_DY = 7,
    CARDRIDGE_PK = 8,
    CARDRIDGE_LK = 9,
    CARDRIDGE_MK = 10,
    CARDRIDGE_RD = 11,
    CARDRIDGE_BL = 12,
    CARDRIDGE_LLK = 13,
    CARDRIDGE_CB = 14,
    CARDRIDGE_OR = 15,
    CARDRIDGE_NUM = 16, // no key
};

// Type texts and colour names hold at most 127 characters; a joined text at most 258.
inline constexpr int PRNINK_TEXT_CHARS = 128;
inline constexpr int PRNINK_JOINED_CHARS = 259;

class CPrnInkInfo {
public:
    // Colour names are loaded from `hInst`; null: from the monitoring context's language
    // resource library at the time of each load.
    explicit CPrnInkInfo(HINSTANCE hInst = nullptr);
    virtual ~CPrnInkInfo();
    CPrnInkInfo(const CPrnInkInfo&) = delete;
    CPrnInkInfo& operator=(const CPrnInkInfo&) = delete;

    // The non-empty value of the kind's key in "InkInfo" of `dataFile`.
    BOOL GetVifInkKey(LPCWSTR dataFile, int cardridgeNum, WCHAR out[PRNINK_TEXT_CHARS]);
    // The string `stringId` of the colour name module.
    BOOL GetCardridgeTypeName(UINT stringId, WCHAR out[PRNINK_TEXT_CHARS]);
    // The colour name directly followed by the type text, in the object's buffer; the next call
    // replaces the buffer (the text returned before is gone). Null on any failure.
    LPCWSTR GetCardridgeTypeNum(LPCWSTR printerName, UINT stringId, int cardridgeNum);
    // The type text alone.
    BOOL GetCardridgeType(LPCWSTR printerName, int cardridgeNum, WCHAR out[PRNINK_TEXT_CHARS]);
    // The type text with every '/' replaced by "\r\n"; FALSE when that does not fit.
    BOOL GetVifInkInfoVertical(LPCWSTR printerName, int cardridgeNum, WCHAR out[PRNINK_TEXT_CHARS]);
    // The same on a text of the caller: FALSE (and an empty text) when the lines do not fit.
    static BOOL MakeVertical(WCHAR text[PRNINK_TEXT_CHARS]);

protected:
    // The data file of the printer's driver; asked of the spooler once, then kept for the
    // object's life (each object serves one printer).
    BOOL GetDataFile(LPCWSTR printerName);
    HINSTANCE GetNameModule() const;

private:
    HINSTANCE m_hInst{nullptr};
    WCHAR* m_pszJoined{nullptr};
    std::u16string m_strPrinterName;
    std::u16string m_strDataFile;
};
