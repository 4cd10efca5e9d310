/*
 * Exercises CTwApi objects, which all share the one CTwApiBase binding to TWAPI.DLL, against a
 * simulated machine. Each test builds a TwApiMachine before its first CTwApi, then steers the
 * library with Control lines that force a result, throw an exception or reset both. Checks look at
 * what the wrapper returns, at the library's own call counts and at whether the module is still
 * loaded. Inner blocks end the life of the users inside them, since it is the last user's going
 * that releases the library and drops the caches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../TwApiMachine.h"
#include "engine/CTwApi.h"
#include "engine/CTwApiBase.h"
#include "foundation/CTraceLog.h"
#include "ikw/modules.h"
#include "printersim/PrinterModel.h"

using namespace twtest;

namespace {

// Copies the entries out of the object, so a list stays usable after the same CTwApi is asked
// about another printer. A negative count skips the loop and gives an empty list, as does a null
// channel list.
std::vector<ChannelEntry> ListOf(CTwApi& tw, int kind, const char16_t* name) {
    const int n = tw.TWGetAvailableChannel(kind, name);
    std::vector<ChannelEntry> list;
    for (int i = 0; i < n && tw.GetChannelList() != nullptr; ++i) {
        list.push_back(tw.GetChannelList()[i]);
    }
    return list;
}

} // namespace

TEST(TwApiBinding, BoundOncePerProcessAndReleasedWithTheLastUser) {
    TwApiMachine m;
    {
        CTwApi first;
        ASSERT_TRUE(first.IsEnable());
        CTwApi second;
        EXPECT_TRUE(second.IsEnable());
        // Two users hold two references but share one initialisation; only the second destructor
        // brings the count to 0 and triggers the single release checked below.
        EXPECT_EQ(CTwApiBase::GetInstance().GetRefCount(), 2);
        EXPECT_EQ(m.Count("initialize-count"), 1);
    }
    EXPECT_EQ(m.Count("release-count"), 1);
    EXPECT_FALSE(ikw::IsModuleLoaded(u"TWAPI.DLL"));

    // The monitoring reference keeps the library across users; releasing it destroys nothing,
    // the next user to go does.
    {
        CTwApi owner;
        // The owner's reference and the monitoring one make 2. When the owner goes 1 is left, so
        // the library stays loaded with no user object alive.
        EXPECT_EQ(owner.AddMonitoringRef(), 2);
    }
    EXPECT_TRUE(ikw::IsModuleLoaded(u"TWAPI.DLL"));
    {
        CTwApi later;
        EXPECT_TRUE(later.IsEnable());
        // The second initialisation was the owner's; this user joins the binding that the
        // monitoring reference kept, so the count does not rise to 3.
        EXPECT_EQ(m.Count("initialize-count"), 2);
        // Drops the count from 2 to 1. The remaining reference is this object's own, so the module
        // is unloaded at the end of the block and not here.
        EXPECT_EQ(later.ReleaseMonitoringRef(), 1);
        EXPECT_TRUE(ikw::IsModuleLoaded(u"TWAPI.DLL"));
    }
    EXPECT_FALSE(ikw::IsModuleLoaded(u"TWAPI.DLL"));
    EXPECT_EQ(m.Count("release-count"), 2);
    EXPECT_EQ(ikw::ModuleCallCounts(u"TWAPI.DLL").loads, 2);
    EXPECT_EQ(CTwApiBase::GetInstance().Release(), 0); // never below 0
}

TEST(TwApiBinding, EachPrinterGetsItsOwnChannelListAndDeviceId) {
    TwApiMachine m;
    CTwApi tw;
    ASSERT_TRUE(tw.IsEnable());

    const std::vector<ChannelEntry> local = ListOf(tw, TW_NAME_PRINTER, kLocal);
    ASSERT_EQ(local.size(), 3u);
    EXPECT_EQ(local[0].dwChannel, printersim::kChannelLocalCommand);
    EXPECT_EQ(local[0].wMode, 7);
    EXPECT_EQ(local[2].dwChannel, printersim::kChannelShortStatus);
    const std::vector<ChannelEntry> net = ListOf(tw, TW_NAME_PRINTER, kNet);
    ASSERT_EQ(net.size(), 1u);
    EXPECT_EQ(net[0].dwChannel, 4u);
    EXPECT_EQ(net[0].wMode, 0x8007);

    EXPECT_EQ(ikw::ToUtf8(tw.TWGetDeviceID(TW_NAME_PRINTER, kLocal)), m.m_sim.Find("local")->DeviceId());
    // Positive after a call that reached the library, 0 after an answer from the cache, and the
    // library's negative code after a failure. The checks below rely on this to tell the three
    // apart.
    EXPECT_GT(tw.GetDeviceIDResult(), 0);
    EXPECT_EQ(ikw::ToUtf8(tw.TWGetDeviceID(TW_NAME_PRINTER, kNet)), kNetDeviceId);

    // Once filled, a name's entries come from the cache; a name not asked yet reaches the
    // library. The port of the local printer is a name of its own kind.
    m.Control("force TWGetAvailableChannel any -7");
    // With both queries forced to fail, a correct answer can only come from the cache.
    m.Control("force TWGetDeviceID any -7");
    EXPECT_EQ(ListOf(tw, TW_NAME_PRINTER, kLocal).size(), 3u);
    EXPECT_EQ(ListOf(tw, TW_NAME_PRINTER, kNet).size(), 1u);
    EXPECT_EQ(ikw::ToUtf8(tw.TWGetDeviceID(TW_NAME_PRINTER, kNet)), kNetDeviceId);
    EXPECT_EQ(tw.GetDeviceIDResult(), 0);
    // The channel query reports the forced -7 as -1, while the device ID query keeps the library's
    // own code for GetDeviceIDResult.
    EXPECT_EQ(tw.TWGetAvailableChannel(TW_NAME_PORT, kLocal), -1);
    EXPECT_EQ(tw.GetChannelList(), nullptr);
    EXPECT_EQ(tw.TWGetDeviceID(TW_NAME_PORT, u"USB001"), u"");
    EXPECT_EQ(tw.GetDeviceIDResult(), -7);
    m.Control("reset");
    // The failed query for this port was not cached: once the forcing is reset, the same name
    // reaches the library and gets its three entries.
    EXPECT_EQ(ListOf(tw, TW_NAME_PORT, u"USB001").size(), 3u);

    // Null names.
    EXPECT_EQ(tw.TWGetAvailableChannel(TW_NAME_PRINTER, nullptr), TW_NO_BINDING);
    EXPECT_EQ(tw.TWGetDeviceID(TW_NAME_PRINTER, nullptr), u"");
    EXPECT_EQ(tw.TWOpenChannel(TW_NAME_PRINTER, nullptr, 4), -1);
}

TEST(TwApiBinding, CachesAreDroppedWithTheLibrary) {
    TwApiMachine m;
    {
        // The only user, so the end of this block releases the library after both caches were
        // filled for the local printer.
        CTwApi tw;
        EXPECT_EQ(ListOf(tw, TW_NAME_PRINTER, kLocal).size(), 3u);
        EXPECT_FALSE(tw.TWGetDeviceID(TW_NAME_PRINTER, kLocal).empty());
    }
    m.Control("force TWGetAvailableChannel any -7");
    m.Control("force TWGetDeviceID any -7");
    CTwApi again;
    ASSERT_TRUE(again.IsEnable());
    // A cache that outlived the library would still answer 3 here; -1 shows that the new binding
    // had to ask again and met the forced failure.
    EXPECT_EQ(again.TWGetAvailableChannel(TW_NAME_PRINTER, kLocal), -1);
    EXPECT_EQ(again.TWGetDeviceID(TW_NAME_PRINTER, kLocal), u"");
}

// The size protocol: what the first and second calls answer, and the channel count kept.
TEST(TwApiBinding, ChannelListSizeProtocol) {
    struct Case {
        // Control line that forces the answer of the first (size) call or the second (fill) call;
        // an empty one leaves the library to answer normally.
        const char* script;
        // Expected return value; each failure comes out as -1, whichever code the library gave.
        int count;
        bool filled = true; // the library wrote the entries
    } const cases[] = {
        {"", 3},
        {"force TWGetAvailableChannel first 24", 3},         // a positive first answer is the size
        {"force TWGetAvailableChannel first 3", -1},         // a size too small for one entry
        {"force TWGetAvailableChannel second 50", 3, false}, // a count beyond the buffer is cut to it
        {"force TWGetAvailableChannel first 0", -1},         // nothing
        {"force TWGetAvailableChannel first -4", -1},        // "size returned" without a size
        {"force TWGetAvailableChannel first -9", -1},
        {"force TWGetAvailableChannel second 0", -1},
        {"force TWGetAvailableChannel second -8", -1},
        {"force TWGetAvailableChannel first 2000000000", -1}, // no such allocation
    };
    TwApiMachine m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // A new user for each case. It is the only one, so its end drops the cached list;
        // otherwise the first case's three entries would answer all the later ones.
        CTwApi tw;
        ASSERT_TRUE(tw.IsEnable());
        m.Control("reset");
        if (*c.script != '\0') {
            m.Control(c.script);
        }
        ASSERT_EQ(tw.TWGetAvailableChannel(TW_NAME_PRINTER, kLocal), c.count);
        if (c.count > 0) {
            ASSERT_NE(tw.GetChannelList(), nullptr);
            // The last entry tells whether the library wrote the buffer. With the second answer
            // forced to 50 the count is cut to 3, but entry 2 still has channel 0, so the buffer
            // must start out zeroed.
            EXPECT_EQ(tw.GetChannelList()[c.count - 1].dwChannel,
                      c.filled ? printersim::kChannelShortStatus : 0);
        } else {
            EXPECT_EQ(tw.GetChannelList(), nullptr);
        }
    }
}

TEST(TwApiBinding, DeviceIdSizeProtocol) {
    struct Case {
        const char* script;
        bool text;
        // Expected GetDeviceIDResult of a failing case. It is not used when text is true, because
        // the length of the ID is expected then.
        int result;
    } const cases[] = {
        {"force TWGetDeviceID second -8", false, -8},
        {"force TWGetDeviceID first 0", false, 0},
        {"force TWGetDeviceID first -6", false, -6},
        {"force TWGetDeviceID first 2000000000", false, -1},
        {"", true, 0},
    };
    TwApiMachine m;
    const std::string id = m.m_sim.Find("local")->DeviceId();
    // One user serves all the cases, so the successful one has to stay last: its ID would be
    // cached, and a forced failure after it would no longer reach the library.
    CTwApi tw;
    ASSERT_TRUE(tw.IsEnable());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        m.Control("reset");
        if (*c.script != '\0') {
            m.Control(c.script);
        }
        EXPECT_EQ(ikw::ToUtf8(tw.TWGetDeviceID(TW_NAME_PRINTER, kLocal)), c.text ? id : "");
        EXPECT_EQ(tw.GetDeviceIDResult(), c.text ? static_cast<int>(id.size()) : c.result);
    }
}

TEST(TwApiBinding, LibraryExceptionsBecomeMinus99) {
    TwApiMachine m;
    m.m_root.WriteFile("C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\keep", "");
    // Tracing has to be on before the first exception, because the log text checked at the end is
    // written as the calls fail.
    SetTraceEnable(TRUE);
    {
        CTwApi tw;
        ASSERT_TRUE(tw.IsEnable());
        // "times 1" makes only the next call throw, so repeating the call shows that neither the
        // binding nor the cache was spoilt by the exception.
        m.Control("throw TWGetDeviceID times 1");
        EXPECT_EQ(tw.TWGetDeviceID(TW_NAME_PRINTER, kLocal), u"");
        EXPECT_EQ(tw.GetDeviceIDResult(), TW_EXCEPTION);
        EXPECT_FALSE(tw.TWGetDeviceID(TW_NAME_PRINTER, kLocal).empty()); // the binding is unchanged

        m.Control("throw TWGetAvailableChannel times 1");
        // The channel query turns the exception into its usual -1; open, status and close hand
        // TW_EXCEPTION to the caller.
        EXPECT_EQ(tw.TWGetAvailableChannel(TW_NAME_PRINTER, kNet), -1);
        EXPECT_EQ(tw.TWGetAvailableChannel(TW_NAME_PRINTER, kNet), 1);

        m.Control("throw TWOpenChannel times 1");
        EXPECT_EQ(tw.TWOpenChannel(TW_NAME_PRINTER, kLocal, printersim::kChannelLocalCommand), TW_EXCEPTION);
        const int h = tw.TWOpenChannel(TW_NAME_PRINTER, kLocal, printersim::kChannelLocalCommand);
        ASSERT_GT(h, 0);
        m.Control("throw TWGetStatus times 1");
        int size = 0;
        EXPECT_EQ(tw.TWGetStatus(h, nullptr, &size), TW_EXCEPTION);
        m.Control("throw TWCloseChannel times 1");
        EXPECT_EQ(tw.TWCloseChannel(h), TW_EXCEPTION);
        // The close that threw left the channel open, so the same handle can still be closed.
        EXPECT_EQ(tw.TWCloseChannel(h), 0);
        // Without "times 1" the exception stays armed until the reset, so it meets the release
        // made when tw is destroyed at the end of the block.
        m.Control("throw TWRelease");
    }
    // A release that throws still frees the library; the next user binds it afresh.
    EXPECT_FALSE(ikw::IsModuleLoaded(u"TWAPI.DLL"));
    m.Control("reset");
    m.Control("throw TWInitialize times 1");
    {
        // This user must be gone before the next one is made, so that the failed handle is dropped
        // and the binding is tried afresh.
        CTwApi tw;
        EXPECT_FALSE(tw.IsEnable());
    }
    CTwApi tw;
    EXPECT_TRUE(tw.IsEnable());

    const std::string log = m.LogText();
    for (const char* line :
         {"Exception Error : TWGetDeviceID(1st)", "Exception Error : TWGetAvailableChannel(1st)",
          "Exception Error : TWOpenChannel", "Exception Error : TWGetStatus(1st)",
          "Exception Error : TWCloseChannel", "Exception Error : TWRelease", "Exception Error : TWInitialize",
          "m_hTwApi : -99, m_bEnable : 0"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST(TwApiBinding, MissingEntryPointLeavesTheBindingUnusable) {
    for (const char* entry : {"TWInitialize", "TWGetOption", "TWSend"}) {
        SCOPED_TRACE(entry);
        TwApiMachine m;
        // Hidden before the first CTwApi is made, because the constructor is what binds the
        // library.
        ikw::SetExportHidden(u"TWAPI.DLL", entry, true);
        {
            CTwApi tw;
            EXPECT_FALSE(tw.IsEnable());
            EXPECT_EQ(tw.TWGetAvailableChannel(TW_NAME_PRINTER, kLocal), -1);
            EXPECT_EQ(tw.TWGetDeviceID(TW_NAME_PRINTER, kLocal), u"");
            EXPECT_EQ(tw.TWOpenChannel(TW_NAME_PRINTER, kLocal, 4), -1);
            EXPECT_EQ(tw.TWCloseChannel(1), TW_NO_BINDING);
            // Each user tries the binding again.
            CTwApi second;
            EXPECT_FALSE(second.IsEnable());
        }
        // All entry points are looked up before TWInitialize is called: even when only TWSend is
        // missing, the library is never initialised.
        EXPECT_EQ(m.Count("initialize-count"), 0);
        EXPECT_FALSE(ikw::IsModuleLoaded(u"TWAPI.DLL"));
        ikw::SetExportHidden(u"TWAPI.DLL", entry, false);
        CTwApi tw;
        EXPECT_TRUE(tw.IsEnable());
    }
}

TEST(TwApiBinding, BuildWithoutAnEntryPointIsNotBound) {
    MachineOptions options;
    options.systemLibrary = "C:\\IkwTest\\TWAPI\\WithoutTWSetOption\\TWAPI.DLL";
    TwApiMachine m(options);
    CTwApi tw;
    EXPECT_FALSE(tw.IsEnable());
    EXPECT_EQ(m.Count("initialize-count"), 0);
}

TEST(TwApiBinding, InitializeAnsweringOneIsKeptAndReleasedButNotUsable) {
    TwApiMachine m;
    // Here the handle is stored although it is not usable, so a second user does not retry and the
    // last one still calls the release. After a missing entry point it is the other way round.
    m.Control("initialize-result 1");
    {
        CTwApi tw;
        EXPECT_FALSE(tw.IsEnable());
        CTwApi second; // the stored handle is not initialised again
        EXPECT_FALSE(second.IsEnable());
        EXPECT_EQ(m.Count("initialize-count"), 1);
        EXPECT_EQ(second.TWGetAvailableChannel(TW_NAME_PRINTER, kLocal), -1);
    }
    EXPECT_EQ(m.Count("release-count"), 1);
    EXPECT_FALSE(ikw::IsModuleLoaded(u"TWAPI.DLL"));
}

TEST(TwApiBinding, FailingReleaseStillFreesAndTheNextUserLoadsAgain) {
    TwApiMachine m;
    m.Control("release-result -1");
    {
        CTwApi tw;
        ASSERT_TRUE(tw.IsEnable());
    }
    EXPECT_EQ(m.Count("release-count"), 1);
    EXPECT_FALSE(ikw::IsModuleLoaded(u"TWAPI.DLL"));
    CTwApi tw;
    EXPECT_TRUE(tw.IsEnable());
    EXPECT_EQ(m.Count("initialize-count"), 2);
    EXPECT_EQ(ikw::ModuleCallCounts(u"TWAPI.DLL").loads, 2);
}

// Which file is loaded. The library beside the executable lacks an entry point, so loading it
// would leave the binding unusable; so does the one put in the system folder when the driver's
// own folder must win.
TEST(TwApiBinding, LibraryComesFromTheInstallFolderOrTheSystemFolderOnly) {
    const std::string broken = "C:\\IkwTest\\TWAPI\\WithoutTWSend\\TWAPI.DLL";
    struct Case {
        const char* what;
        bool installFolder;
        // Whether a sample printer is set up. The install folder is found only through it, so both
        // flags are needed for the driver's own copy to be loaded.
        bool printerSource;
        bool copyInInstallFolder; // a full library in the install folder, a broken one in System32
        bool enabled;
    } const cases[] = {
        {"no printer: the system folder", true, false, false, true},
        {"no install folder: bare TWAPI32 value from the system folder", false, true, false, true},
        {"install folder without the file: the system folder", true, true, false, true},
        {"install folder with the file", true, true, true, true},
        {"no printer while only the system folder's is broken", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MachineOptions options;
        options.installFolder = c.installFolder;
        if (c.copyInInstallFolder) {
            options.systemLibrary = broken;
        }
        TwApiMachine m(options);
        m.m_root.CopyFromStage(broken);
        // Present in every case: a search by bare file name would try the executable's folder
        // first, load this copy and leave the binding disabled.
        m.m_root.WriteFile("C:\\App\\TWAPI.DLL", m.m_root.ReadFile(broken));
        m.m_root.WriteFile("C:\\App\\Monitor.exe", "");
        ikw::SetExecutablePath(u"C:\\App\\Monitor.exe");
        if (c.copyInInstallFolder) {
            // In the last case this full copy exists but no printer leads to it, so the broken
            // system copy is loaded and IsEnable is FALSE.
            m.m_root.WriteFile(std::string(kInstallFolder) + "TWAPI.DLL", m.m_fullLibrary);
        }
        if (c.printerSource) {
            TwApiMachine::UseSamplePrinter();
        }
        {
            CTwApi tw;
            EXPECT_EQ(tw.IsEnable(), c.enabled ? TRUE : FALSE);
        }
        ikw::SetExecutablePath(u"");
    }
}

// Names reach the library in the ANSI code page; a character it lacks fails the call instead of
// becoming "?", which here would name another printer.
TEST(TwApiBinding, NamesWithoutAnAnsiFormFailInsteadOfReachingAnotherPrinter) {
    TwApiMachine m;
    // Both names lead to the same simulated printer. If the unmapped character became "?", the
    // calls below would find "Quillon ?" and succeed, so their failure proves that no replacement
    // took place.
    ImportReg(Mapping("Printers", "Quillon ?", "unix:sim-q7.sock") +
              Mapping("Printers", "Квиллон", "unix:sim-q7.sock"));
    CTwApi tw;
    ASSERT_TRUE(tw.IsEnable());
    const char16_t* unmapped = u"Quillon \u4E2D";
    EXPECT_EQ(tw.TWGetAvailableChannel(TW_NAME_PRINTER, unmapped), -1);
    EXPECT_EQ(tw.TWGetDeviceID(TW_NAME_PRINTER, unmapped), u"");
    EXPECT_EQ(tw.TWOpenChannel(TW_NAME_PRINTER, unmapped, printersim::kChannelLocalCommand), -1);
    // A name of the code page reaches its printer.
    EXPECT_EQ(tw.TWGetAvailableChannel(TW_NAME_PRINTER, u"Квиллон"), 3);
    EXPECT_GT(tw.TWOpenChannel(TW_NAME_PRINTER, u"Квиллон", printersim::kChannelLocalCommand), 0);
}
