/*
 * Maps the four ink slots to ink codes, cartridge kinds, name strings and meter colours. A lookup
 * finds the table row by slot, in some methods also requires the reported ink code to match, and
 * passes the row's string id and cartridge kind to the base class, which loads the texts. The
 * three name tables differ only in their string ids, one set for each place where names are shown.
 * The methods that return texts write to the caller's strings only on success.
 */
#include "engine/CPrnInkInfoEx.h"

#include <array>

namespace {

// One slot's entry: the colour name's string id, the cartridge kind whose type text belongs to it,
// and the ink code expected in that slot.
struct InkNameRow {
    int nStringId;
    int enCardridgeNum;
    WORD wInkCode;
    WORD wReserved;
    int nSlot;
};

// Closes each table. Its slot of -1 stops the search before any comparison, so asking for slot -1
// finds nothing.
constexpr InkNameRow kEndRow = {-1, CARDRIDGE_NUM, 0, 0, -1};

// Slot order cyan, yellow, magenta, black: the same mapping as the status interpretation's ink
// slot table (ink code and meter colour of row i belong to slot i).
constexpr std::array<InkNameRow, 5> kStatusInkNames = {{
    {4150, CARDRIDGE_CY, 3, 0, 0},
    {4151, CARDRIDGE_YE, 5, 0, 1},
    {4152, CARDRIDGE_MA, 4, 0, 2},
    {4153, CARDRIDGE_BK, 1, 0, 3},
    kEndRow,
}};
constexpr std::array<InkNameRow, 5> kSlotInkNames = {{
    {30665, CARDRIDGE_CY, 3, 0, 0},
    {30666, CARDRIDGE_YE, 5, 0, 1},
    {30667, CARDRIDGE_MA, 4, 0, 2},
    {30668, CARDRIDGE_BK, 1, 0, 3},
    kEndRow,
}};
constexpr std::array<InkNameRow, 5> kPlainInkNames = {{
    {31400, CARDRIDGE_CY, 3, 0, 0},
    {31401, CARDRIDGE_YE, 5, 0, 1},
    {31402, CARDRIDGE_MA, 4, 0, 2},
    {31403, CARDRIDGE_BK, 1, 0, 3},
    kEndRow,
}};

// Slot order again: these codes must stay equal to the wInkCode column of the tables above, or
// names and codes would disagree.
constexpr std::array<WORD, 4> kSlotInkCodes = {3, 5, 4, 1};
constexpr std::array<int, 4> kSlotColorCodes = {2, 4, 3, 1};

const InkNameRow* FindBySlot(const std::array<InkNameRow, 5>& table, int slot) {
    for (const InkNameRow& row : table) {
        if (row.nSlot == -1) {
            break;
        }
        if (row.nSlot == slot) {
            return &row;
        }
    }
    return nullptr;
}

// Both must fit: code 5 in slot 1 finds the yellow row, while code 5 in slot 0 finds nothing.
const InkNameRow* FindByCodeAndSlot(const std::array<InkNameRow, 5>& table, WORD inkCode, int slot) {
    const InkNameRow* row = FindBySlot(table, slot);
    return row != nullptr && row->wInkCode == inkCode ? row : nullptr;
}

} // namespace

int GetStatusInkCodes(WORD* out, BYTE count) {
    // sizeof gives bytes, four WORDs or 8, so a caller passing the element count 4 is refused.
    if (out == nullptr || count < sizeof(kSlotInkCodes)) {
        return 0;
    }
    for (std::size_t i = 0; i < kSlotInkCodes.size(); ++i) {
        out[i] = kSlotInkCodes[i];
    }
    return 1;
}

// The base class has a private member of the same name that it sets on each joined lookup; this
// one holds the printer for the object's life and is passed down with every call.
CPrnInkInfoEx::CPrnInkInfoEx(LPCWSTR printerName, HINSTANCE hInst)
    : CPrnInkInfo(hInst), m_strPrinterName(printerName != nullptr ? printerName : u"") {}

CPrnInkInfoEx::~CPrnInkInfoEx() = default;

int CPrnInkInfoEx::GetStatusInkName(StatusBuff status, int slot, std::u16string* out) {
    // The record holds ten ink codes; a slot past them has no code to compare.
    if (out == nullptr || slot < 0 || slot >= STATUSBUFF_MAX_INKS) {
        return 0;
    }
    // Slots 4 to 9 pass the range check but have no row, so they end in 0 here.
    const InkNameRow* row = FindByCodeAndSlot(kStatusInkNames, status.wInkCode[slot], slot);
    if (row == nullptr) {
        return 0;
    }
    const LPCWSTR text =
        GetCardridgeTypeNum(m_strPrinterName.c_str(), static_cast<UINT>(row->nStringId), row->enCardridgeNum);
    // The text lies in the base class's buffer, which the next joined lookup replaces, so it is
    // copied to out at once.
    if (text == nullptr) {
        return 0;
    }
    *out = text;
    return 1;
}

int CPrnInkInfoEx::GetSlotInkName(int slot, std::u16string* out) {
    // No ink code is compared, so this name is available without a status record.
    const InkNameRow* row = FindBySlot(kSlotInkNames, slot);
    if (out == nullptr || row == nullptr) {
        return 0;
    }
    const LPCWSTR text =
        GetCardridgeTypeNum(m_strPrinterName.c_str(), static_cast<UINT>(row->nStringId), row->enCardridgeNum);
    if (text == nullptr) {
        return 0;
    }
    *out = text;
    return 1;
}

int CPrnInkInfoEx::GetInkTypeVertical(WORD inkCode, int slot, std::u16string* out) {
    const InkNameRow* row = FindByCodeAndSlot(kPlainInkNames, inkCode, slot);
    WCHAR type[PRNINK_TEXT_CHARS] = {};
    if (out == nullptr || row == nullptr ||
        !GetVifInkInfoVertical(m_strPrinterName.c_str(), row->enCardridgeNum, type)) {
        return 0;
    }
    *out = type;
    return 1;
}

int CPrnInkInfoEx::GetInkNameAndType(WORD inkCode, int slot, std::u16string* name, std::u16string* type) {
    const InkNameRow* row = FindByCodeAndSlot(kPlainInkNames, inkCode, slot);
    WCHAR nameText[PRNINK_TEXT_CHARS] = {};
    WCHAR typeText[PRNINK_TEXT_CHARS] = {};
    // Both texts are first collected in local buffers, so name and type are either both set or
    // both left alone.
    if (name == nullptr || type == nullptr || row == nullptr ||
        !GetCardridgeTypeName(static_cast<UINT>(row->nStringId), nameText) ||
        !GetVifInkInfoVertical(m_strPrinterName.c_str(), row->enCardridgeNum, typeText)) {
        return 0;
    }
    *name = nameText;
    *type = typeText;
    return 1;
}

int CPrnInkInfoEx::GetInkNameAndTypeStub(WORD /*inkCode*/, int /*slot*/, std::u16string* /*name*/,
                                         std::u16string* /*type*/) {
    return 1;
}

// Slots 0 to 3 give 2, 4, 3, 1; these are meter colours, not the ink codes.
int CPrnInkInfoEx::GetInkColorCode(int slot) const {
    return slot >= 0 && slot < static_cast<int>(kSlotColorCodes.size())
               ? kSlotColorCodes[static_cast<std::size_t>(slot)]
               : 0;
}
