// The launch options that travel between the programs: in an option file (a temporary UTF-16
// file, one switch per line, named after "/FU" on the started program's command line) or on a
// command line itself. A switch is "/", its name, optionally a decimal length, then optionally
// a quoted value; with a length the value is exactly that many characters (and may hold quotes).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "foundation/CCmdLineBase.h"
#include "win/types.h"

class CCmdLineInfo;

// How a switch is written into an option file.
enum class CmdSwitchKind {
    Text,       // a quoted value, when it is not empty
    Flag,       // the bare switch, when the flag is non-zero
    FlagIfOne,  // the bare switch, only when the flag equals 1
    Window,     // the handle as quoted decimal text, when it is non-zero
    NotWritten, // carried on command lines only
};

struct CmdSwitch {
    LPCWSTR pszName;
    CmdSwitchKind kind;
    std::u16string CCmdLineInfo::*pText;
    int CCmdLineInfo::*pFlag;
};

class CCmdLineInfo : public CCmdLineBase {
public:
    CCmdLineInfo();
    // The reader: every member as the default constructor leaves it, then the text parsed.
    explicit CCmdLineInfo(LPCWSTR commandText);
    ~CCmdLineInfo() override;

    // Parses the text (and the option files it names, each in turn) into the members: 1, or 0
    // when a named option file cannot be read. An option file that no "/EF" keeps is deleted
    // once read.
    int ParseCommandLine();
    // The index-th switch of the text (from 0): its name and its value; the value's length, or
    // -1 when there is no such switch (or it does not fit the buffers).
    int GetParam(int index, LPWSTR name, int nameSize, LPWSTR value, int valueSize) const;
    // The decimal length written after a switch name, read from `scan` on up to the quote,
    // "/", LF or end; `scan` moves to the character before that stop. Saturates at INT_MAX.
    static int GetParamLength(LPCWSTR text, int& scan);
    // Stores one switch by its name (case ignored); unknown names are ignored.
    void ParseParam(LPCWSTR name, LPCWSTR value);
    // 1 when driver and port are known (read from the printer when missing).
    int FillPrinterInfo();
    // 1 when the model is known (read from the driver key when missing).
    int FillModelID();

    // Every string empty, every flag 0.
    void Reset();
    // A new empty file whose name begins with "IK_" in the user's temporary folder (".\" when
    // the folder cannot be had); the folder and the bare name are kept apart.
    BOOL CreateTempName();
    // Writes the set to the temporary folder + bare name: one line per set switch in table order.
    BOOL WriteOptionFile();
    // A new name, then printer, port and model set and the set written (other members, such as
    // the remove flag, as the caller left them); the file is deleted again when writing fails.
    BOOL CreateOptionFile(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId);
    // Deletes the file when it exists under the name as given, else in the temporary folder.
    BOOL DeleteOptionFile(LPCWSTR fileName);

    // The temporary folder (ending in "\") followed by the bare name.
    std::u16string GetOptionFilePath() const { return m_szTempPath + m_szTempName; }

    // Every switch, in the order the writer puts them into a file.
    static const std::array<CmdSwitch, 31>& Switches();
    // The option-file line of a text switch: the length form when the value holds a quote,
    // which the form without a length would end early.
    static std::u16string FormatTextSwitch(LPCWSTR name, const std::u16string& value);

    // How deep option files may name further option files.
    static constexpr int kMaxOptionFileDepth = 4;

    std::u16string m_szTempPath;
    int m_fRemove{0};               // R
    int m_fS{0};                    // S
    int m_fE{0};                    // E
    int m_fC{0};                    // C
    int m_fU{0};                    // U
    std::u16string m_szPrinterName; // P
    std::u16string m_szDriverName;  // D
    std::u16string m_szPortName;    // O
    std::u16string m_szModelID;     // M
    std::u16string m_szOptionFile;  // FU
    std::u16string m_szTempName;    // the bare name made by CreateTempName
    std::u16string m_szJob;         // J
    std::u16string m_szNVM;         // NVM
    int m_fIconInstall{0};          // I
    int m_IconFrom{0};              // EF: 0 none, 1 "HKCU", 2 "HKLM"
    int m_fSPL{0};                  // SPL
    HWND m_hWndOwner{nullptr};      // HWND
    int m_nDP{0};                   // DP
    int m_nA{0};                    // A
    std::u16string m_szT;           // T
    std::u16string m_szL;           // L
    std::u16string m_szN;           // N
    std::u16string m_szIC;          // IC
    std::u16string m_szCN;          // CN
    int m_nASMRT{0};                // ASMRT
    std::u16string m_szTC;          // TC
    int m_nPPOP{0};                 // PPOP
    std::u16string m_szX;           // X
    std::u16string m_szPS;          // PS
    int m_nBSR{0};                  // BSR
    std::u16string m_szRP;          // RP
    int m_nTD{0};                   // TD

    // The first switch whose value did not fit the reader's buffers (kMaxValueChars), which
    // ended the walk of its text; empty when every switch was taken.
    std::u16string m_szRefusedSwitch;
    static constexpr int kMaxValueChars = 259;

private:
    int ParseText(int depth);
    // GetParam, naming in `refused` a switch that is there but does not fit the buffers.
    int FindParam(int index, LPWSTR name, int nameSize, LPWSTR value, int valueSize,
                  std::u16string* refused) const;

    BOOL m_bOptionFileNamed{FALSE};
    std::vector<std::u16string> m_OptionFilesRead; // a chain that names a file again ends there
};
