// Ink names of the model's four ink slots (cyan, yellow, magenta, black): which ink code and
// cartridge kind each slot holds, and the names shown for it in status messages, beside the
// slot and in the ink windows.
#pragma once

#include <string>

#include "engine/CPrnInkInfo.h"
#include "engine/StatusBuff.h"

// The ink codes of the four slots in slot order; 0 when `out` is null or `count` (bytes) is
// below 8.
int GetStatusInkCodes(WORD* out, BYTE count);

class CPrnInkInfoEx : public CPrnInkInfo {
public:
    CPrnInkInfoEx(LPCWSTR printerName, HINSTANCE hInst = nullptr);
    ~CPrnInkInfoEx() override;

    // 1 and the status name joined with the type text when the printer reports the slot's own
    // ink code in that position; 0 otherwise.
    int GetStatusInkName(StatusBuff status, int slot, std::u16string* out);
    // 1 and the slot name joined with the type text, by the slot alone (0 to 3).
    int GetSlotInkName(int slot, std::u16string* out);
    // 1 and the vertical type text of the slot when it holds that ink code.
    int GetInkTypeVertical(WORD inkCode, int slot, std::u16string* out);
    // 1, the plain colour name and the vertical type text of the slot when it holds that ink code.
    int GetInkNameAndType(WORD inkCode, int slot, std::u16string* name, std::u16string* type);
    // Always 1; changes nothing.
    int GetInkNameAndTypeStub(WORD inkCode, int slot, std::u16string* name, std::u16string* type);
    // The meter colour code of the slot; 0 outside 0 to 3.
    int GetInkColorCode(int slot) const;

private:
    std::u16string m_strPrinterName;
};
