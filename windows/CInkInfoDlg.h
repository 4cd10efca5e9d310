// The cartridge information dialog: for each of the four slots the maker, ink type, cartridge
// code and production date that the cartridge's chip reports. One "ii" request per cartridge
// goes over a command channel, each sent when the previous reply has arrived, so the columns
// fill from left to right; the chip's two codes are matched against the model's profile.
#pragma once

#include <string>

#include "foundation/CModalDialogBase.h"
#include "foundation/CWindowBase.h"
#include "windows/CartridgeRecord.h"
#include "windows/InkChipInfo.h"

class CTwCmdChnl;

// The profile's cartridge texts: pairs of hexadecimal digits, one pair per character code, the
// pair 40 standing for the text of string 30696. FALSE for no text or output, an output size of
// 0, an odd last digit, a pair that is not hexadecimal, or a result that does not fit (with its
// terminator) in outSize characters.
BOOL DecodeHexPairs(LPCWSTR text, int length, LPWSTR out, int outSize);

class CInkInfoDlg : public CModalDialogBase {
public:
    static constexpr UINT kTemplateId = 106;
    static constexpr int kCartridges = 4;
    static constexpr int kOkButton = 2;
    static constexpr int kFirstIconId = 420;
    // The command worker's interval while the dialog asks.
    static constexpr DWORD kCommandInterval = 500;

    // The fields of one column, each row's control id.
    struct ColumnIds {
        int maker;
        int inkType;
        int code;
        int date;
    };
    static constexpr ColumnIds kColumnIds[kCartridges] = {
        {30619, 30618, 30616, 30615},
        {30624, 30623, 30621, 30620},
        {30629, 30628, 30626, 30625},
        {30634, 30633, 30631, 30630},
    };

    // Request states.
    static constexpr int kIdle = 0;
    static constexpr int kRequested = 1;
    static constexpr int kTaken = 2;

    explicit CInkInfoDlg(HWND parent);
    ~CInkInfoDlg() override;

    using CModalDialogBase::DoModal;
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AttachControls(HWND hwnd) override;
    // DoModal with the status reply's logo flags deciding each column's maker line.
    virtual int DoModalWithLogo(LPCWSTR profile, LPCWSTR printer, const WORD* inkCodes, int logoFlags);
    // The dialog's result, 2 once closed. The ink codes (four, or null) give the columns' icons
    // and must live while the dialog runs.
    virtual int DoModal(LPCWSTR profile, LPCWSTR printer, const WORD* inkCodes);

    // Sets the four columns' colour icons once per opening: TRUE when set now.
    BOOL SetInkIcon(const WORD* inkCodes);
    void StopChannel();

    // 1 parsed, -1 not: a reply that is no "II:" chip reply, or a record index outside the four.
    static int AnalyzeInfomationData(const char* reply, int length, InkChipInfo records[], int index);
    // The profile's [VORN] entry of the key: FALSE when it is missing, empty or not readable.
    static BOOL GetInfoFileVORNData(LPCWSTR profile, LPCWSTR key, CartridgeRecord* out);
    static BOOL HexToByte(const char* two, unsigned char* out);
    // Zeroes size bytes of out (at most the four words) and sets out[i] to 1 for each slot whose
    // chip logo is not the maker's, among the slots of the ink mask.
    static void CheckLOGOflagErr(int logoFlags, unsigned inkMask, int* out, int size);
    // The colour icon of an ink code, 0 for none.
    static int InkIconId(WORD inkCode);

    std::u16string m_strProfile;
    std::u16string m_strPrinter;
    CTwCmdChnl* m_pCmdChnl{nullptr};
    int m_bOpen{0};
    int m_nRequestState{kIdle};
    int m_nIndex{0};
    InkChipInfo m_ChipInfo[kCartridges];
    int m_bIconSet{0};
    const WORD* m_pInkCodes{nullptr};
    CWindowBase m_Date[kCartridges];
    CWindowBase m_Code[kCartridges];
    CWindowBase m_InkType[kCartridges];
    CWindowBase m_Maker[kCartridges];
    int m_nLogoFlags{-1};

protected:
    virtual BOOL OnInitDialog();
    // Starts the worker on the opened channel and asks for cartridge 0.
    BOOL StartRequests();
    void OnTwSendRev(WPARAM wParam, LPARAM lParam);
    // -1: every field unknown; 0: the current column unknown; 1: the current column from its chip.
    void FillColumn(int result);
    void FillChipColumn(int column);
    void Close();
};
