// The Release tab on the demo cluster and over a held history: sections,
// the values modes, Copy of a long manifest, the history rows and badges,
// the loading and error states of a real cluster's load.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/kc/helm/helm_history.h"
#include "app/kc/helm/helm_history_row.h"
#include "app/kc/helm/helm_release_panel.h"
#include "app/kc/helm/helm_state.h"
#include "app/workspace/inspector_state.h"
#include "app/workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using Json = nlohmann::ordered_json;
using kube::ResourceKind;
using std::chrono::milliseconds;

TEST(HelmPanelPieces, LinesLabelsAndCounts) {
    // A carriage return is dropped as part of a line ending, so "x\r" without a newline keeps its
    // own. A final newline adds no empty line, blank lines in the middle stay, and the second
    // argument caps the number of lines.
    EXPECT_EQ(take_lines("a\r\nb\n", 10), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(take_lines("a\n\nb", 10), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(take_lines("a\nb\nc", 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(take_lines("", 5).empty());
    EXPECT_EQ(take_lines("x\r", 5), (std::vector<std::string>{"x\r"}));
    // A label is the status with its first letter in upper case and its dash turned into a space;
    // an empty status stays empty.
    for (const auto& [status, label] : std::vector<std::pair<std::string, std::string>>{
             {"pending-rollback", "Pending rollback"}, {"superseded", "Superseded"}, {"Deployed", "Deployed"}, {"", ""}})
        EXPECT_EQ(helm_status_label(status), label);
    // The whole cell must be one number with at most one sign. Everything else counts as 1,
    // including "3a", "+-5", a lone sign, and twenty nines, which do not fit in 64 bits.
    for (const auto& [cell, n] : std::vector<std::pair<std::string, std::int64_t>>{
             {"7", 7}, {"+3", 3}, {"-2", -2}, {"", 1}, {"x", 1}, {"99999999999999999999", 1}, {"3a", 1},
             {"+-5", 1}, {"+", 1}, {"-", 1}})
        EXPECT_EQ(helm_revision_count(cell), n) << cell;
    // The manifest is trimmed at both ends, but the notes at the end alone, so the two spaces
    // before "Visit" survive. The record has no config, so Values reads as an empty map, and a
    // manifest of the wrong type reads as empty text.
    const Json record = {{"manifest", "\n  kind: ConfigMap\n\n"}, {"info", {{"notes", "  Visit\n \n"}}}};
    EXPECT_EQ(helm_section_text(record, HelmSection::Manifest, false), "kind: ConfigMap");
    EXPECT_EQ(helm_section_text(record, HelmSection::Notes, false), "  Visit");
    EXPECT_EQ(helm_section_text(record, HelmSection::Values, false), "{}\n");
    EXPECT_EQ(helm_section_text(Json{{"manifest", 5}}, HelmSection::Manifest, false), "");
}

TEST(HelmPanelPieces, TimeLineInTheLocalZone) {
    const char* old = std::getenv("TZ");
    // Copied because a later setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // POSIX zone strings give the offset to be added to reach UTC, so the minus sign means east:
    // 14:05 UTC is shown as 16:05.
    setenv("TZ", "XYZ-2", 1);  // two hours ahead of UTC
    // The C library takes up the changed variable here; the same call at the end does so for the
    // restored one.
    tzset();
    kube::HelmRevision r;
    r.last_deployed = core::UtcTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 3) + std::chrono::hours(14) +
                                    std::chrono::minutes(5));
    r.description = "Upgrade complete";
    EXPECT_EQ(helm_revision_time_line(r), "Mar 3 2025, 16:05 \u00b7 Upgrade complete");
    r.last_deployed.reset();
    // Without a date the separator and the description remain.
    EXPECT_EQ(helm_revision_time_line(r), " \u00b7 Upgrade complete");
    // An unset TZ and an empty one mean different things, so a variable that was not set is
    // removed again. The checks above are EXPECTs, so a failing one does not skip this.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

class HelmPanelTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // Both variables choose what the Release tab starts with, so values set in the developer's
        // shell would change what these tests see.
        for (const char* name : {"KELMO_KC_TAB", "KELMO_KC_ALL_VALUES"})
            cleared.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    // The first demo release, in the Release tab.
    gui::TestWindow open_release(std::size_t context = 2) {
        auto w = open();
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.select_context(cx, context);
            x.set_view(cx, ResourceKind::HelmReleases);
        });
        // The row is looked up in a second step, after the context and view have been switched.
        // front() relies on the context having at least one release.
        act([](Workspace& x, WorkspaceCx& cx) {
            x.select_resource(cx, x.snapshot.rows(ResourceKind::HelmReleases).front().id);
            x.select_inspector_tab(cx, kTabRelease);
        });
        t->advance(milliseconds(400));
        w.draw();
        return w;
    }
    std::vector<std::unique_ptr<ScopedEnv>> cleared;
};

// The start-up section and all-values switch are read when the state is first
// made; a value that is not valid UTF-8 counts as unset.
TEST_F(HelmPanelTest, StartUpSectionAndAllValuesSwitch) {
    // The all-values switch counts just when the section variable is readable too: "1" beside an
    // unset or malformed section still gives Values with all_values false.
    struct Case {
        const char* tab;
        const char* all;
        HelmSection section;
        bool all_values;
    } cases[] = {{"notes", "1", HelmSection::Notes, true},
                 {"notes", "", HelmSection::Notes, false},
                 {"notes", "\xff", HelmSection::Notes, false},
                 {"no\xfftes", "1", HelmSection::Values, false},
                 {nullptr, "1", HelmSection::Values, false}};
    [[maybe_unused]] auto w = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tab ? c.tab : "(unset)") + " / " + c.all);
        ScopedEnv tab("KELMO_KC_TAB", c.tab);
        ScopedEnv all("KELMO_KC_ALL_VALUES", c.all);
        act([&](Workspace& x, WorkspaceCx&) {
            // Dropping the state makes the next helm_state call build a new one, which reads the
            // two variables again. Without this, later cases would see the first case's result.
            x.helm.reset();
            EXPECT_EQ(helm_state(x).section, c.section);
            EXPECT_EQ(helm_state(x).all_values, c.all_values);
        });
    }
}

TEST_F(HelmPanelTest, DemoSectionsValuesAndHistory) {
    auto w = open_release();
    ASSERT_TRUE(read().helm) << w.dump();
    const auto& st = *read().helm;
    ASSERT_EQ(st.history.size(), 7u) << "ingress-nginx is at revision 7";
    EXPECT_FALSE(st.history_loading);
    for (const char* id : {"kc-helm-Values", "kc-helm-Manifest", "kc-helm-Notes", "kc-helm-History", "kc-helm-user",
                           "kc-helm-all", "kc-helm-copy"})
        EXPECT_TRUE(w.find(id)) << id << w.dump();
    w.click("kc-helm-all");
    EXPECT_TRUE(read().helm->all_values);
    w.click("kc-helm-user");
    EXPECT_FALSE(read().helm->all_values);
    // All-values is switched on again before History opens, so the missing mode buttons below are
    // due to the section and not to the mode.
    w.click("kc-helm-all");
    w.click("kc-helm-History");
    w.draw();
    EXPECT_FALSE(w.find("kc-helm-copy")) << "History has no Copy";
    EXPECT_FALSE(w.find("kc-helm-user"));
    // Positions count from 0, so #6 is the last of the seven revisions.
    EXPECT_TRUE(w.find("kc-helm-rev#6"));
    EXPECT_TRUE(w.has_text("Deployed"));
    EXPECT_TRUE(w.has_text("Superseded"));
    w.click("kc-helm-Notes");
    EXPECT_EQ(read().helm->section, HelmSection::Notes);
}

// Beside the table's Updated cell, the history's deployed revision is dated
// by the same row: ingress-nginx, 4 days old, was last deployed 4 days ago.
TEST_F(HelmPanelTest, DemoDeployedRevisionIsAsOldAsTheRow) {
    auto w = open_release();
    ASSERT_TRUE(read().helm) << w.dump();
    const auto& row = read().snapshot.rows(ResourceKind::HelmReleases).front();
    const auto& history = read().helm->history;
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().status, "deployed");
    // The optional must hold a value before the next check dereferences it.
    ASSERT_TRUE(history.front().last_deployed);
    // The row's created field is in whole seconds since the epoch, so the time is cut to seconds
    // before the two are compared.
    EXPECT_EQ(std::chrono::time_point_cast<std::chrono::seconds>(*history.front().last_deployed).time_since_epoch().count(),
              row.created);
    EXPECT_EQ(row.cells[4], "4d");
}

TEST_F(HelmPanelTest, ALongManifestIsCopiedWhole) {
    auto w = open_release();
    std::string manifest;
    // 6000 lines go past the 5000 that the panel draws, so a copy taken from the drawn lines would
    // come out short.
    for (int i = 1; i <= 6000; ++i) manifest += "line: " + std::to_string(i) + "\n";
    act([&](Workspace& x, WorkspaceCx& cx) {
        auto& st = helm_state(x);
        // The text sections show the newest revision, which is the front of the history.
        st.history.front().release["manifest"] = manifest;
        st.section = HelmSection::Manifest;
        cx.notify();
    });
    w.draw();
    ASSERT_TRUE(w.find("kc-helm-scroll-Manifest")) << w.dump();
    // The gutter numbers the 5000 lines shown.
    const std::string frame = w.dump();
    // The closing quote ends the gutter's text in the dump, so 5000 is its last number.
    EXPECT_NE(frame.find("\n5000\""), std::string::npos);
    EXPECT_EQ(frame.find("5001"), std::string::npos);
    w.click("kc-helm-copy");
    const auto copied = t->clipboard().read_text().value_or("");
    EXPECT_EQ(copied, manifest.substr(0, manifest.size() - 1)) << "trimmed at the end, all 6000 lines";
    EXPECT_TRUE(w.has_text("Copied"));

    act([&](Workspace& x, WorkspaceCx& cx) {
        // Whitespace alone is trimmed to nothing, so the panel shows its empty message and offers
        // no Copy.
        helm_state(x).history.front().release["manifest"] = " \n ";
        cx.notify();
    });
    w.draw();
    EXPECT_TRUE(w.has_text("Empty manifest"));
    EXPECT_FALSE(w.find("kc-helm-copy"));
}

TEST_F(HelmPanelTest, ARealClusterLoadsAndAStaleLoadIsDropped) {
    kube::ClusterSnapshot s;
    s.summary.context = "prod";
    kube::ResourceRow row;
    row.kind = ResourceKind::HelmReleases;
    row.id = "helm-shop-web";
    row.name = "web";
    row.ns = "shop";
    s.lists[ResourceKind::HelmReleases] = {row};
    auto w = open();
    loads->send(0, s);
    t->advance(milliseconds(100));
    act([](Workspace& x, WorkspaceCx& cx) {
        x.set_view(cx, ResourceKind::HelmReleases);
        x.select_resource(cx, "helm-shop-web");
        x.select_inspector_tab(cx, kTabRelease);
    });
    t->advance(milliseconds(400));
    w.draw();
    ASSERT_TRUE(read().helm) << w.dump();
    // The context has no cluster behind it: the load fails and says why.
    ASSERT_TRUE(t->run_until([&] { return !read().helm->history_loading; }));
    w.draw();
    ASSERT_TRUE(read().helm->history_error);
    EXPECT_EQ(w.text("kc-helm-error"), *read().helm->history_error);

    // Each load carries a generation, and a result is taken when its number matches the current
    // one.
    const std::uint64_t generation = read().helm->history_generation;
    kube::HelmRevision revision;
    revision.version = 4;
    revision.status = "deployed";
    act([&](Workspace& x, WorkspaceCx& cx) {
        // Raised by hand to stand for a load that is still running. The result for generation + 1
        // must neither lower the flag nor fill the history.
        helm_state(x).history_loading = true;
        apply_helm_history(x, cx, generation + 1, std::vector<kube::HelmRevision>{revision});
    });
    EXPECT_TRUE(read().helm->history_loading) << "another load's result changes nothing";
    EXPECT_TRUE(read().helm->history.empty());
    w.draw();
    // The error of the failed load is still stored here, so this also shows that the loading state
    // is drawn ahead of it.
    EXPECT_TRUE(w.find("kc-helm-loading"));
    EXPECT_FALSE(w.find("kc-helm-copy"));
    act([&](Workspace& x, WorkspaceCx& cx) {
        auto& st = helm_state(x);
        // Clears the error of the failed load, so the rows drawn next come from the matching
        // result alone.
        st.history_error.reset();
        st.section = HelmSection::History;
        apply_helm_history(x, cx, generation, std::vector<kube::HelmRevision>{revision});
    });
    w.draw();
    EXPECT_FALSE(read().helm->history_loading);
    EXPECT_TRUE(w.find("kc-helm-rev#0"));
    act([&](Workspace& x, WorkspaceCx& cx) {
        // The same entry point takes a list or an error. The panel joins the message and its cause
        // with a colon.
        apply_helm_history(x, cx, generation, Error("listing secrets").with_cause("forbidden"));
    });
    w.draw();
    EXPECT_EQ(w.text("kc-helm-error"), "listing secrets: forbidden");
}

}  // namespace
}  // namespace kelmo::app::test
