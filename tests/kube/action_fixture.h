#pragma once
// The action jobs' fixture: a test API server named by KUBECONFIG under a
// context of the test's own name (the client cache is process-wide), the
// write guard open, and the machine's kubectl when there is one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kube/actions/write_guard.h"
#include "support/kube_api_server.h"
#include "support/kubectl_run.h"

namespace kelmo::kube {

class ActionServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmo-actions-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        if (const char* old = std::getenv("KUBECONFIG")) old_ = old;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        context_ = std::string("act-") + info->test_suite_name() + "-" + info->name();
        test::KubeconfigOptions options;
        options.context = context_;
        kubeconfig_ = api_.write_kubeconfig(dir_ + "/config", options);
        ::setenv("KUBECONFIG", kubeconfig_.c_str(), 1);
        set_write_rules({});
    }
    void TearDown() override {
        set_write_rules({});
        if (old_) ::setenv("KUBECONFIG", old_->c_str(), 1);
        else ::unsetenv("KUBECONFIG");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // kubectl against a second, equal server loaded with `fixture`; none without kubectl.
    std::optional<test::KubectlRun> kubectl_on(test::KubeApiServer& twin, const std::vector<std::string>& args) {
        auto kubectl = test::find_kubectl();
        if (!kubectl) return std::nullopt;
        test::KubeconfigOptions options;
        options.context = "twin";
        const auto config = twin.write_kubeconfig(dir_ + "/twin-config", options);
        return test::run_kubectl(*kubectl, config, dir_, args);
    }

    test::KubeApiServer api_;
    std::string dir_, context_, kubeconfig_;
    std::optional<std::string> old_;
};

}  // namespace kelmo::kube
