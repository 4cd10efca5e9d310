// monitor-caller: an outside monitoring program. It loads the monitoring library by its file
// name (the one the model's profile names, else the one in the driver's folder), binds the monitoring exports
// by name and monitors one printer: start, channel, model check, polling interval, one status per interval,
// end. Each status is printed with its number, its message, the ink levels of the stored reply and the popup
// and sound decisions. Run it with IKW_ROOT set to a machine root.
//
//   monitor-caller [--polls N] [--errors] [--library <windows path>] [--port <port>]
//                  [--driver <driver>] [--view <folder>] <printer name> <model id>
//   monitor-caller --order <picture> <printer name> <model id>
//   monitor-caller --help
//
// With --view it also plays the job side of a print path: while the printer's status names a job,
// the job is queued, followed and the status window opened for it in a second process of this
// program (--open-view <spooler job id>, which calls the window export); a picture of each
// layout the window draws for a polled status is written into the folder.
//
// With --order it plays the driver's ordering program instead of monitoring: it asks the library
// for the printer's ink order dialog (PrOrdivaPopUp), pictures it and closes it.
//
// Every process it starts, directly or through the library, ends with it: at the end of its run,
// or when SIGTERM, SIGINT or SIGHUP ends it.
//
// An empty printer name ("") monitors a printer known only by its port (give --port and
// --driver then). When a step fails, it names each piece the monitoring needs that cannot be
// found or loaded (the two-way library, the driver's registry library, setup data and profile,
// the language library), with the error. Exit code 0 when every step worked and every piece was
// there, 1 when the library refused a step, a piece was missing or no poll read a status, 2 for
// bad arguments, a printer that cannot be read or a library that cannot be loaded.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CJobSide.h"
#include "COrderSide.h"
#include "CStartedProcesses.h"
#include "api/IkwMon01.h"
#include "engine/CStatusInfo.h"
#include "engine/CTwApiChannel.h"
#include "engine/StatusTables.h"
#include "foundation/CDatReader.h"
#include "foundation/CDriverLibPath.h"
#include "foundation/DriverPaths.h"
#include "foundation/JobRequestBlock.h"
#include "foundation/LanguageChoice.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/clock.h"
#include "ikw/modules.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/windows.h"

namespace {

// The window export's view type for a job that is followed: progress, with the job's request.
constexpr int kProgressView = 3;
// How often the job side looks at the status window between two polls.
constexpr DWORD kWatchStepMs = 250;

struct Options {
    int nPolls{12};
    int nErrorsAsked{0};
    std::u16string strLibrary;
    std::u16string strPrinter;
    std::u16string strModel;
    std::u16string strPort;
    std::u16string strDriver;
    std::string strPictures; // --view
    std::string strOrder;    // --order
    DWORD dwOpenViewJob{0};  // --open-view
};

struct Exports {
    PFN_PrMonitoringStart start{nullptr};
    PFN_PrGetChannel channel{nullptr};
    PFN_PrCheckModelID checkModel{nullptr};
    PFN_PrGetTimerValue timer{nullptr};
    PFN_PrGetStatus status{nullptr};
    PFN_PrMonitoringEnd end{nullptr};
};

std::string U8(std::u16string_view text) {
    return ikw::ToUtf8(text);
}

constexpr char kUsage[] = "usage: monitor-caller [--polls N] [--errors] [--library <path>] [--port <port>] "
                          "[--driver <driver>] [--view <folder>] <printer name> <model id>\n"
                          "       monitor-caller --order <picture> <printer name> <model id>\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int Help() {
    std::fputs(kUsage, stdout);
    std::fputs(
        "Monitors one printer of the machine root IKW_ROOT through the monitoring library's exports,\n"
        "printing each status with its message, ink levels and popup and sound decisions.\n"
        "  --polls N           statuses to read, one per polling interval (default 12)\n"
        "  --errors            ask the library for the error statuses too\n"
        "  --library <path>    the monitoring library's Windows path (default: the profile's PrnDll)\n"
        "  --port <port>       the printer's port (default: the installed printer's)\n"
        "  --driver <driver>   the printer's driver (default: the installed printer's)\n"
        "  --view <folder>     play the job side and keep a picture of each status window layout there\n"
        "  --order <picture>   play the driver's ordering program instead: open the printer's ink\n"
        "                      order dialog through PrOrdivaPopUp, keep its picture (PNG) and close it\n"
        "  --help              this text\n"
        "An empty printer name (\"\") monitors a printer known only by its port and driver.\n"

        "Exit code 0: every step worked; 1: the library refused a step or no status was read;\n"
        "2: bad arguments, a printer that cannot be read or a library that cannot be loaded.\n",
        stdout);
    std::printf("The machine root: %s\n", ikw::RootDirForPeople().c_str());
    return 0;
}

bool ParseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--polls" && hasValue) {
            options.nPolls = std::atoi(argv[++i]);
        } else if (arg == "--errors") {
            options.nErrorsAsked = 1;
        } else if (arg == "--library" && hasValue) {
            options.strLibrary = ikw::FromUtf8(argv[++i]);
        } else if (arg == "--port" && hasValue) {
            options.strPort = ikw::FromUtf8(argv[++i]);
        } else if (arg == "--driver" && hasValue) {
            options.strDriver = ikw::FromUtf8(argv[++i]);
        } else if (arg == "--view" && hasValue) {
            options.strPictures = argv[++i];
        } else if (arg == "--order" && hasValue) {
            options.strOrder = argv[++i];
        } else if (arg == "--open-view" && hasValue) {
            options.dwOpenViewJob = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
            if (options.dwOpenViewJob == 0) {
                return false;
            }
        } else if (arg.rfind("--", 0) == 0) {
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2 || options.nPolls < 1) {
        return false;
    }
    options.strPrinter = ikw::FromUtf8(positional[0]);
    options.strModel = ikw::FromUtf8(positional[1]);
    return true;
}

// Says why a printer could not be read: only a printer the spooler does not know is "not
// installed"; any other failure (the registry behind it, for one) is named with its code.
bool PrinterFailed(const std::u16string& name, const char* step) {
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_PRINTER_NAME) {
        std::printf("printer \"%s\" is not installed in the machine root %s\n", U8(name).c_str(),
                    ikw::RootDirForPeople().c_str());
    } else {
        std::printf("cannot read printer \"%s\": %s failed (error %u)\n", U8(name).c_str(), step,
                    static_cast<unsigned>(error));
    }
    return false;
}

// Driver and port of an installed printer, and the folder of its driver's files.
bool FindPrinter(Options& options, std::u16string& driverFolder) {
    HANDLE printer = nullptr;
    std::u16string name = options.strPrinter;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) {
        return PrinterFailed(name, "OpenPrinter");
    }
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed + 1);
    if (needed == 0 || !GetPrinterW(printer, 2, info.data(), needed, &needed)) {
        PrinterFailed(name, "GetPrinter");
        ClosePrinter(printer);
        return false;
    }
    const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    if (options.strDriver.empty() && p2->pDriverName != nullptr) {
        options.strDriver = p2->pDriverName;
    }
    if (options.strPort.empty() && p2->pPortName != nullptr) {
        options.strPort = p2->pPortName;
    }
    needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> driver(needed + 1);
    if (needed != 0 && GetPrinterDriverW(printer, nullptr, 2, driver.data(), needed, &needed)) {
        const auto* d2 = reinterpret_cast<const DRIVER_INFO_2W*>(driver.data());
        if (d2->pDriverPath != nullptr) {
            driverFolder = d2->pDriverPath;
            driverFolder.resize(driverFolder.find_last_of(u'\\') + 1);
        }
    }
    ClosePrinter(printer);
    return true;
}

template <class F>
bool Bind(HMODULE library, const char* name, F& out) {
    out = reinterpret_cast<F>(GetProcAddress(library, name));
    if (out == nullptr) {
        std::printf("the library has no %s\n", name);
    }
    return out != nullptr;
}

// What the stored reply tells beyond the numbers: the status message and the ink levels. The
// monitoring library stores the last reply it delivered as "Status" and "Channel" of the
// printer's per-user key, which every program of the user may read.
struct StoredStatus {
    std::u16string strMessage;
    std::string strInks;
    DWORD dwJobId{0}; // the printer's job, 0 for none
    std::u16string strJobName;
};

StoredStatus ReadStoredStatus(const Options& options, HMODULE resources, int realStatusNo) {
    StoredStatus stored;
    const bool byPort = options.strPrinter.empty();
    WCHAR path[261] = {};
    if (GetTargetPrnKey(byPort ? options.strPort.c_str() : options.strPrinter.c_str(), byPort ? TRUE : FALSE,
                        path, 260) != 0) {
        return stored;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return stored;
    }
    DWORD channel = 0;
    DWORD size = sizeof channel;
    RegQueryValueExW(key, u"Channel", nullptr, nullptr, reinterpret_cast<LPBYTE>(&channel), &size);
    size = 0;
    std::vector<char> reply;
    if (RegQueryValueExW(key, u"Status", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        reply.resize(size);
        if (RegQueryValueExW(key, u"Status", nullptr, nullptr, reinterpret_cast<LPBYTE>(reply.data()),
                             &size) != ERROR_SUCCESS) {
            reply.clear();
        }
    }
    RegCloseKey(key);

    int kind = 0;
    for (const StatusChannelRow& row : g_StatusChannelTable) {
        if (row.dwChannel == channel && row.dwChannel != 0) {
            kind = row.wKind;
            break;
        }
    }
    const int index = CStatusInfo::SearchStatusInfo(kind, realStatusNo);
    if (index >= 0 && resources != nullptr) {
        WCHAR text[512] = {};
        if (LoadStringW(resources, static_cast<UINT>(g_StatusInfoTable[index].MainMsgId), text, 511) > 0) {
            stored.strMessage = text;
        }
    }
    StatusBuff buff;
    if (kind == 1 && !reply.empty() &&
        CStatusInfo::ConvertStatusInfo(&buff, reply.data(), static_cast<int>(reply.size())) != 0) {
        stored.dwJobId = buff.dwJobId;
        for (std::size_t i = 0; i < sizeof buff.szJobName && buff.szJobName[i] != '\0'; ++i) {
            stored.strJobName.push_back(static_cast<char16_t>(static_cast<unsigned char>(buff.szJobName[i])));
        }
        static constexpr const char* kColours[] = {"?", "black", "cyan", "magenta", "yellow"};
        for (int i = 0; i < buff.bInkCount && i < STATUSBUFF_MAX_INKS; ++i) {
            const int colour = i < buff.bInkCodeCount ? InkCodeToColorCode(buff.wInkCode[i]) : 0;
            const char* name = colour >= 0 && colour <= 4 ? kColours[colour] : "?";
            char item[48];
            const BYTE level = buff.bInkLevel[i];
            if (level <= 100) {
                std::snprintf(item, sizeof item, "%s%s %u%%", stored.strInks.empty() ? "" : ", ", name,
                              static_cast<unsigned>(level));
            } else {
                std::snprintf(item, sizeof item, "%s%s (0x%02X)", stored.strInks.empty() ? "" : ", ", name,
                              static_cast<unsigned>(level));
            }
            stored.strInks += item;
        }
    }
    return stored;
}

// Loads a library the way the monitoring library will, to tell whether it can: the error when
// it cannot, 0 when it loads.
DWORD TryLoad(const std::u16string& path, DWORD flags = 0) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, flags);
    if (module == nullptr) {
        return GetLastError();
    }
    FreeLibrary(module);
    return 0;
}

// Names every piece of the monitoring that is missing or does not load; the count of them.
int ReportMissingPieces(const Options& options) {
    int missing = 0;
    const auto report = [&missing](const char* piece, const std::u16string& path, DWORD error) {
        if (path.empty()) {
            std::printf("%s: not found\n", piece);
        } else {
            std::printf("%s: cannot load %s (error %u)\n", piece, U8(path).c_str(),
                        static_cast<unsigned>(error));
        }
        ++missing;
    };
    LPCWSTR driver = options.strDriver.c_str();
    LPCWSTR model = options.strModel.c_str();
    LPCWSTR printer = options.strPrinter.c_str();
    WCHAR path[261] = {};

    // The two-way library: the one the driver names, else the system's.
    WCHAR named[261] = {};
    std::u16string own;
    if (GetDriverKeyString(named, 260, u"TWAPI32", driver, model, printer) &&
        GetInstallPath(path, 260, driver, model, printer)) {
        own = std::u16string(path) + named;
    }
    const std::u16string system = u"C:\\Windows\\System32\\TWAPI.DLL";
    DWORD error = 0;
    if ((own.empty() || TryLoad(own) != 0) && (error = TryLoad(system)) != 0) {
        report("two-way library", system, error);
    }

    CDriverLibPath registryLibrary;
    const BOOL found =
        printer[0] != 0 ? registryLibrary.FindByPrinter(printer) : registryLibrary.FindByDriver(driver);
    if (!found) {
        report("driver registry library", u"", 0);
    } else if ((error = TryLoad(registryLibrary.GetLibraryPath())) != 0) {
        report("driver registry library", registryLibrary.GetLibraryPath(), error);
    }

    std::u16string setupData;
    if (!(printer[0] != 0 ? CDatReader::GetSetupDataPath(printer, setupData)
                          : CDatReader::GetSetupDataPathByDriver(driver, setupData)) ||
        !FileExists(setupData.c_str())) {
        report("driver setup data", u"", 0);
    }
    if (!GetProfilePath(path, 260, driver, model, printer) || !FileExists(path)) {
        report("model profile", u"", 0);
    }
    if (!GetResPath(path, 260, driver, model, printer) || path[0] == u'\0') {
        report("language library", u"", 0);
    } else if ((error = TryLoad(path, LOAD_LIBRARY_AS_DATAFILE)) != 0) {
        report("language library", path, error);
    }
    return missing;
}

const char* ModelAnswer(int result) {
    switch (result) {
    case 1:
        return "the printer is this model";
    case 2:
        return "the printer is another model";
    default:
        return "the model could not be checked";
    }
}

// The second process of --view: the status window for the followed job, through the window
// export, which returns once the window has closed; its result is the exit code.
int OpenView(HMODULE library, const Options& options) {
    PFN_PrStartView startView = nullptr;
    if (!Bind(library, "PrStartView", startView)) {
        return 2;
    }
    WCHAR profile[261] = {};
    WCHAR resources[261] = {};
    if (!GetProfilePath(profile, 260, options.strDriver.c_str(), options.strModel.c_str(),
                        options.strPrinter.c_str()) ||
        !GetResPath(resources, 260, options.strDriver.c_str(), options.strModel.c_str(),
                    options.strPrinter.c_str())) {
        std::printf("the printer's profile names no language library\n");
        return 2;
    }
    // The window's process runs as the driver's job side does, from the progress agent's folder,
    // where the window's progress meter finds the agent's library.
    ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\IKWJOB.EXE");
    // The job's option marks it as one the window's progress meter shows.
    std::vector<BYTE> request =
        jobblock::MakeBlock({{JOBREQ_ENTRY_JOBID, ikw::FromUtf8(std::to_string(options.dwOpenViewJob))},
                             {JOBREQ_ENTRY_OPTION, u"1"}},
                            {});
    return startView(kProgressView, options.strPrinter.c_str(), options.strDriver.c_str(),
                     options.strPort.c_str(), options.strModel.c_str(), profile, resources, request.data(),
                     static_cast<DWORD>(request.size()));
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return Help();
        }
    }
    // What the caller starts ends with it; here it is made before anything is started.
    const CStartedProcesses startedProcesses;
    Options options;
    if (!ParseArguments(argc, argv, options)) {
        return Usage();
    }
    if (options.dwOpenViewJob != 0) {
        // The status window's process is the caller's: it ends when the caller ends, by SIGKILL
        // too, and ends what it started in turn.
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            return 2;
        }
    }
    std::u16string driverFolder;
    if (!options.strPrinter.empty() && !FindPrinter(options, driverFolder)) {
        return 2;
    }
    if (options.strLibrary.empty()) {
        // The library the model's profile names ("PrnDll"), as the system itself loads it;
        // else the one in the driver's folder.
        WCHAR path[261] = {};
        options.strLibrary = GetPrnDllPath(path, 260, options.strDriver.c_str(), options.strModel.c_str(),
                                           options.strPrinter.c_str())
                                 ? std::u16string(path)
                                 : driverFolder + u"IKWMON01.DLL";
    }
    HMODULE library = LoadLibraryW(options.strLibrary.c_str());
    if (library == nullptr) {
        std::printf("cannot load %s (error %u)\n", U8(options.strLibrary).c_str(),
                    static_cast<unsigned>(GetLastError()));
        return 2;
    }
    if (options.dwOpenViewJob != 0) {
        const int viewed = OpenView(library, options);
        FreeLibrary(library);
        return viewed;
    }
    if (!options.strOrder.empty()) {
        PFN_PrOrdivaPopUp popUp = nullptr;
        const bool pictured =
            Bind(library, "PrOrdivaPopUp", popUp) &&
            COrderSide(options.strOrder)
                .Run(popUp, options.strPrinter, options.strDriver, options.strPort, options.strModel);
        FreeLibrary(library);
        return pictured ? 0 : 1;
    }
    Exports pr;
    if (!Bind(library, "PrMonitoringStart", pr.start) || !Bind(library, "PrGetChannel", pr.channel) ||
        !Bind(library, "PrCheckModelID", pr.checkModel) || !Bind(library, "PrGetTimerValue", pr.timer) ||
        !Bind(library, "PrGetStatus", pr.status) || !Bind(library, "PrMonitoringEnd", pr.end)) {
        FreeLibrary(library);
        return 2;
    }
    // The message texts come from the model's language resource library.
    WCHAR resourcePath[261] = {};
    HMODULE resources = nullptr;
    if (GetResPath(resourcePath, 260, options.strDriver.c_str(), options.strModel.c_str(),
                   options.strPrinter.c_str()) &&
        resourcePath[0] != u'\0') {
        resources = LoadLibraryExW(resourcePath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }

    const std::string who =
        options.strPrinter.empty() ? "port " + U8(options.strPort) : U8(options.strPrinter);
    std::printf("monitoring %s (driver %s, port %s, model %s)\n", who.c_str(), U8(options.strDriver).c_str(),
                U8(options.strPort).c_str(), U8(options.strModel).c_str());
    // The library's own results stay as they are; once a step fails (or the messages cannot be
    // shown), or at the end of a run that went well, the pieces it lacks are named here, once:
    // a piece the library does without (the profile, for one) still fails the run.
    int failures = resources == nullptr ? 1 : 0;
    bool diagnosed = false;
    const auto diagnose = [&] {
        if (!diagnosed) {
            diagnosed = true;
            failures += ReportMissingPieces(options);
        }
    };
    const int started =
        pr.start(nullptr, options.strPrinter.c_str(), options.strDriver.c_str(), options.strPort.c_str(),
                 options.strModel.c_str(), nullptr, nullptr, nullptr);
    std::printf("PrMonitoringStart -> %d\n", started);
    if (started != 0) {
        std::printf("could not monitor: the monitoring library refused to start\n");
        diagnose();
        FreeLibrary(library);
        return 1;
    }
    DWORD channel = 0;
    const int opened = pr.channel(&channel);
    std::printf("PrGetChannel -> %d, status channel %#x\n", opened, static_cast<unsigned>(channel));
    failures += opened != 0 ? 1 : 0;
    const int model = pr.checkModel();
    std::printf("PrCheckModelID -> %d: %s\n", model, ModelAnswer(model));
    int network = 0;
    const int seconds = pr.timer(channel, &network);
    std::printf("PrGetTimerValue -> %d s, %s channel\n", seconds, network != 0 ? "network" : "local");
    failures += seconds < 0 ? 1 : 0;
    if (failures > 0) {
        diagnose();
    }
    int interval = seconds > 0 ? seconds : 5;
    // Without a channel at the start the interval was a guess: the library looks for the channel
    // again while it polls, and the first poll that reads the printer tells its kind.
    bool intervalKnown = opened == 0;
    const DWORD startTick = GetTickCount();
    int read = 0;
    std::unique_ptr<CJobSide> jobSide;
    if (!options.strPictures.empty() && !options.strPrinter.empty()) {
        jobSide = std::make_unique<CJobSide>(options.strPrinter, options.strModel, options.strPictures);
    }
    for (int poll = 0; poll < options.nPolls; ++poll) {
        if (poll > 0 && jobSide) {
            // The window is watched between the polls too, so that a short layout is pictured.
            for (DWORD slept = 0; slept < static_cast<DWORD>(interval) * 1000; slept += kWatchStepMs) {
                Sleep(kWatchStepMs);
                jobSide->Watch();
            }
        } else if (poll > 0) {
            Sleep(static_cast<DWORD>(interval) * 1000);
        }
        int popup = 0;
        int sound = 0;
        int printing = 0;
        int real = 0;
        int simple = 0;
        const int result = pr.status(options.nErrorsAsked, &popup, &sound, &printing, &real, &simple);
        const double at = static_cast<double>(GetTickCount() - startTick) / 1000.0;
        if (result != 1) {
            std::printf("[%5.1f s] PrGetStatus -> %d (%s)\n", at, result,
                        result == 0 ? "no status now" : "failed");
            failures += result < 0 ? 1 : 0;
            continue;
        }
        read += real != 0 ? 1 : 0;
        if (!intervalKnown && real != 0) {
            intervalKnown = true;
            const int now = pr.timer(0, &network);
            if (now > 0 && now != interval) {
                interval = now;
                std::printf("PrGetTimerValue -> %d s, %s channel\n", now, network != 0 ? "network" : "local");
            }
        }
        const StoredStatus stored = real != 0 ? ReadStoredStatus(options, resources, real) : StoredStatus();
        std::printf("[%5.1f s] status %d (simple %d)%s%s | %s | popup %s, sound %s, printing %d\n", at, real,
                    simple, stored.strMessage.empty() ? (real == 0 ? " no reply" : "") : " ",
                    U8(stored.strMessage).c_str(),
                    stored.strInks.empty() ? "inks -" : ("inks " + stored.strInks).c_str(),
                    popup != 0 ? "yes" : "no", sound != 0 ? "yes" : "no", printing);
        if (jobSide) {
            jobSide->Update(stored.dwJobId, stored.strJobName, real, stored.strMessage, popup != 0);
        }
        std::fflush(stdout);
    }
    if (jobSide) {
        jobSide->Finish();
        jobSide.reset();
    }
    if (read == 0) {
        std::printf("could not monitor: no poll read the printer's status\n");
        ++failures;
        diagnose();
    }
    const int ended = pr.end();
    std::printf("PrMonitoringEnd -> %d\n", ended);
    failures += ended != 0 ? 1 : 0;
    diagnose();
    if (resources != nullptr) {
        FreeLibrary(resources);
    }
    FreeLibrary(library);
    return failures == 0 ? 0 : 1;
}
