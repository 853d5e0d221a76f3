/*
 * Checks how a filter text maps to a level, which records a stream logger writes, and how the
 * process-wide logger is installed from the environment. Stream tests write to memory or to a
 * device that refuses data. Installation happens once per process, so those tests fork, and the
 * parent compares what the child wrote to stderr.
 */
#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelmo::core {
namespace {

TEST(Log, FilterValues) {
    struct Case {
        const char* value;
        std::optional<LogLevel> level;
    };
    // Letter case is ignored, but the whole value must be a level name: spaces, line feeds,
    // numbers and longer words give no level. A null pointer stands for an unset variable.
    const Case cases[] = {
        {"Warn", LogLevel::Warn},   {"warn", LogLevel::Warn},   {"off", LogLevel::Off},
        {"OFF", LogLevel::Off},     {"eRRoR", LogLevel::Error}, {"info", LogLevel::Info},
        {"Debug", LogLevel::Debug}, {"TRACE", LogLevel::Trace}, {"verbose", std::nullopt},
        {"", std::nullopt},         {" warn", std::nullopt},    {"warn\n", std::nullopt},
        {"warning", std::nullopt},  {"2", std::nullopt},        {nullptr, std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log_filter_from(c.value), c.level) << (c.value ? c.value : "(unset)");
    }
}

std::string capture(LogLevel filter, void (*emit)(Logger&)) {
    char* buf = nullptr;
    std::size_t len = 0;
    // The stream allocates buf itself and sets buf and len when it is flushed or closed.
    std::FILE* f = open_memstream(&buf, &len);
    {
        // The inner scope ends the logger before its stream is closed.
        StderrLogger logger(filter, f);
        emit(logger);
    }
    // Has to come before buf is read, for only now are pointer and length final. The buffer then
    // belongs to the caller, hence the free.
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    return out;
}

void emit_all_levels(Logger& l) {
    for (auto level : {LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug, LogLevel::Trace}) {
        l.log(level, "kelmo::kube", std::string("m ") + std::string(log_level_name(level)));
    }
}

TEST(Log, StderrLoggerWritesRecordsAtOrBelowItsFilter) {
    EXPECT_EQ(capture(LogLevel::Warn, emit_all_levels), "ERROR kelmo::kube: m ERROR\nWARN kelmo::kube: m WARN\n");
    EXPECT_EQ(capture(LogLevel::Trace, emit_all_levels),
              "ERROR kelmo::kube: m ERROR\nWARN kelmo::kube: m WARN\nINFO kelmo::kube: m INFO\n"
              "DEBUG kelmo::kube: m DEBUG\nTRACE kelmo::kube: m TRACE\n");
    EXPECT_EQ(capture(LogLevel::Off, emit_all_levels), "");
}

TEST(Log, ALineThatCannotBeWrittenIsDroppedAndTheProgramGoesOn) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Without buffering, each record meets the write error at once instead of at fclose.
    std::setvbuf(full, nullptr, _IONBF, 0);
    StderrLogger logger(LogLevel::Trace, full);
    emit_all_levels(logger);
    // The second round logs to a stream that has already failed. Nothing is compared; reaching the
    // end is the test.
    emit_all_levels(logger);
    std::fclose(full);
}

// The process-wide logger can be installed once per process, so each case
// runs in a child process with its own KELMO_LOG and captured stderr.
std::string run_child(const char* kelmo_log, bool* installed) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        // From here on, what the child writes to stderr goes into the pipe.
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        // The variable has to be set or cleared before install_from_env reads it, since the child
        // inherits the parent's environment.
        if (kelmo_log) setenv("KELMO_LOG", kelmo_log, 1);
        else unsetenv("KELMO_LOG");
        bool ok = install_from_env();
        int formatted = 0;
        // Counts how often a macro evaluates its arguments. Records above the filter must not
        // evaluate them, so with "Warn" only two of the first four calls count.
        auto count = [&] { return ++formatted; };
        KELMO_LOG_ERROR("app", "e {}", count());
        KELMO_LOG_WARN("kelmo::ssh", "w {}", count());
        KELMO_LOG_INFO("app", "i {}", count());
        KELMO_LOG_TRACE("app", "t {}", count());
        // A second registration is dropped.
        bool again = set_logger(std::make_unique<StderrLogger>(LogLevel::Trace), LogLevel::Trace);
        KELMO_LOG_DEBUG("app", "after second {}", count());
        std::fprintf(stderr, "installed=%d again=%d formatted=%d\n", ok, again, formatted);
        std::fflush(stderr);
        // Ends the child without running exit handlers or flushing stdio buffers copied from the
        // parent, which could repeat test output.
        _exit(0);
    }
    // The parent must drop its own write end, or read would never report the end of the data.
    close(fds[1]);
    std::string out;
    char buf[256];
    // Reads until the child has closed the pipe and only then waits for it, so a child with much
    // output cannot block on a full pipe.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    *installed = out.find("installed=1") != std::string::npos;
    return out;
}

TEST(Log, KelmoLogInstallsTheProcessLogger) {
    struct Case {
        const char* value;
        bool installed;
        std::string output;
    };
    // "off" still installs a logger, so the later one is refused and nothing is written. "verbose"
    // is no level and installs none: the first four records vanish unformatted, the second
    // registration succeeds, and the debug record after it is number 1.
    const Case cases[] = {
        {"Warn", true, "ERROR app: e 1\nWARN kelmo::ssh: w 2\ninstalled=1 again=0 formatted=2\n"},
        // No logger: records are dropped, and a later registration wins.
        {"verbose", false, "DEBUG app: after second 1\ninstalled=0 again=1 formatted=1\n"},
        {"off", true, "installed=1 again=0 formatted=0\n"},
        {nullptr, false, "DEBUG app: after second 1\ninstalled=0 again=1 formatted=1\n"},
        {"info", true, "ERROR app: e 1\nWARN kelmo::ssh: w 2\nINFO app: i 3\ninstalled=1 again=0 formatted=3\n"},
    };
    for (const auto& c : cases) {
        bool installed = false;
        EXPECT_EQ(run_child(c.value, &installed), c.output) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(installed, c.installed);
    }
}

}  // namespace
}  // namespace kelmo::core
