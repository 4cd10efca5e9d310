/*
 * Starts a program with two pipes in place of its standard streams and looks after it until it is
 * reaped. The constructor builds the pipes, retries the start while resources are short, and keeps
 * only the parent's ends. Both ReadLine forms draw on one buffer, so text read past a line's end
 * waits for the next call, whichever form that is. Wait is the one place that reaps the child and
 * forgets its id; Kill and the destructor go through it.
 */
#include "ChildProcess.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "SpawnEnvironment.h"

namespace ikw::testing {

namespace {

// readlink writes no terminator, so the string is built from the length it returns. A link that
// can't be read gives an empty folder.
std::string ExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return self.substr(0, self.rfind('/'));
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           bool withErrors) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0) {
        return;
    }
    if (::pipe(fromChild) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child, in this order: its ends of the pipes become descriptors 0
    // and 1, and also 2 when errors are wanted.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    if (withErrors) {
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
    }
    // The child must not keep the parent's ends. Holding the write end of its own input, it would
    // never see that input end.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const std::string path =
        program.find('/') == std::string::npos ? ExecutableFolder() + "/" + program : program;
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer to the strings in `all`, which must not change or go away before the
    // spawn. posix_spawn expects the null pointer at the end.
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The child is given a copy of the environment of its own: the array behind `environ` can be
    // moved by a setting changed meanwhile, and the start would then read freed memory.
    const SpawnEnvironment env;
    // The signals that end a program end it by default, as when it is started from a terminal,
    // also where the test program was started with them ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        sigaddset(&ending, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // Starting from ENOMEM lets the loop make its first attempt. With 50 attempts and a pause of
    // 100 ms after each, it gives up after about five seconds; any other error ends it at once.
    int rc = ENOMEM;
    for (int attempt = 0; (rc == ENOMEM || rc == EAGAIN) && attempt < 50; ++attempt) {
        rc = ::posix_spawn(&m_pid, path.c_str(), &actions, &attributes, argv.data(), env.Get());
        if (rc == ENOMEM || rc == EAGAIN) {
            ::usleep(100000);
        }
    }
    // After a failed start the value in m_pid can't be relied on, and Started() and Kill() judge
    // by it.
    if (rc != 0) {
        m_pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The child's ends were closed above. An open write end of the output pipe in this process
    // would keep ReadLine from ever seeing the end of output.
    m_in = toChild[1];
    m_out = fromChild[0];
}

// A child still running is killed and reaped first, so no process outlives the object or stays
// behind as a zombie.
ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        Kill();
    }
    if (m_in >= 0) {
        ::close(m_in);
    }
    if (m_out >= 0) {
        ::close(m_out);
    }
}

std::string ChildProcess::ReadLine() {
    for (;;) {
        const auto eol = m_buffer.find('\n');
        if (eol != std::string::npos) {
            std::string line = m_buffer.substr(0, eol);
            m_buffer.erase(0, eol + 1);
            return line;
        }
        char chunk[256];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // At the end of output, or on a read error, a last line without a newline is still handed
        // over; the call after that gives "".
        if (n <= 0) {
            std::string rest = std::move(m_buffer);
            m_buffer.clear();
            return rest;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// The deadline is fixed once, so output that trickles in doesn't extend the wait. `ended` is only
// ever set to true, so the caller has to clear it beforehand.
std::string ChildProcess::ReadLine(std::chrono::milliseconds within, bool* ended) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        const std::size_t eol = m_buffer.find('\n');
        if (eol != std::string::npos) {
            std::string line = m_buffer.substr(0, eol);
            m_buffer.erase(0, eol + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{m_out, POLLIN, 0};
        if (m_out < 0 || left.count() <= 0) {
            break;
        }
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // A signal cut the wait short; the next round works out the time left anew.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char chunk[1024];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (ended != nullptr) {
                *ended = true;
            }
            break;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::string rest;
    rest.swap(m_buffer);
    return rest;
}

void ChildProcess::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(m_in, text.data(), text.size()) < 0) {
        return;
    }
}

// The signal may be one the child handles or ignores, and the call then lasts until the child does
// end.
int ChildProcess::Kill(int signal) {
    if (m_pid <= 0) {
        return -1;
    }
    ::kill(m_pid, signal);
    return Wait();
}

int ChildProcess::Wait() {
    if (m_pid <= 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(m_pid, &status, 0) != m_pid) {
        return -1;
    }
    // Once reaped, the id can be given to another process, so it is forgotten here and a later
    // Kill can't hit a stranger.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace ikw::testing
