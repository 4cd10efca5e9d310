// The direct status reader: PrGetPrinterStatus, PrGetPrinterStatus2 and PrReleasePrinterStatus
// bound from the loaded monitoring library by an outside caller, reading the simulated
// printers through the two-way substitute on a fresh machine.
#include <gtest/gtest.h>

#include <optional>

#include <string>

#include "TwApiMachine.h"
#include "api/IkwMon01.h"
#include "engine/CGetPrinterStatus.h"
#include "ikw/codepage.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "win/module.h"

#include "../StagedSample.h"

namespace {

constexpr char kMonitorDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWMON01.DLL";

using PFN_GetStatus = int (*)(LPCSTR, char**);
using PFN_GetStatus2 = int (*)(LPCWSTR, char**, char*);
using PFN_Release = void (*)(void*);

// A printer of the sample driver that offers only channel 0x10000003, for status.
twtest::MachineOptions ReaderPrinters() {
    twtest::MachineOptions o;
    o.extraPrinters = R"(,
    {"name": "only3", "socket": "sim-only3.sock", "channels": [{"id": "0x10000003", "mode": "0x0004"}]},
    {"name": "nostatus", "socket": "sim-nostatus.sock", "channels": [{"id": "0x10000005", "mode": "0x0003"}]})";
    return o;
}

std::string SpoolerPrinter(const std::string& name, const std::string& port) {
    return "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + name +
           "]\r\n\"Name\"=\"" + name + "\"\r\n\"Printer Driver\"=\"NORVA Quillon Q7\"\r\n\"Port\"=\"" + port +
           "\"\r\n\"Attributes\"=dword:00000040\r\n\r\n";
}

class DirectStatus : public ::testing::Test {
protected:
    DirectStatus() : m(ReaderPrinters()) {
        twtest::ImportReg(SpoolerPrinter("Reader Only3", "USB003") +
                          SpoolerPrinter("Reader NoStatus", "USB004") +
                          twtest::Mapping("Printers", "Reader Only3", "unix:sim-only3.sock") +
                          twtest::Mapping("Printers", "Reader NoStatus", "unix:sim-nostatus.sock"));
        m.m_root.CopyFromStage(kMonitorDll);
        m_library.emplace(kMonitorDll);
    }
    ~DirectStatus() override { ikw::ClearSetting("IKW_OS"); }
    void SetUp() override {
        ASSERT_NE(m_library->Module(), nullptr);
        m_get = m_library->Bind<PFN_GetStatus>("PrGetPrinterStatus", 9);
        m_get2 = m_library->Bind<PFN_GetStatus2>("PrGetPrinterStatus2", 10);
        m_release = m_library->Bind<PFN_Release>("PrReleasePrinterStatus", 19);
        ASSERT_NE(m_get, nullptr);
        ASSERT_NE(m_get2, nullptr);
        ASSERT_NE(m_release, nullptr);
    }
    // What one read gave: the result and the reply, the reply freed again.
    struct Read {
        int result{-1000};
        std::string reply;
        bool pointerSet{false};
    };
    Read Ansi(const char* printer) {
        Read r;
        char* reply = reinterpret_cast<char*>(&r); // a pointer the reader must not leave behind
        r.result = m_get(printer, &reply);
        Take(r, reply);
        return r;
    }
    Read Wide(LPCWSTR printer, char* logo = nullptr) {
        Read r;
        char* reply = reinterpret_cast<char*>(&r);
        r.result = m_get2(printer, &reply, logo);
        Take(r, reply);
        return r;
    }
    void Take(Read& r, char* reply) {
        r.pointerSet = reply != nullptr;
        if (r.result > 0 && reply != nullptr) {
            r.reply.assign(reply, static_cast<std::size_t>(r.result));
            // One zeroed byte beyond the reply.
            EXPECT_EQ(reply[r.result], 0);
            m_release(reply);
        }
    }
    // Every initialisation of the library was released again.
    void ExpectReleased(const char* what) {
        EXPECT_EQ(m.Count("initialize-count"), m.Count("release-count")) << what;
    }
    void Tw(const std::string& line) { m.Control(line); }

    twtest::TwApiMachine m;
    std::optional<stagedsample::BoundLibrary> m_library;
    PFN_GetStatus m_get{nullptr};
    PFN_GetStatus2 m_get2{nullptr};
    PFN_Release m_release{nullptr};
};

TEST_F(DirectStatus, ReadsTheRawReplyOfTheFirstStatusChannel) {
    struct Case {
        const char16_t* printer;
        const char* prefix; // of the reply
    };
    const Case cases[] = {
        {twtest::kLocal, "@BDC ST"},
        {u"Reader Only3", "@BDC ST"},
    };
    for (const Case& c : cases) {
        const std::string ansi = ikw::WideToAnsi(c.printer);
        for (const Read& r : {Ansi(ansi.c_str()), Wide(c.printer)}) {
            EXPECT_GT(r.result, 10) << ansi;
            EXPECT_EQ(r.reply.rfind(c.prefix, 0), 0u) << ansi;
            EXPECT_TRUE(r.pointerSet) << ansi;
        }
        ExpectReleased(ansi.c_str());
    }
    // The reader picks by the table's order: the local printer's first status channel.
    CGetPrinterStatus reader;
    char* reply = nullptr;
    ASSERT_GT(reader.ProcMain(u"Reader Only3", &reply), 0);
    EXPECT_EQ(reader.GetChannel(), 0x10000003u);
    m_release(reply);
    ASSERT_GT(reader.ProcMain(twtest::kLocal, &reply), 0);
    EXPECT_EQ(reader.GetChannel(), 0x10000005u);
    m_release(reply);
}

TEST_F(DirectStatus, FailuresAnswerTheirCodeWithNoReplyAndTheLibraryReleased) {
    struct Case {
        const char* name;
        const char16_t* printer;
        std::string control; // for the substitute, "" none
        int result;
        bool initialised = true; // the library's initialisation succeeded and is released
    };
    const Case cases[] = {
        {"empty name", u"", "", CGetPrinterStatus::kNoPrinterName},
        {"null name", nullptr, "", CGetPrinterStatus::kNoPrinterName},
        {"not a spooler printer", u"Nobody", "", CGetPrinterStatus::kNoLibrary},
        {"another model", twtest::kNet, "", CGetPrinterStatus::kOtherModel},
        {"no status channel", u"Reader NoStatus", "", CGetPrinterStatus::kNoStatusChannel},
        {"not initialised", twtest::kLocal, "initialize-result -3", -3, false},
        {"status not available", twtest::kLocal, "force TWGetStatus first -17", -17},
        {"status throws", twtest::kLocal, "throw TWGetStatus", TW_EXCEPTION},
        {"second status read fails", twtest::kLocal, "force TWGetStatus second -8", -8},
        {"device ID of no size", twtest::kLocal, "force TWGetDeviceID first -4",
         CGetPrinterStatus::kDeviceIdEmpty},
        {"no channels", twtest::kLocal, "force TWGetAvailableChannel second 0", 0},
    };
    for (const Case& c : cases) {
        Tw("reset");
        if (!c.control.empty()) {
            Tw(c.control);
        }
        const Read r = Wide(c.printer);
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_FALSE(r.pointerSet) << c.name;
        if (c.initialised) {
            ExpectReleased(c.name);
        } else {
            EXPECT_EQ(m.Count("release-count"), 0) << c.name;
        }
    }
    Tw("reset");
    char* reply = nullptr;
    EXPECT_EQ(m_get("NORVA Quillon Q7", nullptr), CGetPrinterStatus::kNoReplyPointer);
    EXPECT_EQ(m_get2(twtest::kLocal, nullptr, nullptr), CGetPrinterStatus::kNoReplyPointer);
    EXPECT_EQ(m_get(nullptr, &reply), CGetPrinterStatus::kNoPrinterName);
    // A name that the ANSI code page cannot carry would reach another printer as "?".
    CGetPrinterStatus reader;
    EXPECT_EQ(reader.CheckModelID(u"Reader \u4E00"), CGetPrinterStatus::kNoMemory);
    EXPECT_EQ(reader.SelectChannel(u"Reader \u4E00"), CGetPrinterStatus::kNoMemory);
}

// The library's answers in the two-call form are taken as sizes, whichever way they come, and
// never beyond the buffer that was given.
TEST_F(DirectStatus, SizesComeFromEitherFormOfTheFirstAnswer) {
    Tw("status-first size");
    const Read sized = Wide(twtest::kLocal);
    EXPECT_GT(sized.result, 10);
    EXPECT_EQ(sized.reply.rfind("@BDC ST", 0), 0u);
    Tw("reset");
    // A count above the entries the buffer holds reads only those (here none were written).
    Tw("force TWGetAvailableChannel second 1000");
    EXPECT_EQ(Wide(twtest::kLocal).result, CGetPrinterStatus::kNoStatusChannel);
    Tw("reset");
    // A device ID answer of 0 passes the model check as it is.
    Tw("force TWGetDeviceID first 0");
    EXPECT_GT(Wide(twtest::kLocal).result, 10);
    ExpectReleased("sizes");
}

TEST_F(DirectStatus, LogoOutputAndRelease) {
    char logo = 7;
    const Read r = Wide(twtest::kLocal, &logo);
    EXPECT_GT(r.result, 10);
    // Without the driver's registry library and the language library on this machine the
    // cartridges could not be checked.
    EXPECT_EQ(logo, 0);
    // Nothing to free, and a block freed twice, are let go quietly.
    m_release(nullptr);
    char* reply = nullptr;
    ASSERT_GT(m_get2(twtest::kLocal, &reply, nullptr), 0);
    m_release(reply);
    m_release(reply);
}

// Where the library is loaded from: a later library generation, or a driver that names the later
// library file, on a later system comes from the driver's install folder; else the system folder.
TEST_F(DirectStatus, LibraryComesFromTheFolderTheDriverAndSystemCallFor) {
    const std::string setup = std::string(twtest::kDrivers) + "NQQ7SETUP.DAT";
    const std::string original = m.m_root.ReadFile(setup);
    const std::string installCopy = std::string(twtest::kInstallFolder) + "TWAPI.DLL";
    m.m_root.CopyFromStage("C:\\Windows\\System32\\TWAPI4.DLL");
    struct Case {
        const char* name;
        const char* version; // the TWAPI_VERSION line's value, "" for no line
        const char* file;    // TWAPI32
        const char* os;
        bool copyInInstallFolder;
        bool reads;
    };
    const Case cases[] = {
        {"later generation, no copy", "4", "TWAPI.DLL", "xp", false, false},
        {"later generation", "4", "TWAPI.DLL", "xp", true, true},
        {"later generation on 98", "4", "TWAPI.DLL", "98", false, true},
        {"early generation", "1", "TWAPI.DLL", "xp", false, true},
        {"no generation, later file", "", "TWAPI4.DLL", "2000", false, false},
        // The file name is compared without case: the lower-case name is the later file too.
        {"no generation, later file in lower case", "", "twapi4.dll", "2000", false, false},
        {"no generation, later file on NT 4", "", "TWAPI4.DLL", "nt4", false, true},
    };
    for (const Case& c : cases) {
        std::string data = original;
        const std::string versionLine = "REGENTER = DRVKEY, \"TWAPI_VERSION\", 1, ALL";
        data.replace(data.find(versionLine), versionLine.size(),
                     *c.version != 0
                         ? "REGENTER = DRVKEY, \"TWAPI_VERSION\", " + std::string(c.version) + ", ALL"
                         : std::string());
        const std::string fileLine = "\"TWAPI32\", \"TWAPI.DLL\"";
        data.replace(data.find(fileLine), fileLine.size(), "\"TWAPI32\", \"" + std::string(c.file) + "\"");
        m.m_root.WriteFile(setup, data);
        if (c.copyInInstallFolder) {
            m.m_root.WriteFile(installCopy, m.m_fullLibrary);
        }
        ikw::SetSetting("IKW_OS", c.os);
        const Read r = Wide(twtest::kLocal);
        if (c.reads) {
            EXPECT_GT(r.result, 10) << c.name;
        } else {
            EXPECT_EQ(r.result, CGetPrinterStatus::kNoLibrary) << c.name;
        }
    }
}

TEST(DirectStatusOs, CodesOfTheSystemVersions) {
    ikw::testing::TestRoot root;
    const struct {
        const char* os;
        int code;
    } cases[] = {{"95", 1},  {"95osr2", 2}, {"98", 3}, {"me", 3},    {"nt351", 4},
                 {"nt4", 5}, {"2000", 6},   {"xp", 6}, {"vista", 6}, {"7", 6}};
    for (const auto& c : cases) {
        ikw::SetSetting("IKW_OS", c.os);
        EXPECT_EQ(CGetPrinterStatus::CheckOSVersion(), c.code) << c.os;
    }
    ikw::ClearSetting("IKW_OS");
}

} // namespace
