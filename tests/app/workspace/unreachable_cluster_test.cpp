// A context whose API server does not answer (a kubeconfig naming a closed
// port), loaded by the program's own loader: the failure toast answers every
// reload the user asks for and stays quiet on the periodic refresh, and the
// overview's header still says where the cluster lives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace_actions.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/dispatch.h"

namespace kelmo::app::test {
namespace {

using std::chrono::milliseconds;

// Nothing listens on port 1 of the loopback address: every connect is refused at once.
constexpr const char* kClosedServer = "https://127.0.0.1:1";

class UnreachableClusterTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        char pattern[] = "/tmp/kelmo-unreachable-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // A context name per test: the client cache is process-wide.
        context_ = std::string("gone-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : context_)
            if (c == '/') c = '-';
        adjust_deps = [this](WorkspaceDeps& d) {
            auto real = default_workspace_deps();
            d.list_contexts = real.list_contexts;
            d.discover_api = real.discover_api;
            d.start_load = [this, load = real.start_load](std::string context, bool demo, kube::SnapshotSender tx,
                                                          kube::PreviousRows previous) {
                ++started_;
                load(std::move(context), demo, std::move(tx), std::move(previous));
            };
        };
    }
    void TearDown() override {
        WorkspaceTest::TearDown();
        env_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A kubeconfig, named by KUBECONFIG, whose one context's cluster has this server (none when empty).
    void write_kubeconfig(const std::string& server) {
        const std::string path = (dir_ / "unreachable.config").string();
        std::ofstream out(path);
        out << "apiVersion: v1\nkind: Config\ncurrent-context: " << context_ << "\ncontexts:\n- name: " << context_
            << "\n  context: {cluster: far, user: someone}\nclusters:\n";
        if (!server.empty()) out << "- name: far\n  cluster: {server: " << server << ", insecure-skip-tls-verify: true}\n";
        else out << "- name: elsewhere\n  cluster: {server: https://127.0.0.1:2}\n";
        out << "users:\n- name: someone\n  user: {token: t0ken}\n";
        out.close();
        env_ = std::make_unique<ScopedEnv>("KUBECONFIG", path.c_str());
    }
    // Runs the window's timers and the work arriving from the runtime until `done`, 20 s of real time at most.
    bool pump_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            t->run_until(done, milliseconds(20));
            t->advance(milliseconds(40));
        }
        return done();
    }
    // The loads started so far have all ended.
    bool settled(int loads) { return started_ == loads && !read().refresh_in_flight && !read().loading; }
    std::vector<std::uint64_t> failure_toasts() { return read().toasts.live_with_key("cluster-error"); }
    Toast toast_of(std::uint64_t id) {
        for (const auto& toast : read().toasts.toasts())
            if (toast.id == id) return toast;
        return {};
    }
    void capture(gui::TestWindow& w, const std::string& name) {
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) {
            w.draw();
            (void)w.save_png(std::string(dir) + "/" + name + ".png");
        }
    }

    std::string context_;
    int started_ = 0;

private:
    std::filesystem::path dir_;
    std::unique_ptr<ScopedEnv> env_;
};

class AskedReloads;

struct AskCase {
    const char* name;
    bool close_first;  // the first failure's toast is closed before the reload
    void (*reload)(AskedReloads&);
    bool shown_again;
};

class AskedReloads : public UnreachableClusterTest, public ::testing::WithParamInterface<AskCase> {
public:
    gui::TestWindow& win() { return *w_; }
    const Workspace& state() { return read(); }
    void run(const std::function<void(Workspace&, WorkspaceCx&)>& f) { act(f); }
    void advance(milliseconds span) { t->advance(span); }
    int started() const { return started_; }

protected:
    std::optional<gui::TestWindow> w_;
};

// Each reload the user asks for ends in the failure toast shown afresh, also
// after Retry or the close button took the first one away; one asked while
// the toast is still up keeps one toast, and the periodic refresh never
// raises it again.
TEST_P(AskedReloads, AnswerWithTheFailure) {
    const AskCase& c = GetParam();
    put(prefs(), R"({"settings":{"refresh_secs":0}})");  // no reload but the case's own
    write_kubeconfig(kClosedServer);
    w_.emplace(open({1440, 900}));
    ASSERT_TRUE(pump_until([&] { return settled(1) && !failure_toasts().empty(); }));
    EXPECT_TRUE(read().snapshot.summary.context.empty()) << "nothing was loaded";
    const Toast first = toast_of(failure_toasts().front());
    EXPECT_TRUE(first.title.starts_with("Couldn't connect to ")) << first.title;
    ASSERT_TRUE(first.offers_retry());
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w_->window()); });
    w_->draw();
    if (c.close_first) {
        w_->click("kelmo-toast-close-" + std::to_string(first.id));
        t->advance(milliseconds(300));
        ASSERT_TRUE(read().toasts.empty());
    }

    c.reload(*this);
    ASSERT_TRUE(pump_until([&] { return settled(2); })) << "the reload ran: " << started_;
    t->advance(milliseconds(300));
    EXPECT_TRUE(read().snapshot_error);
    const auto shown = failure_toasts();
    ASSERT_EQ(shown.size(), c.shown_again ? 1u : 0u);
    EXPECT_EQ(read().toasts.live_ids().size(), shown.size()) << "no other toast";
    if (c.shown_again) {
        EXPECT_GT(toast_of(shown.front()).generation, first.generation) << "shown afresh";
    }
    if (std::string_view(c.name) == "retry") {
        capture(*w_, "unreachable-retry-1440x900");
        w_->resize({900, 700});
        capture(*w_, "unreachable-retry-900x700");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AskedReloads,
    ::testing::Values(
        AskCase{"retry", false,
                [](AskedReloads& f) {
                    f.win().click("kelmo-toast-act-" + std::to_string(f.state().toasts.live_ids().front()));
                },
                true},
        AskCase{"refresh_key", true, [](AskedReloads& f) { ASSERT_TRUE(f.win().press("ctrl-r")); }, true},
        AskCase{"refresh_key_while_shown", false, [](AskedReloads& f) { ASSERT_TRUE(f.win().press("ctrl-r")); }, true},
        AskCase{"palette_refresh", true,
                [](AskedReloads& f) {
                    f.run([&](Workspace& x, WorkspaceCx& cx) { x.open_palette(f.win().window(), cx); });
                    f.win().type_text("refresh cluster snapshot");
                    f.win().draw();
                    f.run([&](Workspace& x, WorkspaceCx& cx) { x.run_palette_selection(f.win().window(), cx); });
                },
                true},
        AskCase{"menu_refresh", true,
                [](AskedReloads& f) {
                    f.win().click("profile-btn");
                    ASSERT_TRUE(f.win().find("profile-refresh"));
                    f.win().click("profile-refresh");
                },
                true},
        AskCase{"periodic_refresh", true,
                [](AskedReloads& f) {
                    f.run([](Workspace& x, WorkspaceCx&) { x.settings.refresh_secs = 1; });
                    f.advance(milliseconds(4100));  // the 3 s wait of "off", then one interval
                    ASSERT_EQ(f.started(), 2);
                    f.run([](Workspace& x, WorkspaceCx&) { x.settings.refresh_secs = 0; });
                },
                false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChipCase {
    const char* name;
    const char* server;  // the kubeconfig's server of the context; none when empty
    const char* chip;
};

class HeaderChip : public UnreachableClusterTest, public ::testing::WithParamInterface<ChipCase> {};

// The header's address chip names the server the kubeconfig gives the
// context when no snapshot came to tell it; the kubeconfig's default place
// only when the context names no server at all.
TEST_P(HeaderChip, NamesTheServerAfterAFailedLoad) {
    const ChipCase& c = GetParam();
    write_kubeconfig(c.server);
    auto w = open({1440, 900});
    ASSERT_TRUE(pump_until([&] { return settled(1) && read().snapshot_error; }));
    w.draw();
    EXPECT_TRUE(w.has_text(c.chip)) << w.dump();
    EXPECT_NE(w.text("overview-header").value_or("").find(c.chip), std::string::npos);
    capture(w, std::string("unreachable-header-") + c.name + "-1440x900");
    w.resize({900, 700});
    w.draw();
    EXPECT_TRUE(w.has_text(c.chip));
    capture(w, std::string("unreachable-header-") + c.name + "-900x700");
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderChip,
                         ::testing::Values(ChipCase{"closed_port", kClosedServer, kClosedServer},
                                           ChipCase{"no_server", "", "~/.kube/config"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelmo::app::test
