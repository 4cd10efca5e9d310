// The monitoring library itself as the profile's "PrnDll": adding a printer's key loads the very
// library that is running (same module, same context) and calls its defaults entry, which
// stores printer information again; and its trace switch, read once when it is loaded.
#include <gtest/gtest.h>

#include <string>

#include "SampleMachine.h"
#include "ikw/modules.h"
#include "ikw/text.h"

namespace {

using namespace sample_machine;

constexpr char kLogFolder[] = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3";
constexpr char kLogPath[] = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\IKW4.LOG";

class MonitorLibrary : public SampleMachine {
protected:
    void SetUp() override {
        SampleMachine::SetUp();
        if (IsSkipped()) {
            return;
        }
        root.CopyFromStage(kDrivers + "IKWMON01.DLL");
        root.WriteFile(kInstall + "IKWMON01.DLL", root.ReadFile(kDrivers + "IKWMON01.DLL"));
        root.WriteFile(kInstall + "IKWRES01.DLL", "MZ");
        root.WriteFile(std::string(kLogFolder) + "\\keep", "");
        AddToModelSection("ITEMNUM=2\nITEM001=1\nITEM002=0\n");
    }
    void TearDown() override {
        if (m_library != nullptr) {
            FreeLibrary(m_library);
        }
        SampleMachine::TearDown();
    }
    static void SetLogSwitch(DWORD value) {
        CRegistryKey key(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", TRUE);
        ASSERT_TRUE(key.SetDword(u"log", value));
    }
    Defaults LoadDefaultsEntry() {
        m_library = LoadLibraryW(kPrnDllW);
        EXPECT_NE(m_library, nullptr);
        return m_library != nullptr
                   ? reinterpret_cast<Defaults>(GetProcAddress(m_library, "PrSetRegDefaultValue"))
                   : nullptr;
    }
    std::string LogText() const {
        const std::string bytes = root.ReadFile(kLogPath);
        std::u16string text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
        return ikw::ToUtf8(text);
    }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

    HMODULE m_library{nullptr};
};

TEST_F(MonitorLibrary, ItsOwnDefaultsEntryFillsTheKeyItAddsWhileItStoresThePrinter) {
    SetLogSwitch(1);
    const Defaults entry = LoadDefaultsEntry();
    ASSERT_NE(entry, nullptr);
    // The printer has no key yet: storing its information adds one, which loads this library
    // again for the defaults, which stores the printer information once more.
    EXPECT_EQ(entry(kName, kName, kPort, kModel, nullptr), 0);
    EXPECT_EQ(ReadString(kLocalKey0, u"Name"), kName);
    EXPECT_EQ(ReadDword(kLocalKey0, u"SoundNotifyEnable"), 1u);
    EXPECT_EQ(ReadDword(kLocalKey0, u"TrayIconEnable"), 1u);
    EXPECT_EQ(ReadDword(kLocalKey0, u"TrayIconSelected"), 0u);
    const std::u16string notify = std::u16string(kLocalKey0) + u"\\Notify";
    EXPECT_EQ(ReadDword(notify, u"001"), 1u);
    EXPECT_EQ(ReadDword(notify, u"002"), 0u);
    // One module throughout: the nested load found the one running.
    const ikw::ModuleCounts counts = ikw::ModuleCallCounts(u"IKWMON01.DLL");
    EXPECT_EQ(counts.loads, 2);
    EXPECT_EQ(counts.frees, 1);

    const std::string log = LogText();
    EXPECT_EQ(Count(log, " PrSetRegDefaultValue\n"), 2) << log;
    EXPECT_EQ(Count(log, "CurrentUserKey : Software\\NORVA\\IKW3\\IKWData\\NVLTarget\\P0000000000000000"), 2)
        << log;
    EXPECT_EQ(Count(log, "Call : SetRegDefaultValue()"), 2) << log;

    // A printer with neither name nor port is refused.
    EXPECT_EQ(entry(u"", kName, u"", kModel, nullptr), 1);
}

TEST_F(MonitorLibrary, TheTraceSwitchIsReadOnceWhenTheLibraryIsLoaded) {
    SetLogSwitch(0);
    const Defaults entry = LoadDefaultsEntry();
    ASSERT_NE(entry, nullptr);
    SetLogSwitch(1);
    EXPECT_EQ(entry(kName, kName, kPort, kModel, nullptr), 0);
    EXPECT_EQ(ReadDword(kLocalKey0, u"TrayIconEnable"), 1u);
    EXPECT_EQ(root.ReadFile(kLogPath), "");
}

} // namespace
