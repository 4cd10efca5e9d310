// The system's vocabulary of printer states: how a parsed reply is classified into a status
// number, what each number shows and offers, and the per-ink condition bits. Constant data.
#pragma once

#include <string>

#include "engine/StatusBuff.h"
#include "win/types.h"

// String ids of the status buttons.
constexpr int STATUS_BUTTON_OK = 1600;
constexpr int STATUS_BUTTON_STOP = 1601;
constexpr int STATUS_BUTTON_EJECT = 1605;
constexpr int STATUS_BUTTON_CANCEL = 1606;
constexpr int STATUS_BUTTON_CONTINUE = 1608;
constexpr int STATUS_BUTTON_STOP2 = 1612;
constexpr int STATUS_BUTTON_CANCEL_JOBS = 1614; // only the offline status offers it

// Status numbers the system makes without a reply.
constexpr int STATUS_NO_SEARCHING = 1000;
constexpr int STATUS_NO_OTHER_DEVICE = 16;
constexpr int STATUS_NO_COMM_ERROR = 21;
constexpr int STATUS_NO_COMM_ERROR2 = 22;
constexpr int STATUS_NO_OFFLINE = 59;
constexpr int STATUS_NO_ANY = -1; // the row of any other status of a channel kind

// The stored troubleshooting parameter of rows that no driver utility serves (-1 as 16 bits).
constexpr int TS_PARAM_NONE = 0xFFFF;

// One row of the status information table.
struct StatusInfoRow {
    int ChannelType;    // kind of the status channel, 0 for statuses made without a channel
    int StatusNo;       // -1: any other status of this kind
    int SimpleStatusNo; // coarse number for outside callers
    int NotifyNo;       // notification class (12, 11, 9, 501; other values name none)
    int MainMsgId;
    int SubMsgId;
    int DispType;
    int TsParam; // read as a signed 16-bit value
    int TsSection;
    int Reserved;
    int SoundResId; // 0 = silent
    int Button1Id;
    int Button2Id; // 0 = none
};

// One row of the display type table.
struct DispTypeRow {
    int DispType;
    int PictureId;
    int Reserved; // 1 in every row
    int AnimationId;
    int OverlayIconId; // 0 = none
    int AnimationFlag; // 1 = animate
};

// Kinds of troubleshooting action.
constexpr DWORD TROUBLESHOOT_TYPE_NONE = 0;
constexpr DWORD TROUBLESHOOT_TYPE_FILE = 1;
constexpr DWORD TROUBLESHOOT_TYPE_WIZARD = 2;
constexpr DWORD TROUBLESHOOT_TYPE_UTILITY = 3;
constexpr DWORD TROUBLESHOOT_TYPE_WINDOW = 4;
constexpr DWORD TROUBLESHOOT_TYPE_SETUP = 5;
constexpr DWORD TROUBLESHOOT_TYPE_PAPERJAM = 6;

// The troubleshooting action of a status.
struct TsInfo {
    DWORD dwType{TROUBLESHOOT_TYPE_NONE};
    std::u16string strFile;
    HRSRC hResource{nullptr}; // the wizard's step table
    DWORD dwParam{0};         // a 16-bit value
};

// What the interpretation hands to the status object.
struct StatusClassInfo {
    const StatusBuff* pStatusBuff{nullptr}; // null when the status came without one
    const StatusInfoRow* pStatusInfo{nullptr};
    const DispTypeRow* pDispType{nullptr};
    TsInfo tsInfo;
    BOOL bReset{FALSE};
};

// One row of the status code table. In the status, error and warning columns -2 matches any
// value; in the error column -1 matches 0xFF (no error given); in the warning column -1
// matches a reply without warnings.
struct StatusCodeRow {
    SHORT sStatus;
    SHORT sError;
    SHORT sWarning;
    DWORD dwConditionMask; // 0 = no condition; else one shared bit with the level bits
    WORD wStatusNo;
};

constexpr SHORT STATUS_CODE_ANY = -2;
constexpr SHORT STATUS_CODE_NONE = -1;

inline constexpr StatusCodeRow g_StatusCodeTable[] = {
    {0, -1, -1, 0, 21},        {0, 0, -2, 0, 14},          {0, 1, -2, 0, 18},
    {0, 4, -2, 0, 6},          {0, 5, -2, 0x44444444, 25}, {0, 5, -2, 0x22222222, 60},
    {0, 5, -2, 0x11111111, 2}, {0, 5, -2, 0x88888888, 61}, {0, 6, -2, 0, 5},
    {0, 16, -2, 0, 31},        {0, 18, -2, 0, 30},         {0, -2, -2, 0, 9},
    {8, -2, -2, 0, 19},        {10, -2, -2, 0, 58},        {-2, -2, 0x10, 0, 20},
    {-2, -2, 0x11, 0, 20},     {-2, -2, 0x12, 0, 20},      {-2, -2, 0x13, 0, 20},
    {-2, -2, 0x14, 0, 20},     {-2, -2, 0x15, 0, 20},      {-2, -2, 0x16, 0, 20},
    {-2, -2, 0x20, 0, 32},     {1, -2, -2, 0, 17},         {2, -2, -2, 0, 11},
    {3, -2, -2, 0, 11},        {4, -2, -2, 0, 1},          {7, -2, -2, 0, 10},
    {-2, -2, -2, 0, 21},
};

// The last row {0, -1} also ends the table.
inline constexpr StatusInfoRow g_StatusInfoTable[] = {
    {1, 14, 12, 12, 3506, 3006, 7, 0xFFFF, 0, 0, 16010, 1601, 0},
    {1, 18, 999, 12, 3507, 3007, 1, 0xFFFF, 0, 0, 0, 1612, 0},
    {1, 6, 5, 12, 3510, 3010, 4, 0xFFFF, 2, 0, 16003, 1605, 0},
    {1, 2, 10, 12, 3524, 3024, 2, 0, 1, 0, 16008, 1612, 0},
    {1, 25, 10, 12, 3533, 3029, 2, 0, 1, 0, 16008, 1612, 0},
    {1, 60, 10, 12, 3536, 3032, 2, 0, 1, 0, 16008, 1612, 0},
    {1, 61, 10, 12, 3597, 3103, 2, 0, 1, 0, 16008, 1612, 0},
    {1, 5, 3, 12, 3512, 3012, 3, 0xFFFF, 0, 0, 16001, 1606, 1608},
    {1, 31, 12, 12, 3532, 3028, 7, 0xFFFF, 0, 0, 16010, 1601, 0},
    {1, 30, 12, 12, 3531, 3027, 9, 0xFFFF, 0, 0, 16010, 1612, 0},
    {1, 9, 12, 12, 3514, 3014, 7, 0xFFFF, 0, 0, 16010, 1601, 0},
    {1, 17, 999, 12, 3501, 3001, 1, 0xFFFF, 0, 0, 0, 1601, 0},
    {1, 11, 999, 999, 3502, 3002, 1, 0xFFFF, 0, 0, 0, 1600, 0},
    {1, 1, 1, 1, 3504, 3004, 1, 0xFFFF, 0, 0, 0, 1600, 0},
    {1, 10, 1, 1, 3523, 3023, 1, 0xFFFF, 0, 0, 0, 1601, 0},
    {1, 19, 12, 12, 3526, 3026, 2, 0, 1, 0, 16010, 1601, 0},
    {1, 58, 1, 1, 3554, 3050, 1, 0xFFFF, 0, 0, 0, 1601, 0},
    {1, 20, 9, 9, 3555, 3051, 5, 1, 1, 0, 16007, 1601, 0},
    {1, 32, 13, 501, 3541, 3036, 8, 0xFFFF, 0, 0, 16011, 1601, 0},
    {1, 16, 12, 12, 3525, 3025, 7, 0xFFFF, 0, 0, 16010, 1601, 0},
    {1, 21, 11, 11, 3528, 2002, 6, 0xFFFF, 0, 0, 16009, 1601, 0},
    {1, 22, 14, 14, 3528, 2002, 6, 0xFFFF, 0, 0, 16009, 1601, 0},
    {1, 59, 12, 12, 3582, 3079, 7, 0xFFFF, 0, 0, 16010, 1600, 1614},
    {1, -1, 12, 12, 3529, 2101, 7, 0xFFFF, 0, 0, 16010, 1601, 0},
    {2, 22, 11, 11, 3528, 2002, 6, 0xFFFF, 0, 0, 16009, 1601, 0},
    {2, -1, 11, 11, 3530, 2102, 6, 0xFFFF, 0, 0, 16009, 1601, 0},
    {0, 1000, 1, 1, 3527, 2001, 1, 0xFFFF, 0, 0, 0, 1600, 0},
    {0, -1, 11, 11, 3528, 2002, 6, 0xFFFF, 0, 0, 16009, 1600, 0},
};

// Ten rows and an end row of type 0.
inline constexpr DispTypeRow g_DispTypeTable[] = {
    {1, 511, 1, 759, 0, 0}, {2, 512, 1, 761, 0, 1},    {3, 512, 1, 760, 770, 1}, {4, 512, 1, 752, 0, 1},
    {5, 510, 1, 761, 0, 1}, {6, 512, 1, 750, 0, 1},    {7, 512, 1, 758, 0, 1},   {8, 510, 1, 758, 0, 1},
    {9, 512, 1, 760, 0, 1}, {10, 512, 1, 760, 777, 1}, {0, 0, 0, 0, 0, 0},
};

// Warning codes and the bit each sets in dwWarningCondition: 0x10 + i the first ink-low
// warning of slot i, 0x30 + i the second. Ends with {0, 0}.
struct WarningBitRow {
    BYTE bWarning;
    DWORD dwBit;
};
inline constexpr WarningBitRow g_WarningBitTable[] = {
    {0x10, 0x00000001},
    {0x11, 0x00000010},
    {0x12, 0x00000100},
    {0x13, 0x00001000},
    {0x14, 0x00010000},
    {0x15, 0x00100000},
    {0x16, 0x01000000},
    {0x17, 0x10000000},
    {0x30, 0x00000002},
    {0x31, 0x00000020},
    {0x32, 0x00000200},
    {0x33, 0x00002000},
    {0x34, 0x00020000},
    {0x35, 0x00200000},
    {0x36, 0x02000000},
    {0x37, 0x20000000},
    {0, 0},
};

// The ink slots the condition words describe: one nibble each, so eight.
constexpr int CONDITION_INK_SLOTS = 8;

// One table per ink level that sets a condition bit, each of eight words (slot 0 to 7) and a 0
// end word: empty, to be replaced, missing, other kind.
struct ConditionBitTable {
    BYTE bLevel;
    DWORD dwBits[CONDITION_INK_SLOTS + 1];
};
inline constexpr ConditionBitTable g_ConditionBitTables[] = {
    {0x00,
     {0x00000001, 0x00000010, 0x00000100, 0x00001000, 0x00010000, 0x00100000, 0x01000000, 0x10000000, 0}},
    {INK_LEVEL_REPLACE,
     {0x00000002, 0x00000020, 0x00000200, 0x00002000, 0x00020000, 0x00200000, 0x02000000, 0x20000000, 0}},
    {INK_LEVEL_UNKNOWN,
     {0x00000004, 0x00000040, 0x00000400, 0x00004000, 0x00040000, 0x00400000, 0x04000000, 0x40000000, 0}},
    {INK_LEVEL_OTHER_KIND,
     {0x00000008, 0x00000080, 0x00000800, 0x00008000, 0x00080000, 0x00800000, 0x08000000, 0x80000000, 0}},
};

// The four ink slots: the colour code the reply gives, the ink code and the ink meter's colour
// code. Ends with slot -1 and ink code 0xFF.
struct InkSlotRow {
    DWORD dwSlot;
    DWORD dwReplyColor;
    WORD wInkCode;
    WORD wReserved;
    DWORD dwMeterColor;
};
inline constexpr InkSlotRow g_InkSlotTable[] = {
    {0, 1, 3, 0, 2}, {1, 3, 5, 0, 4}, {2, 2, 4, 0, 3}, {3, 0, 1, 0, 1}, {0xFFFFFFFF, 0, 0xFF, 0, 0},
};

// The notification items: their name's string id and their class. Ends with {0, 0}; string
// 1000 holds their count.
struct NotifyItemRow {
    int nStringId; // -1: a notification that is always on
    int nNotifyNo;
};
inline constexpr NotifyItemRow g_NotifyItemTable[] = {
    {1001, 12}, {1002, 11}, {1003, 9}, {1004, 501}, {0, 0},
};

// The n-th notification item: its class, and its name's string id in *stringId (0 and 0 past
// the end). Always-on items are passed over.
int GetNotifyItem(int n, int* stringId);
// The class of the n-th always-on item; 0 past the end.
int GetFixedNotifyNo(int n);
// The ink meter's colour code of a reply's ink code; 0 for codes of no slot.
int InkCodeToColorCode(int inkCode);
