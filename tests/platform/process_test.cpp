/*
 * Starts real programs through run_process and Child::spawn and checks what comes back. A result
 * that is not ok means the program could not be started. A program that fails, runs out of time or
 * writes too much still gives an ok result, with the story told by its status and flags. Dropping
 * a Child ends its process.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/stray_descriptor.h"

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
    // printf repeats its format for each argument, so the bars show where one ended: $(echo x) and
    // * arrive unexpanded.
    EXPECT_EQ(r->out, "a b|$(echo x)|*|'q'|;ls|");
    EXPECT_TRUE(r->status.success());
}

TEST(Process, StreamsExitCodeEnvironmentAndFolder) {
    // 200000 bytes are more than a pipe usually holds, so input and output must be served
    // together. Writing everything first would block both sides.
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

TEST(Process, TheProgramGetsNoDescriptorOfOurs) {
    test::StrayDescriptor ours;
    ASSERT_TRUE(ours.ok());
    auto r = run_process(spec({"ls", "/proc/self/fd"}), "", 30s);
    ASSERT_TRUE(r.ok()) << r.error().message();
    // Finding 2 proves that the listing is real, so the missing descriptor below is not just empty
    // output.
    EXPECT_TRUE(test::StrayDescriptor::has_word(r->out, "2")) << r->out;
    EXPECT_FALSE(ours.listed_in(r->out)) << r->out;
}

TEST(Process, TimeLimitKillsTheProgram) {
    auto r = run_process(spec({"sleep", "60"}), "", 200ms);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->status.signal, SIGKILL);
}

// Past the output limit on either stream the program is killed; the streams
// keep what came up to it, and a program that stays within it runs to its end.
TEST(Process, OutputLimitKillsTheProgram) {
    constexpr std::size_t kLimit = 100'000;
    for (const char* script : {"yes", "yes >&2"}) {
        // exec replaces the shell with yes, so the kill hits the program that writes and leaves no
        // orphan.
        auto r = run_process(spec({"sh", "-c", std::string("exec ") + script}), "", 30s, kLimit);
        ASSERT_TRUE(r.ok()) << script;
        EXPECT_TRUE(r->too_much_output) << script;
        EXPECT_FALSE(r->timed_out) << script;
        EXPECT_EQ(r->status.signal, SIGKILL) << script;
        EXPECT_EQ(r->out.size() + r->err.size(), kLimit) << script;
        EXPECT_EQ((r->out + r->err).substr(0, 4), "y\ny\n") << script;
    }
    // Output of exactly the limit is still allowed.
    auto within = run_process(spec({"head", "-c", std::to_string(kLimit), "/dev/zero"}), "", 30s, kLimit);
    ASSERT_TRUE(within.ok());
    EXPECT_FALSE(within->too_much_output);
    EXPECT_TRUE(within->status.success());
    EXPECT_EQ(within->out.size(), kLimit);
}

TEST(Process, ReaderThatQuitsEarlyDoesNotKillUs) {
    // true exits without reading its 1 MiB of input. The broken pipe must neither kill this
    // process by SIGPIPE nor turn the result into an error.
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
    // Signal 0 only tests whether the process exists. A zombie would still be found, so -1 shows
    // it was reaped too.
    EXPECT_EQ(::kill(pid, 0), -1);  // gone and reaped: no such process
}

}  // namespace
}  // namespace kelmo::platform
