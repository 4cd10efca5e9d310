#include "progressservice/AgentScenario.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ikw/calllog.h"
#include "ikw/clock.h"
#include "ikw/text.h"
#include "win/file.h"
#include "win/spooler.h"

namespace progresssvc {

namespace {

using Json = nlohmann::json;
using Record = nlohmann::ordered_json;

// Job information ids the agent answers.
enum : DWORD {
    kWinJobId = 3,
    kHostInfo = 4,
    kPaperId = 21,
    kInkSet = 22,
    kDocument = 23,
    kPaperSource = 24,
    kMediaType = 25,
    kPaperSize = 26,
    kJobStatus = 101,
    kSheets = 102,
    kProgress = 103,
    kRemainTime = 104,
    kCommand = 201,
    kDelReason = 202,
    kWaitReason = 203,
};

constexpr DWORD kPaused = 0x10;
// Wait bits the agent clears itself when an ink-saving command answers them.
constexpr DWORD kAnsweredByCommand = 0x20 | 0x20000;
constexpr std::size_t kHostData = 32;
constexpr std::size_t kInkSetEntries = 32; // the count and 31 ids

// A number, or a string in C notation ("0x20"), within [0, limit].
std::uint64_t Number(const Json& j, std::uint64_t limit, const char* what) {
    std::uint64_t v = 0;
    if (j.is_number_unsigned()) {
        v = j.get<std::uint64_t>();
    } else if (j.is_number_integer() && j.get<std::int64_t>() >= 0) {
        v = static_cast<std::uint64_t>(j.get<std::int64_t>());
    } else if (j.is_string()) {
        const std::string s = j.get<std::string>();
        std::size_t used = 0;
        try {
            v = std::stoull(s, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != s.size() || s[0] == '-') {
            throw std::runtime_error(std::string(what) + ": not a number");
        }
    } else {
        throw std::runtime_error(std::string(what) + ": not a number");
    }
    if (v > limit) {
        throw std::runtime_error(std::string(what) + ": out of range");
    }
    return v;
}

DWORD Dword(const Json& j, const char* what) {
    return static_cast<DWORD>(Number(j, 0xFFFFFFFFu, what));
}

std::u16string Text(const Json& j, const char* what) {
    if (!j.is_string()) {
        throw std::runtime_error(std::string(what) + ": not a string");
    }
    return ikw::FromUtf8(j.get<std::string>());
}

std::string Utf8(const std::u16string& s) {
    return ikw::ToUtf8(s);
}

template <std::size_t N>
void Pair(const Json& j, std::array<DWORD, N>& out, const char* what) {
    if (!j.is_array() || j.size() != N) {
        throw std::runtime_error(std::string(what) + ": wants " + std::to_string(N) + " numbers");
    }
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = Dword(j[i], what);
    }
}

AgentJob ParseJob(const Json& j) {
    if (!j.is_object()) {
        throw std::runtime_error("job: not an object");
    }
    AgentJob job;
    job.agentId = Dword(j.at("agent"), "agent");
    job.winId = Dword(j.at("win"), "win");
    if (job.agentId == 0) {
        throw std::runtime_error("agent: 0 is no job");
    }
    if (j.contains("document")) {
        job.document = Text(j["document"], "document");
    }
    if (j.contains("paper_ids")) {
        const Json& ids = j["paper_ids"];
        if (!ids.is_array() || ids.size() != 3) {
            throw std::runtime_error("paper_ids: wants 3 numbers");
        }
        for (std::size_t i = 0; i < 3; ++i) {
            job.paperIds[i] = static_cast<WORD>(Number(ids[i], 0xFFFF, "paper_ids"));
        }
    }
    const std::pair<const char*, std::u16string*> texts[] = {
        {"paper_source", &job.paperSource}, {"media_type", &job.mediaType}, {"paper_size", &job.paperSize}};
    for (const auto& [key, field] : texts) {
        if (j.contains(key)) {
            *field = Text(j[key], key);
        }
    }
    if (j.contains("status")) {
        job.status = Dword(j["status"], "status");
    }
    if (j.contains("sheets")) {
        Pair(j["sheets"], job.sheets, "sheets");
    }
    if (j.contains("progress")) {
        Pair(j["progress"], job.progress, "progress");
    }
    if (j.contains("step")) {
        job.step = Dword(j["step"], "step");
    }
    if (j.contains("hold_until")) {
        job.holdUntil = Text(j["hold_until"], "hold_until");
    }
    if (j.contains("spooled")) {
        if (!j["spooled"].is_boolean()) {
            throw std::runtime_error("spooled: wants true or false");
        }
        job.spooled = j["spooled"].get<bool>();
    }
    if (j.contains("remain")) {
        job.remain = Dword(j["remain"], "remain");
    }
    if (j.contains("wait")) {
        job.wait = Dword(j["wait"], "wait");
    }
    if (j.contains("print_ms")) {
        job.printMs = Dword(j["print_ms"], "print_ms");
    }
    if (j.contains("host")) {
        const Json& h = j["host"];
        if (!h.is_object()) {
            throw std::runtime_error("host: not an object");
        }
        job.host[0] = static_cast<BYTE>(Number(h.value("length", Json(0)), 0xFF, "host length"));
        job.host[1] = static_cast<BYTE>(Number(h.value("m1", Json(0)), 0xFF, "host m1"));
        const std::string hex = h.contains("data") ? Utf8(Text(h["data"], "host data")) : std::string();
        if (hex.size() % 2 != 0 || hex.size() / 2 > kHostData) {
            throw std::runtime_error("host data: at most 32 bytes of hex");
        }
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            const int hi = ikw::HexDigitValue(hex[i]);
            const int lo = ikw::HexDigitValue(hex[i + 1]);
            if (hi < 0 || lo < 0) {
                throw std::runtime_error("host data: not hex");
            }
            job.host[2 + i / 2] = static_cast<BYTE>(hi * 16 + lo);
        }
    }
    if (j.contains("inkset")) {
        const Json& ink = j["inkset"];
        if (!ink.is_array() || ink.empty() || ink.size() > kInkSetEntries) {
            throw std::runtime_error("inkset: 1 to 32 numbers");
        }
        for (const auto& v : ink) {
            job.inkset.push_back(static_cast<WORD>(Number(v, 0xFFFF, "inkset")));
        }
    }
    if (j.contains("missing")) {
        if (!j["missing"].is_array()) {
            throw std::runtime_error("missing: not a list");
        }
        for (const auto& v : j["missing"]) {
            job.missing.insert(Dword(v, "missing"));
        }
    }
    return job;
}

// Text into a buffer of `size` bytes: cut to fit, always terminated.
DWORD PutText(const std::u16string& text, BYTE* buffer, DWORD size) {
    const std::size_t room = size / 2;
    if (room == 0) {
        return 0;
    }
    const std::size_t n = std::min(text.size(), room - 1);
    std::memcpy(buffer, text.data(), n * 2);
    std::memset(buffer + n * 2, 0, 2);
    return static_cast<DWORD>((n + 1) * 2);
}

} // namespace

bool ParseScenario(const std::string& json, Scenario& scenario, std::string& error) {
    scenario = Scenario();
    try {
        const Json root = Json::parse(json);
        if (!root.is_object()) {
            throw std::runtime_error("scenario: not an object");
        }
        if (root.contains("listen")) {
            const Json& l = root["listen"];
            if (!l.is_object()) {
                throw std::runtime_error("listen: not an object");
            }
            scenario.listen.protSeq = Text(l.value("protseq", Json("ncalrpc")), "protseq");
            scenario.listen.server = Text(l.value("server", Json("")), "server");
            scenario.listen.endpoint = Text(l.value("endpoint", Json("")), "endpoint");
        }
        if (root.contains("behaviour")) {
            scenario.behaviour = root["behaviour"].is_string() ? root["behaviour"].get<std::string>() : "";
            static const std::set<std::string> kinds{"answer", "fail", "drop", "silent"};
            if (kinds.count(scenario.behaviour) == 0) {
                throw std::runtime_error("behaviour: answer, fail, drop or silent");
            }
        }
        if (root.contains("fail")) {
            if (!root["fail"].is_array()) {
                throw std::runtime_error("fail: not a list");
            }
            for (const auto& name : root["fail"]) {
                scenario.failing.insert(Utf8(Text(name, "fail")));
            }
        }
        if (root.contains("load_result")) {
            scenario.loadResult = static_cast<int>(Number(root["load_result"], 0x7FFFFFFF, "load_result"));
        }
        if (root.contains("open_handle")) {
            scenario.openHandle = static_cast<int>(Number(root["open_handle"], 0x7FFFFFFF, "open_handle"));
        }
        if (root.contains("log")) {
            scenario.log = Text(root["log"], "log");
        }
        if (root.contains("jobs")) {
            if (!root["jobs"].is_array()) {
                throw std::runtime_error("jobs: not a list");
            }
            for (const auto& j : root["jobs"]) {
                scenario.jobs.push_back(ParseJob(j));
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
        scenario = Scenario();
        return false;
    }
    return true;
}

Agent::Agent(Scenario scenario, std::u16string logPath)
    : m_scenario(std::move(scenario)), m_log(std::move(logPath)) {}

bool Agent::Record(const char* name, const std::string& args) {
    if (!m_log.empty()) {
        ikw::AppendCallRecord(m_log, std::string("{\"call\":\"") + name + "\"" + args + "}");
    }
    return m_scenario.failing.count(name) == 0;
}

AgentJob* Agent::Find(DWORD agentId) {
    for (auto& job : m_scenario.jobs) {
        if (job.agentId == agentId && !job.ended) {
            return &job;
        }
    }
    return nullptr;
}

AgentJob* Agent::Current() {
    for (auto& job : m_scenario.jobs) {
        if (!job.ended) {
            return &job;
        }
    }
    return nullptr;
}

namespace {
std::string Field(const char* key, const std::string& text) {
    Record r = text; // escapes the text as JSON
    return std::string(",\"") + key + "\":" + r.dump(-1, ' ', false, Json::error_handler_t::replace);
}
std::string Field(const char* key, std::uint64_t v) {
    return std::string(",\"") + key + "\":" + std::to_string(v);
}
} // namespace

void Agent::FollowSpooler(AgentJob& job) const {
    if (!job.spooled || job.complete) {
        return;
    }
    std::u16string name = m_printer;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) {
        return;
    }
    DWORD needed = 0;
    SetLastError(ERROR_SUCCESS);
    GetJobW(printer, job.winId, 1, nullptr, 0, &needed);
    const DWORD error = GetLastError();
    ClosePrinter(printer);
    if (needed == 0 || error == ERROR_INVALID_PARAMETER) {
        job.complete = true;
    }
}

void Agent::FollowClock(AgentJob& job) {
    if (job.printMs == 0) {
        return;
    }
    const ULONGLONG now = std::max<ULONGLONG>(1, ikw::VirtualMilliseconds());
    // The time since the last report counts as printed unless the job is paused or the printer,
    // as it now answers, stands still on an error.
    if (job.lastTick != 0 && (job.status & kPaused) == 0 && !m_watch.Stopped(m_printer, m_port)) {
        job.printedMs = std::min<ULONGLONG>(job.printMs, job.printedMs + (now - job.lastTick));
    }
    job.lastTick = now;
    const ULONGLONG done = job.printedMs;
    const DWORD pages = job.sheets[1];
    if (pages != 0) {
        // The page now printing, the last once all are printed.
        job.sheets[0] = static_cast<DWORD>(std::min<ULONGLONG>(pages, 1 + done * pages / job.printMs));
    }
    job.progress[0] = static_cast<DWORD>(static_cast<ULONGLONG>(job.progress[1]) * done / job.printMs);
    job.remain = static_cast<DWORD>((job.printMs - done + 999) / 1000);
}

int Agent::Load(const std::u16string& printer, const std::u16string& interfaceName) {
    std::lock_guard hold(m_lock);
    m_printer = printer;
    // The library the client names is only recorded: this agent never loads anything.
    return Record("Load", Field("printer", Utf8(printer)) + Field("interface", Utf8(interfaceName)))
               ? m_scenario.loadResult
               : 0;
}

int Agent::Free() {
    std::lock_guard hold(m_lock);
    return Record("Free", "") ? 1 : 0;
}

int Agent::Open(const std::u16string& printer, const std::u16string& port, DWORD level, const BYTE* data,
                DWORD n) {
    std::lock_guard hold(m_lock);
    DWORD winJob = 0;
    if (data != nullptr && n >= 4) {
        std::memcpy(&winJob, data, 4);
    }
    if (!printer.empty()) {
        m_printer = printer;
    }
    m_port = port;
    const std::string args = Field("printer", Utf8(printer)) + Field("port", Utf8(port)) +
                             Field("level", level) + Field("job", winJob) + Field("size", n);
    if (!Record("Open", args)) {
        return 0;
    }
    for (const auto& job : m_scenario.jobs) {
        if (!job.ended && job.winId == winJob && n >= 4) {
            return m_scenario.openHandle;
        }
    }
    return 0;
}

int Agent::Close() {
    std::lock_guard hold(m_lock);
    return Record("Close", "") ? 1 : 0;
}

int Agent::Test() {
    std::lock_guard hold(m_lock);
    return Record("Test", "") && Current() != nullptr ? 1 : 0;
}

int Agent::GetCurrentJob() {
    std::lock_guard hold(m_lock);
    const AgentJob* job = Current();
    return Record("GetCurrentJob", "") && job != nullptr ? static_cast<int>(job->agentId) : 0;
}

int Agent::TestJob(DWORD jobId) {
    std::lock_guard hold(m_lock);
    AgentJob* job = Find(jobId);
    if (job != nullptr) {
        FollowSpooler(*job);
    }
    const bool held = job != nullptr && !job->holdUntil.empty() &&
                      GetFileAttributesW(job->holdUntil.c_str()) == INVALID_FILE_ATTRIBUTES;
    return Record("TestJob", Field("job", jobId)) && job != nullptr && (!job->complete || held) ? 1 : 0;
}

int Agent::SetJobInfo(DWORD jobId, DWORD infoId, const BYTE* data, DWORD n) {
    std::lock_guard hold(m_lock);
    DWORD value = 0;
    if (data != nullptr && n >= 4) {
        std::memcpy(&value, data, 4);
    }
    if (!Record("SetJobInfo",
                Field("job", jobId) + Field("info", infoId) + Field("value", value) + Field("size", n))) {
        return 0;
    }
    AgentJob* job = Find(jobId);
    if (job == nullptr || data == nullptr || n < 4) {
        return job != nullptr && n > 0 ? 1 : 0; // other payloads are taken as they come
    }
    if (infoId == kCommand) {
        FollowClock(*job); // the time printed so far counts before a pause, none while paused
        if (value == 1) {
            job->status |= kPaused;
        } else if (value == 2) {
            job->status &= ~kPaused;
        } else if (value == 3) {
            job->ended = true; // deleted
        } else if (value >= 10 && value <= 15) {
            job->wait &= ~kAnsweredByCommand; // the ink-saving question is answered
        }
    } else if (infoId == kWaitReason) {
        job->wait &= ~value;
    }
    return 1;
}

int Agent::GetJobInfo(DWORD jobId, DWORD infoId, BYTE* buffer, DWORD size, DWORD* returned) {
    std::lock_guard hold(m_lock);
    if (returned != nullptr) {
        *returned = 0;
    }
    if (!Record("GetJobInfo", Field("job", jobId) + Field("info", infoId) + Field("size", size))) {
        return 0;
    }
    AgentJob* job = Find(jobId);
    if (job == nullptr || buffer == nullptr || job->missing.count(infoId) != 0) {
        return 0;
    }
    std::vector<BYTE> bytes;
    const auto put32 = [&bytes](DWORD v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
        }
    };
    const auto put16 = [&bytes](WORD v) {
        bytes.push_back(static_cast<BYTE>(v));
        bytes.push_back(static_cast<BYTE>(v >> 8));
    };
    const std::u16string* text = nullptr;
    switch (infoId) {
    case kWinJobId:
        put32(job->winId);
        break;
    case kHostInfo:
        bytes.assign(job->host.begin(), job->host.end());
        break;
    case kPaperId:
        for (WORD id : job->paperIds) {
            put16(id);
        }
        break;
    case kInkSet:
        if (job->inkset.empty()) {
            return 0;
        }
        for (std::size_t i = 0; i < kInkSetEntries; ++i) {
            put16(i < job->inkset.size() ? job->inkset[i] : 0);
        }
        break;
    case kDocument:
        text = &job->document;
        break;
    case kPaperSource:
        text = &job->paperSource;
        break;
    case kMediaType:
        text = &job->mediaType;
        break;
    case kPaperSize:
        text = &job->paperSize;
        break;
    case kJobStatus:
        put32(job->status);
        break;
    case kSheets:
        FollowClock(*job);
        put32(job->sheets[0]);
        put32(job->sheets[1]);
        break;
    case kProgress:
        FollowClock(*job);
        put32(job->progress[0]);
        put32(job->progress[1]);
        if (job->printMs != 0 && job->progress[0] >= job->progress[1] && !job->spooled) {
            job->complete = true; // the clock has printed it all
        } else if (job->step != 0) {
            if (job->progress[0] >= job->progress[1]) {
                job->complete = true; // the agent has printed it all
            } else {
                const DWORD left = job->progress[1] - job->progress[0];
                job->progress[0] = left > job->step ? job->progress[0] + job->step : job->progress[1];
            }
        }
        break;
    case kRemainTime:
        FollowClock(*job);
        put32(job->remain);
        break;
    case kWaitReason:
        put32(job->wait);
        break;
    default:
        return 0;
    }
    DWORD n = 0;
    if (text != nullptr) {
        n = PutText(*text, buffer, size);
        if (n == 0) {
            return 0;
        }
    } else {
        if (bytes.size() > size) {
            return 0; // a record that does not fit is not cut
        }
        std::memcpy(buffer, bytes.data(), bytes.size());
        n = static_cast<DWORD>(bytes.size());
    }
    if (returned != nullptr) {
        *returned = n;
    }
    return 1;
}

int Agent::StartProgress(DWORD jobId) {
    std::lock_guard hold(m_lock);
    Record("StartProgress", Field("job", jobId));
    return 1;
}

int Agent::EndProgress(DWORD jobId) {
    std::lock_guard hold(m_lock);
    Record("EndProgress", Field("job", jobId));
    if (AgentJob* job = Find(jobId)) {
        job->ended = true;
    }
    return 1;
}

int Agent::Unused(DWORD procNum) {
    std::lock_guard hold(m_lock);
    Record("Unused", Field("proc", procNum));
    return 0;
}

} // namespace progresssvc
