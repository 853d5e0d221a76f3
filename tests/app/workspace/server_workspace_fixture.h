#pragma once
// A workspace whose current context is the test API server, loaded by the
// program's own snapshot loader and API discovery over a kubeconfig written
// for the server; the demo context stays listed after it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/workspace/workspace_fixture.h"
#include "support/kube_api_server.h"

namespace kelmo::app::test {

class ServerWorkspaceTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        char pattern[] = "/tmp/kelmo-server-ws-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        kube_dir_ = pattern;
        // A context name per test: the client cache is process-wide.
        context = std::string("srv-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        kelmo::test::KubeconfigOptions options;
        options.context = context;
        kubeconfig_env_ = std::make_unique<ScopedEnv>(
            "KUBECONFIG", api.write_kubeconfig((kube_dir_ / "config").string(), options).c_str());
        contexts = {context_named(context, true), kube::demo_context(false)};
        adjust_deps = [](WorkspaceDeps& d) {
            auto real = default_workspace_deps();
            d.start_load = real.start_load;
            d.discover_api = real.discover_api;
            d.load_pdbs = real.load_pdbs;
            d.delete_object_of_type = real.delete_object_of_type;
        };
    }
    void TearDown() override {
        WorkspaceTest::TearDown();
        kubeconfig_env_.reset();
        std::error_code ec;
        std::filesystem::remove_all(kube_dir_, ec);
    }
    // Runs the window's timers (the landing task polls every 40 ms) and the
    // work that arrives from the runtime until `done`, 20 s of real time at most.
    bool pump_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            t->run_until(done, std::chrono::milliseconds(20));
            t->advance(std::chrono::milliseconds(40));
        }
        return done();
    }
    std::size_t requests(std::string_view method, std::string_view path) const {
        return api.requests_to(method, path).size();
    }

    kelmo::test::KubeApiServer api;
    std::string context;

private:
    std::filesystem::path kube_dir_;
    std::unique_ptr<ScopedEnv> kubeconfig_env_;
};

}  // namespace kelmo::app::test
