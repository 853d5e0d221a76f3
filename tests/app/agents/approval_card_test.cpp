// The approval overlay in a headless window: the card of the oldest request,
// its answers by button and key, the guard against a stray Enter, and the
// sample that KELMO_AGENT_APPROVAL shows.
#include <gtest/gtest.h>

#include <thread>

#include "app/agents/agent_event_loop.h"
#include "app/agents/approval_card.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

class ApprovalCard : public WorkspaceTest {
protected:
    // Queues a request the way the request handling does; gives its answer's receiver.
    core::OneshotReceiver<ApprovalAnswer> ask(std::string question, bool kube = true) {
        auto [tx, rx] = core::oneshot<ApprovalAnswer>();
        PendingApproval p;
        p.agent_id = "codex";
        p.agent_name = "Codex";
        p.agent_kind = 1;
        p.question = std::move(question);
        p.detail = "kube delete deployment web -n shop";
        p.target_line = "prod \xC2\xB7 shop";
        p.id = read().agents.backend->next_number();
        p.kube = kube;
        p.write = true;
        p.answer = std::make_shared<core::OneshotSender<ApprovalAnswer>>(std::move(tx));
        EXPECT_TRUE(read().agents.backend->events.send(AgentEvent{AgentEvent::Ask{std::move(p)}}));
        t->run_until([&] { return !read().agents.pending.empty(); }, std::chrono::seconds(5));
        t->run_until_parked();
        return std::move(rx);
    }
    static std::optional<ApprovalAnswer> answer_of(core::OneshotReceiver<ApprovalAnswer>& rx) {
        auto got = rx.try_recv();
        if (!got) return std::nullopt;
        return *got;
    }
};

TEST_F(ApprovalCard, ShowsTheOldestRequestAndAnswersItByButton) {
    auto w = open();
    EXPECT_FALSE(w.find("agents-approval"));
    auto first = ask("Delete deployment/web?");
    auto second = ask("Scale deployment/web to 0?");
    w.draw();
    ASSERT_TRUE(w.find("agents-approval-card")) << w.dump();
    EXPECT_TRUE(w.has_text("Delete deployment/web?"));
    EXPECT_TRUE(w.has_text("1 more waiting"));
    EXPECT_TRUE(w.has_text("Write"));
    w.click("agents-answer-1-Allow once");
    EXPECT_EQ(answer_of(first), ApprovalAnswer::AllowOnce);
    w.draw();
    EXPECT_TRUE(w.has_text("Scale deployment/web to 0?"));
    EXPECT_FALSE(w.has_text("more waiting"));
    w.click("agents-answer-2-Deny");
    EXPECT_EQ(answer_of(second), ApprovalAnswer::Deny);
    w.draw();
    EXPECT_FALSE(w.find("agents-approval"));
}

TEST_F(ApprovalCard, EnterAndEscapeAnswerOnlyAfterTheCardHasBeenShownAMoment) {
    auto w = open();
    auto rx = ask("Delete deployment/web?");
    w.draw();
    // An Enter at once is taken for one meant elsewhere: it is swallowed, not an answer.
    w.press("enter");
    EXPECT_FALSE(answer_of(rx));
    EXPECT_FALSE(read().agents.pending.empty());
    std::this_thread::sleep_for(kApprovalKeyGuard + std::chrono::milliseconds(50));
    w.press("shift-enter");
    EXPECT_EQ(answer_of(rx), ApprovalAnswer::AllowOnce);

    auto denied = ask("Restart deployment/web?");
    std::this_thread::sleep_for(kApprovalKeyGuard + std::chrono::milliseconds(50));
    w.press("escape");
    EXPECT_EQ(answer_of(denied), ApprovalAnswer::Deny);
}

TEST_F(ApprovalCard, WithdrawnRequestsLeaveTheQueue) {
    auto w = open();
    auto rx = ask("Delete deployment/web?");
    const auto id = read().agents.pending.front().id;
    EXPECT_TRUE(read().agents.backend->events.send(AgentEvent{AgentEvent::Withdraw{id}}));
    t->run_until([&] { return read().agents.pending.empty(); }, std::chrono::seconds(5));
    w.draw();
    EXPECT_FALSE(w.find("agents-approval"));
}

TEST_F(ApprovalCard, TheStartupSampleShowsFromTheFirstFrame) {
    ScopedEnv sample("KELMO_AGENT_APPROVAL", "kube");
    auto w = open();
    ASSERT_TRUE(w.find("agents-approval-card")) << w.dump();
    EXPECT_TRUE(w.has_text("Apply to prod-eu?"));
    EXPECT_TRUE(w.has_text("prod-eu \xC2\xB7 prod"));
    w.click("agents-answer-0-Allow once");
    w.draw();
    EXPECT_FALSE(w.find("agents-approval"));
}

}  // namespace
}  // namespace kelmo::app::test
