#include "kube/container_shell.h"

#include <gtest/gtest.h>

#include <filesystem>


namespace kelmo::kube {
namespace {

// Events until the channel closes or an Ended arrives, with a bound.
std::vector<ShellEvent> drain(core::Receiver<ShellEvent>& rx, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::vector<ShellEvent> out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto e = rx.try_recv();
        if (e.is_closed()) break;
        if (!e.has_value()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        out.push_back(std::move(*e));
        if (std::holds_alternative<ShellEnded>(out.back())) break;
    }
    return out;
}

std::string output_of(const std::vector<ShellEvent>& events) {
    std::string all;
    for (const auto& e : events)
        if (auto* o = std::get_if<ShellOutput>(&e)) all += o->bytes;
    return all;
}

TEST(ContainerShell, DemoGreetingThenTheBuiltInShell) {
    auto session = start_container_shell("kelmo-demo (sandbox)", true, "shop", "web-1", std::nullopt, 80, 24);
    session.input.send("whoami\r");
    session.input.send("exit\r");
    auto events = drain(session.events);
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ShellConnected>(events[0]));
    EXPECT_EQ(std::get<ShellOutput>(events[1]).bytes, demo_shell_greeting("shop", "web-1"));
    EXPECT_NE(output_of(events).find("app\r\n"), std::string::npos);
    EXPECT_TRUE(std::holds_alternative<ShellEnded>(events.back()));
}

TEST(ContainerShell, FailuresEndWithTheirTexts) {
    ::setenv("KUBECONFIG", "/nonexistent/kubeconfig", 1);
    auto session = start_container_shell("nowhere", false, "n", "p", std::nullopt, 80, 24);
    auto events = drain(session.events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<ShellEnded>(events[0]).message,
              std::optional<std::string>("could not read the kubeconfig: no kubeconfig found (~/.kube/config)"));

}

}  // namespace
}  // namespace kelmo::kube
