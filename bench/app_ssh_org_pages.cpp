// deps: kelmo_app
// The organisation pages, one frame each (rendered, laid out and painted;
// budget < 4 ms CPU each):
// BM_MembersFrameWhileFiltering: 250 members and 50 invitations, the filter
//   one keystroke longer (or emptied) every frame.
// BM_AuditLogFrame: the audit log with 500 events.
// BM_PolicySheetFrame: the access policy sheet over the policies page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/ssh/account/account_state.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_sheets.h"
#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"
#include "gui/test_app.h"
#include "ui/embedded_assets.h"
#include "ui/init_ui.h"

namespace {

using namespace kelmo;
namespace fs = std::filesystem;
using vault::OrgRole;

// A signed-in workspace with one organisation already in place. Each benchmark adds its own
// members, events or policy to that state, calls show() and then times frame().
struct OrgBench {
    fs::path dir;
    gui::TestApp t{std::make_shared<ui::EmbeddedAssets>()};
    gui::Entity<app::SshWorkspace> ws;
    std::optional<gui::TestWindow> w;
    // Set before the constructor body runs. The organisation, invitations, audit events and policy
    // all carry this id, so they belong together.
    vault::Uuid org = vault::Uuid::random();

    OrgBench() {
        std::string pattern = "/tmp/kelmo-bench-org-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        ::setenv("KELMO_DATA_DIR", (dir / "data").c_str(), 1);
        // Cleared before the app starts, so the caller's shell can't alter the pages.
        for (const char* name : {"KELMO_SNAPSHOT", "KELMO_SSH_DEMO", "KELMO_SSH_VIEW"}) ::unsetenv(name);
        ui::init_ui(t.app(), true);
        w.emplace(t.open_window({1440, 900}, [&](gui::Window& window, gui::App& a) {
            ws = a.new_entity<app::SshWorkspace>(
                [&](gui::Context<app::SshWorkspace>& cx) { return app::SshWorkspace::create(window, cx); });
            return gui::AnyView(ws);
        }));
        t.run_until_parked();
        ws.update([&](app::SshWorkspace& s, gui::Context<app::SshWorkspace>&) {
            // Goes to the vault directly, so the workspace's status and items have to be refreshed
            // by hand below.
            if (!s.vault->create_local_account_blocking("Bench", "bench@example.org", "correct-horse-battery"))
                std::abort();
            s.vault_status = s.vault->status();
            s.reload_from_vault();
            // The organisation as a load would leave it; nothing is fetched.
            app::OrgState& o = app::org_state(s);
            // The figure 250 equals the number of members that BM_MembersFrameWhileFiltering adds.
            o.orgs = {vault::Org{org, "Bench Labs", OrgRole::Owner, 250, {}}};
            o.orgs_requested = true;
            // Both ids must name the organisation listed above; equal ids mark the selected one as
            // already loaded.
            o.selected = o.loaded = org;
        });
        t.run_until_parked();
    }
    ~OrgBench() {
        // Closes the window and releases the workspace before the folder goes, and before the app
        // is destroyed with the other members.
        w.reset();
        ws = {};
        fs::remove_all(dir);
    }
    void show(app::SshView view) {
        // Straight to the page: entering it through show_view would fetch the
        // organisation afresh, and there is no service here.
        ws.update([&](app::SshWorkspace& s, gui::Context<app::SshWorkspace>& cx) {
            // Assigning the field alone tells nobody, so the notify below is what asks for a
            // render.
            s.view = view;
            cx.notify();
        });
        t.run_until_parked();
        t.advance(std::chrono::milliseconds(1000));
        // Draws one untimed frame, so callers can look for text on the page as soon as show()
        // returns.
        frame();
    }
    void frame() {
        w->window().refresh();
        w->draw();
    }
};

// Read once at start-up, so all the times below are relative to the same moment.
const auto kNow = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());

void BM_MembersFrameWhileFiltering(benchmark::State& state) {
    OrgBench b;
    // The lists are filled before show(), so the first frame already has its rows.
    b.ws.update([&](app::SshWorkspace& s, gui::Context<app::SshWorkspace>&) {
        app::OrgState& o = app::org_state(s);
        for (int i = 0; i < 250; ++i) {
            vault::api::Member m;
            m.user_id = vault::Uuid::random();
            m.name = "Member " + std::to_string(i);
            m.email = "member" + std::to_string(i) + "@example.org";
            // Cycles through role values 0 to 3, so the 250 members are spread almost evenly, 62
            // or 63 to a role.
            m.role = static_cast<OrgRole>(i % 4);
            // Members 0, 25 and so on up to 225 are Accepted: 10 of them, against 240 Confirmed.
            m.status = i % 25 == 0 ? vault::api::MemberStatus::Accepted : vault::api::MemberStatus::Confirmed;
            m.key_fingerprint = "ZRN-1A2B-3C4D-5E6F-7A8B-9C0D";
            m.joined_at = kNow;
            o.members.push_back(std::move(m));
        }
        for (int i = 0; i < 50; ++i) {
            vault::api::Invite inv;
            inv.id = vault::Uuid::random();
            inv.org_id = b.org;
            inv.email = "invitee" + std::to_string(i) + "@example.org";
            inv.role = OrgRole::Member;
            // Six days ahead, so no invitation expires during the run.
            inv.expires_at = kNow + std::chrono::hours(24 * 6);
            o.invites.push_back(std::move(inv));
        }
    });
    b.show(app::SshView::Members);
    if (!b.w->has_text("Member 0")) state.SkipWithError("the members page is not drawn");
    // Nine texts, each a prefix of the members' lower-case addresses. The longest, member12,
    // begins those of member 12 and of members 120 to 129.
    static const char* const kTyping[] = {"", "m", "me", "mem", "memb", "membe", "member", "member1", "member12"};
    std::size_t step = 0;
    for (auto _ : state) {
        b.ws.update([&](app::SshWorkspace& s, gui::Context<app::SshWorkspace>& cx) {
            // The step wraps round: after member12 at step 8, step 9 empties the filter again. The
            // change is made inside the loop, so its cost is part of the measured frame.
            s.set_field_text(app::SshField::HostFilter, kTyping[step++ % std::size(kTyping)], cx);
        });
        b.frame();
    }
}
// Process CPU time also takes in work done on other threads.
BENCHMARK(BM_MembersFrameWhileFiltering)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_AuditLogFrame(benchmark::State& state) {
    OrgBench b;
    b.ws.update([&](app::SshWorkspace& s, gui::Context<app::SshWorkspace>&) {
        static const char* const kActions[] = {"cert_issued", "member_removed", "invite.accept", "member.role", "policy.create"};
        app::OrgState& o = app::org_state(s);
        for (int i = 0; i < 500; ++i) {
            vault::api::AuditEvent e;
            e.id = vault::Uuid::random();
            e.org_id = b.org;
            e.actor_email = "member" + std::to_string(i % 40) + "@example.org";
            // Five actions in turn, 100 events each, so neighbouring rows differ.
            e.action = kActions[i % 5];
            e.target = "deploy@web-" + std::to_string(i) + ".example.org";
            e.ip = "10.0.0." + std::to_string(i % 250);
            // One event a minute going back from kNow, so the list is in newest-first order and
            // its last entry is 499 minutes old.
            e.at = kNow - std::chrono::minutes(i);
            o.audit_events.push_back(std::move(e));
        }
    });
    b.show(app::SshView::Audit);
    // This is how the page words the cert_issued action of the first event, so finding it shows
    // that rows are drawn, not just the page frame.
    if (!b.w->has_text("CERT ISSUED")) state.SkipWithError("the audit log is not drawn");
    for (auto _ : state) b.frame();
}
BENCHMARK(BM_AuditLogFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PolicySheetFrame(benchmark::State& state) {
    OrgBench b;
    // The page has to be up first, because the sheet opens over it.
    b.show(app::SshView::Policies);
    b.ws.update([&](app::SshWorkspace& s, gui::Context<app::SshWorkspace>& cx) {
        vault::api::AccessPolicy p = app::new_policy(b.org);
        // Gives the new policy an identity of its own, as an existing one would have; the check
        // below expects the sheet to be titled for editing.
        p.id = vault::Uuid::random();
        p.name = "Production on-call";
        p.principals = {"deploy", "ubuntu"};
        p.host_patterns = {"*.prod.example.com", "10.0.*"};
        // Eight hours, 28,800 seconds.
        p.max_ttl_secs = 8 * 3600;
        // The same policy goes into the list and to the editor, so the page behind shows the one
        // being edited.
        app::org_state(s).policies = {p};
        app::open_policy_editor(s, p, b.w->window(), cx);
    });
    // show() settled the page before the sheet was opened, so the sheet needs its own wait before
    // the first measured frame.
    b.t.run_until_parked();
    b.t.advance(std::chrono::milliseconds(1000));
    b.frame();
    // Without this check a sheet that failed to open would leave the plain policies page being
    // timed.
    if (!b.w->has_text("Edit policy")) state.SkipWithError("the policy sheet is not drawn");
    for (auto _ : state) b.frame();
}
BENCHMARK(BM_PolicySheetFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
