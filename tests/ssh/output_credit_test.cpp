// A flood of shell output while nobody takes it: the session stops reading
// near the limit, and everything arrives once the owner takes it.
#include <gtest/gtest.h>

#include "ssh/session.h"
#include "ssh/sshd_fixture.h"
#include "ssh/test_helpers.h"

namespace kelmo::ssh::test {
namespace {

using namespace std::chrono_literals;

TEST(OutputCredit, HoldsAndResumes) {
    OutputCredit credit;
    int resumed = 0;
    credit.set_resume([&] { ++resumed; });
    credit.given(OutputCredit::limit - 1);
    EXPECT_FALSE(credit.hold());
    credit.given(1);
    EXPECT_TRUE(credit.hold());
    credit.taken(1);  // below the limit again: the held reader is woken once
    EXPECT_EQ(resumed, 1);
    credit.taken(10);
    EXPECT_EQ(resumed, 1);
    credit.taken(OutputCredit::limit);  // never below zero
    EXPECT_EQ(credit.untaken(), 0u);
}

// `then` follows the flood on the same line: "" leaves the shell running,
// "exit" ends it while the output's tail is still held back.
void flood_waits_for_the_owner(const std::string& then) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({KeyCredential{sshd.private_key("ed25519"), std::nullopt, std::nullopt}});
    auto h = start_terminal_session(spec);
    constexpr std::size_t kFlood = 40u << 20;
    // Wait for the shell, then ask for a flood and take nothing for a while.
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        auto e = recv_for(h.events, 100ms);
        if (e && std::holds_alternative<StatusEvent>(*e) &&
            std::get<StatusEvent>(*e).progress.stage == ConnectStage::Connected)
            break;
        if (e && std::holds_alternative<OutputEvent>(*e)) h.output_credit->taken(std::get<OutputEvent>(*e).bytes.size());
    }
    // The command line is echoed: it names the letter only as an octal escape.
    h.input.send("head -c " + std::to_string(kFlood) + " /dev/zero | tr '\\0' '\\132'; echo; echo flood-$((6*7)); " +
                 then + "\n");
    // Held: the untaken output reaches the limit and stays near it (a few packets over at most).
    for (auto until = std::chrono::steady_clock::now() + 60s;
         h.output_credit->untaken() < OutputCredit::limit && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(500ms);
    EXPECT_GE(h.output_credit->untaken(), OutputCredit::limit);
    EXPECT_LT(h.output_credit->untaken(), OutputCredit::limit + (2u << 20));
    std::size_t xs = 0;
    std::string tail;
    bool done = false, ended = false;
    for (auto until = std::chrono::steady_clock::now() + 120s; !done && std::chrono::steady_clock::now() < until;) {
        auto e = recv_for(h.events, 100ms);
        if (!e) continue;
        if (auto* o = std::get_if<OutputEvent>(&*e)) {
            EXPECT_FALSE(ended) << "output after the end";
            xs += static_cast<std::size_t>(std::count(o->bytes.begin(), o->bytes.end(), 'Z'));
            tail = (tail + o->bytes).substr(tail.size() + o->bytes.size() > 64 ? tail.size() + o->bytes.size() - 64 : 0);
            done = tail.find("flood-42") != std::string::npos;
            h.output_credit->taken(o->bytes.size());
        } else if (std::holds_alternative<ClosedEvent>(*e)) {
            ended = true;
            break;
        }
    }
    EXPECT_TRUE(done) << then;
    EXPECT_EQ(xs, kFlood) << then;
    if (then.empty()) h.input.send("exit\n");
}

TEST(OutputCredit, FloodWaitsForTheOwnerAndLosesNothing) {
    flood_waits_for_the_owner("");
    flood_waits_for_the_owner("exit");
}

}  // namespace
}  // namespace kelmo::ssh::test
