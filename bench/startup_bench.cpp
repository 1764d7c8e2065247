// Start-up as the user sees it: the real tandrel program, a whole fresh process, from its exec to
// its first painted frame on an X server, against a bare Qt program that shows one label
// (bare_window, built by the same tree). Tandrel starts on a data folder holding 5 Pages with
// sealed tokens, so run this inside a D-Bus session with an unlocked keyring (README). The X
// server is a private Xvfb on a free display, started here.
//
// Each run: the time from just before the program is spawned to the first frame (both programs
// print the monotonic clock there, see common/first_frame.h) and the program's own CPU time up to
// that frame; then, after 2 seconds of idling, its private memory (Private_Clean + Private_Dirty
// of /proc/<pid>/smaps_rollup), its proportional share (Pss) and its resident size (Rss). Pages
// of a library that another process maps too are neither private nor wholly ours, so the first
// two move with whatever else runs on the machine; Rss does not. Five runs of each.
//
// BM_StartupInstructions counts the instructions each program runs up to its first frame under
// valgrind's callgrind, once: a figure that a loaded machine does not change.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "common/first_frame.h"
#include "database/database.h"
#include "database/token_seal.h"
#include "summary.h"

extern char** environ;

namespace {

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// The home folder of every run: Tandrel's data folder in it holds a database with 5 Pages whose
// tokens are sealed, as the user's would.
class Home {
public:
    Home() {
        const QString data = QDir(m_dir.path()).filePath(QStringLiteral(".tandrel"));
        QDir().mkdir(data);
        database::set_db_path(QDir(data).filePath(QStringLiteral("tandrel.db")));
        database::init_db();
        for (const char* name : {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"})
            database::add_page(QString::fromLatin1(name), QStringLiteral("fb-") + name,
                               QStringLiteral("token-") + name);
        for (const records::Page& page : database::get_all_pages())
            if (!database::detail::is_sealed(page.page_token.stored()))
                throw std::runtime_error("a token was stored unsealed");
    }
    std::string path() const { return m_dir.path().toStdString(); }

private:
    QTemporaryDir m_dir;
};

// A spawned process with its standard output on a pipe; killed and reaped on destruction.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const char* stderr_path = "/dev/null") {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_path, O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.contains(entry.substr(0, entry.find('='))))
                environment.push_back(entry);
        }
        for (const auto& [name, value] : env)
            if (!value.empty())
                environment.push_back(name + "=" + value);
        std::vector<char*> args, envp;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        m_started_ns = monotonic_ns();
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = out[0];
    }
    ~Child() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    long long started_ns() const { return m_started_ns; }

    // The next line of its standard output that starts with `prefix`, within `timeout_ms`.
    std::optional<std::string> line_starting(const std::string& prefix, int timeout_ms) {
        const long long end = monotonic_ns() + timeout_ms * 1'000'000LL;
        while (true) {
            for (size_t newline; (newline = m_buffer.find('\n')) != std::string::npos;) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                if (line.rfind(prefix, 0) == 0)
                    return line;
            }
            const long long left_ms = (end - monotonic_ns()) / 1'000'000;
            pollfd fd{m_out, POLLIN, 0};
            if (left_ms <= 0 || poll(&fd, 1, int(left_ms)) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, size_t(n));
        }
    }

    // Waits for it to end by itself.
    void wait() {
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    // Ends it now and waits for it.
    void stop() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    long long m_started_ns = 0;
    std::string m_buffer;
};

// A private X server on a display no one else uses, for as long as the benchmarks run.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe2(fds, 0) != 0)
            return;
        // Xvfb picks a free display and writes its number to the descriptor given.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen",  "0",
                              "1280x800x24", "-nolisten",  "tcp", "-noreset", nullptr};
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) !=
            0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c;
        pollfd fd{fds[0], POLLIN, 0};
        while (m_pid > 0 && poll(&fd, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

struct Setting {
    Home home;
    XServer x;
};

Setting& setting() {
    static Setting s;
    return s;
}

// `first_frame`: the value of the variable that has the program report its first frame.
std::map<std::string, std::string> child_environment(const char* first_frame = "1") {
    return {{"HOME", setting().home.path()},
            {"DISPLAY", setting().x.display()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"WAYLAND_DISPLAY", ""},
            {common::FIRST_FRAME_VARIABLE, first_frame}};
}

// Fields of /proc/<pid>/smaps_rollup in KiB.
std::map<std::string, long> smaps_rollup(pid_t pid) {
    std::map<std::string, long> fields;
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string name;
    long kib = 0;
    std::string unit;
    std::string header;
    std::getline(file, header);
    while (file >> name >> kib >> unit)
        fields[name.substr(0, name.size() - 1)] = kib;
    return fields;
}

void BM_Startup(benchmark::State& state, const char* program) {
    if (setting().x.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    double cpu_ms = 0, private_kib = 0, pss_kib = 0, rss_kib = 0;
    for (auto _ : state) {
        Child child({program}, child_environment());
        const auto line = child.line_starting("first-frame ", 30000);
        long long frame_ns = 0, frame_cpu_ns = 0;
        if (!line ||
            std::sscanf(line->c_str(), "first-frame %lld %lld", &frame_ns, &frame_cpu_ns) != 2) {
            state.SkipWithError("no first frame reported");
            return;
        }
        state.SetIterationTime(double(frame_ns - child.started_ns()) / 1e9);
        cpu_ms += double(frame_cpu_ns) / 1e6;
        // Idle: whatever the program does once its window is up has settled.
        state.PauseTiming();
        timespec idle{2, 0};
        nanosleep(&idle, nullptr);
        auto memory = smaps_rollup(child.pid());
        private_kib += double(memory["Private_Clean"] + memory["Private_Dirty"]);
        pss_kib += double(memory["Pss"]);
        rss_kib += double(memory["Rss"]);
        child.stop();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters[bench::CHILD_CPU_COUNTER] = cpu_ms / n;
    state.counters["private_mib"] = private_kib / n / 1024;
    state.counters["pss_mib"] = pss_kib / n / 1024;
    state.counters["rss_mib"] = rss_kib / n / 1024;
}
// Five starts of a whole process, one each.
void five_starts(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)
        ->Iterations(1)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", bench::min_of)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_Startup, bare, BARE_WINDOW_EXE)->Apply(five_starts);
BENCHMARK_CAPTURE(BM_Startup, tandrel, TANDREL_EXE)->Apply(five_starts);

// Instructions up to the first frame, counted by callgrind (all threads): the program ends itself
// right after the frame, before anything queued from it runs.
void BM_StartupInstructions(benchmark::State& state, const char* program) {
    if (setting().x.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    QTemporaryDir dir;
    const std::string log = dir.filePath(QStringLiteral("valgrind.log")).toStdString();
    double instructions = 0;
    for (auto _ : state) {
        {
            Child child({"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program},
                        child_environment("quit"), log.c_str());
            const auto line = child.line_starting("first-frame ", 600000);
            if (!line) {
                state.SkipWithError("no first frame reported (is valgrind installed?)");
                return;
            }
            child.wait();
        }
        // "==pid== Collected : N" closes the log of a run that callgrind saw to its end.
        std::ifstream file(log);
        std::string text;
        for (std::string l; std::getline(file, l);)
            if (const size_t at = l.find("Collected : "); at != std::string::npos)
                text = l.substr(at + 12);
        if (text.empty()) {
            state.SkipWithError("callgrind gave no count");
            return;
        }
        instructions += std::strtod(text.c_str(), nullptr);
    }
    state.counters["minstructions"] = instructions / double(state.iterations()) / 1e6;
}
BENCHMARK_CAPTURE(BM_StartupInstructions, bare, BARE_WINDOW_EXE)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartupInstructions, tandrel, TANDREL_EXE)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv); // the keyring's client needs one to seal tokens
    try {
        setting();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot prepare the data folder (keyring unlocked?): %s\n", e.what());
        return 1;
    }
    return bench::run_benchmarks(
        argc, argv,
        {{"BM_Startup/tandrel", "BM_Startup/bare"},
         {"BM_StartupInstructions/tandrel", "BM_StartupInstructions/bare", false}},
        {"private_mib", "pss_mib", "rss_mib", "minstructions"});
}
