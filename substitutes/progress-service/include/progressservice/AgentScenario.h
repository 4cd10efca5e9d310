// A scripted progress agent: the jobs a printer driver's agent would report, read from a JSON
// scenario, and the agent's operations over them. The interface library (in process) and the
// progress service program (over RPC) both answer from this one model, and both record every
// call as one JSON line in their log.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "progressservice/PrinterWatch.h"
#include "win/types.h"

namespace progresssvc {

struct AgentJob {
    DWORD agentId{0};
    DWORD winId{0};
    std::u16string document;
    std::array<WORD, 3> paperIds{};
    std::u16string paperSource;
    std::u16string mediaType;
    std::u16string paperSize;
    DWORD status{0};
    std::array<DWORD, 2> sheets{};
    std::array<DWORD, 2> progress{0, 100};
    DWORD step{0}; // added to the current progress after each read of it
    DWORD remain{0};
    // A timed job prints its sheets[1] pages in this many virtual milliseconds of printing,
    // counted from its first report and stopped while it is paused or an error stops the
    // printer: the page, the progress and the remaining time follow the clock. 0: they stay as
    // scripted.
    DWORD printMs{0};
    ULONGLONG printedMs{0};
    ULONGLONG lastTick{0}; // 0 until the first report
    DWORD wait{0};
    std::array<BYTE, 34> host{};
    std::vector<WORD> inkset; // count first, then the ids
    std::set<DWORD> missing;  // info ids whose read fails
    bool spooled{false};      // printed once the spooler no longer holds its Windows job
    bool complete{false};     // printed: tests as gone, answers until its reporting ends
    std::u16string holdUntil; // a file (Windows path): a printed job tests as present until it exists
    bool ended{false};
};

struct Listen {
    std::u16string protSeq{u"ncalrpc"};
    std::u16string server;
    std::u16string endpoint;
};

struct Scenario {
    Listen listen;
    // "answer" (default), "fail" (every procedure gives 0), "drop" (the connection is closed
    // without a reply), "silent" (calls are taken and never answered).
    std::string behaviour{"answer"};
    std::set<std::string> failing; // operations that give 0 ("Open", "GetJobInfo", ...)
    int loadResult{7};
    int openHandle{0x51};
    std::u16string log; // Windows path of the call log; the front end's default when empty
    std::vector<AgentJob> jobs;
};

// Fills `scenario` from JSON text; false with a message on anything malformed.
bool ParseScenario(const std::string& json, Scenario& scenario, std::string& error);

// The agent's state over a scenario. Every operation is recorded and serialised.
class Agent {
public:
    // An empty log path records nothing.
    Agent(Scenario scenario, std::u16string logPath);

    int Load(const std::u16string& printer, const std::u16string& interfaceName);
    int Free();
    int Open(const std::u16string& printer, const std::u16string& port, DWORD level, const BYTE* data,
             DWORD n);
    int Close();
    int Test();
    int GetCurrentJob();
    int TestJob(DWORD jobId);
    int SetJobInfo(DWORD jobId, DWORD infoId, const BYTE* data, DWORD n);
    // Never writes more than `size` bytes; texts are cut to fit and always terminated.
    int GetJobInfo(DWORD jobId, DWORD infoId, BYTE* buffer, DWORD size, DWORD* returned);
    int StartProgress(DWORD jobId);
    int EndProgress(DWORD jobId);
    // Procedures that the client never calls: recorded, answered with 0.
    int Unused(DWORD procNum);

    const Scenario& GetScenario() const { return m_scenario; }

private:
    bool Record(const char* name, const std::string& args);
    AgentJob* Find(DWORD agentId);
    AgentJob* Current();
    void FollowSpooler(AgentJob& job) const;
    void FollowClock(AgentJob& job);

    std::mutex m_lock;
    Scenario m_scenario;
    std::u16string m_log;
    std::u16string m_printer; // of the last load or open: its spooler holds the spooled jobs
    std::u16string m_port;    // of the last open
    PrinterWatch m_watch;     // whether an error stops the printer
};

} // namespace progresssvc
