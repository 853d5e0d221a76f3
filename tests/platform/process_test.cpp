#include "platform/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace kelmo::platform {
namespace {

using namespace std::chrono_literals;

ProcessSpec spec(std::vector<std::string> argv) {
    ProcessSpec s;
    s.argv = std::move(argv);
    return s;
}

TEST(Process, ArgumentsPassVerbatimWithoutAShell) {
    auto r = run_process(spec({"printf", "%s|", "a b", "$(echo x)", "*", "'q'", ";ls"}), "", 30s);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->out, "a b|$(echo x)|*|'q'|;ls|");
    EXPECT_TRUE(r->status.success());
}

TEST(Process, StreamsExitCodeEnvironmentAndFolder) {
    auto cat = run_process(spec({"cat"}), std::string(200000, 'z'), 30s);
    ASSERT_TRUE(cat.ok());
    EXPECT_EQ(cat->out.size(), 200000u);

    auto s = spec({"sh", "-c", "echo out; echo err >&2; echo \"$KELMO_T\"; pwd; exit 3"});
    s.env = {{"KELMO_T", "v=1"}};
    s.cwd = "/";
    auto r = run_process(s, "", 30s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->out, "out\nv=1\n/\n");
    EXPECT_EQ(r->err, "err\n");
    EXPECT_EQ(r->status.code, 3);
    EXPECT_FALSE(r->status.success());
}

// A descriptor of ours that is not close-on-exec, as Asio's sockets are not,
// stays out of the program.
TEST(Process, TheProgramGetsNoDescriptorOfOurs) {
    const int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    const int ours = ::fcntl(null, F_DUPFD, 100);  // not close-on-exec
    ::close(null);
    ASSERT_GE(ours, 100);
    const std::string number = std::to_string(ours);
    auto r = run_process(spec({"ls", "/proc/self/fd"}), "", 30s);
    ::close(ours);
    ASSERT_TRUE(r.ok()) << r.error().message();
    std::istringstream in(r->out);
    std::vector<std::string> listed;
    for (std::string w; in >> w;) listed.push_back(w);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "2"), listed.end()) << r->out;
    EXPECT_EQ(std::find(listed.begin(), listed.end(), number), listed.end()) << r->out;
}

TEST(Process, TimeLimitKillsTheProgram) {
    auto r = run_process(spec({"sleep", "60"}), "", 200ms);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->status.signal, SIGKILL);
}

TEST(Process, ReaderThatQuitsEarlyDoesNotKillUs) {
    auto r = run_process(spec({"true"}), std::string(1 << 20, 'x'), 30s);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->status.success());
}

TEST(Process, MissingProgramIsAnError) {
    auto r = run_process(spec({"kelmo-no-such-program"}), "", 5s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "cannot start kelmo-no-such-program: No such file or directory (os error 2)");
    EXPECT_FALSE(run_process(spec({}), "", 5s).ok());
}

TEST(Process, DroppedChildIsKilledAndReaped) {
    pid_t pid = -1;
    {
        auto c = Child::spawn(spec({"sleep", "60"}));
        ASSERT_TRUE(c.ok());
        pid = c->pid();
        EXPECT_FALSE(c->wait_for(10ms).has_value());
    }
    EXPECT_EQ(::kill(pid, 0), -1);  // gone and reaped: no such process
}

}  // namespace
}  // namespace kelmo::platform
