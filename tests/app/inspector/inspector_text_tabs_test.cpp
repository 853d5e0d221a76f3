// The YAML, Describe, Events and Instances tabs: their texts, the event
// filter, copying, and the custom resource listing with its stale answers.
#include <gtest/gtest.h>

#include "app/views/inspector/inspector_bodies.h"
#include "app/views/inspector/inspector_events.h"
#include "app/views/inspector/resource_yaml.h"
#include "app/views/inspector/yaml_tab.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"
#include "kube/describe/describe_object.h"
#include "ui/render_fn.h"
#include "ui/text_selection.h"
#include "ui/theme.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

TEST(ResourceYaml, CleanDropsManagedFieldsAndTheInternalKey) {
    kube::ResourceRow row;
    // The internal key must be gone in both modes, the managed fields in clean mode only, so the
    // row carries both.
    row.object = {{"kind", "Pod"},
                  {"kelmo.slim", true},
                  {"metadata", {{"name", "web"}, {"managedFields", {{{"manager", "kubectl"}}}}}}};
    const auto clean = resource_yaml(row, true);
    const auto full = resource_yaml(row, false);
    EXPECT_EQ(clean.find("kelmo.slim"), std::string::npos);
    EXPECT_EQ(full.find("kelmo.slim"), std::string::npos);
    EXPECT_EQ(clean.find("managedFields"), std::string::npos);
    EXPECT_NE(full.find("managedFields"), std::string::npos);

    // A carriage return before the line feed is dropped and a final line feed adds no empty line,
    // yet an empty line in the middle is kept. The line counts in the tests below rest on this.
    EXPECT_EQ(split_text_lines("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_text_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(split_text_lines("").empty());
    EXPECT_EQ(yaml_gutter(0), "");
    // Numbers are right-aligned to four places, so 1 gets three spaces and 1200 none. The width
    // stays four for short texts too, as the 7 shows.
    const auto g = yaml_gutter(1200);
    EXPECT_EQ(g.substr(0, 9), "   1\n   2");
    EXPECT_EQ(g.substr(g.size() - 4), "1200");
    EXPECT_NE(yaml_gutter(7).find("   7"), std::string::npos);
}

TEST(InstancesCards, SkeletonWidths) {
    // The same three widths are looked for in the drawn cards by InstancePlaceholdersWhileLoading,
    // so a change here has to be made there as well.
    EXPECT_NEAR(instance_skeleton_header_width(0), 157.2f, 1e-3);
    EXPECT_NEAR(instance_skeleton_header_width(1), 146.4f, 1e-3);
    EXPECT_NEAR(instance_skeleton_header_width(2), 162.6f, 1e-3);
}

// Shared steps for the tab tests: open_demo brings up a workspace on the demo context with a row
// selected, tab switches the inspector. Tests change state through act and look at it through
// read.
class TextTabsTest : public WorkspaceTest {
protected:
    // Selects the first visible row of the view, so the view must have at least one. The context
    // is set before open, and the clock then moves on 400 ms so that tests start from a settled
    // inspector.
    gui::TestWindow open_demo(ResourceKind view) {
        contexts = {kube::demo_context(true)};
        auto w = open();
        act([view](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, view); });
        act([](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, x.visible_rows().front()->id); });
        t->advance(milliseconds(400));
        return w;
    }
    void tab(InspectorTab tab) {
        act([tab](Workspace& x, WorkspaceCx& cx) { x.select_inspector_tab(cx, tab); });
        t->advance(milliseconds(400));
    }
};

TEST_F(TextTabsTest, LongYamlShows1200LinesAndCopyTakesAll) {
    auto w = open_demo(ResourceKind::ConfigMaps);
    act([](Workspace& x, WorkspaceCx& cx) {
        // The first stored row gets the new object, and the checks below rely on it being the row
        // that open_demo selected.
        auto& rows = x.snapshot.lists[ResourceKind::ConfigMaps];
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        for (int i = 0; i < 1500; ++i) data["k" + std::to_string(i)] = "v";
        rows.front().object = {{"kind", "ConfigMap"}, {"data", data}};
        // The object was changed in place, so the test itself raises the counter and notifies, as
        // it must after any such edit whose YAML it then reads.
        ++x.snapshot_counter;
        cx.notify();
    });
    tab(kTabYaml);
    const auto& v = read().inspector.yaml;
    EXPECT_EQ(split_text_lines(v.doc).size(), 1200u);
    // 1500 entries plus the kind line and the data line. The shown text stops at 1200, but the
    // full one is kept beside it for copying.
    EXPECT_EQ(split_text_lines(v.full).size(), 1502u);
    w.click("copy-yaml-btn");
    EXPECT_EQ(t->clipboard().read_text().value_or(""), v.full);
    EXPECT_TRUE(w.has_text("Copied YAML"));

    w.click("toggle-managed-fields");
    // The button flips only the workspace's own flag; the saved setting is a separate value,
    // checked last.
    EXPECT_FALSE(read().hide_managed_fields);
    EXPECT_TRUE(w.has_text("Full"));
    EXPECT_TRUE(read().settings.hide_managed_fields) << "the saved setting is left alone";
}

// Clean/Full decides what the tab shows and what its copy button takes: the
// server's field records go in clean mode, the metadata's last member taking
// their place, and come back in full mode.
TEST_F(TextTabsTest, CleanAndFullDecideTheShownAndCopiedYaml) {
    auto w = open_demo(ResourceKind::ConfigMaps);
    act([](Workspace& x, WorkspaceCx& cx) {
        auto& rows = x.snapshot.lists[ResourceKind::ConfigMaps];
        rows.front().object = nlohmann::ordered_json::parse(R"({"apiVersion": "v1", "kind": "ConfigMap",
            "metadata": {"name": "cfg", "managedFields": [{"manager": "kubectl"}], "labels": {"app": "web"}, "uid": "u-1"},
            "data": {"k": "v"}})");
        ++x.snapshot_counter;
        cx.notify();
    });
    tab(kTabYaml);
    ASSERT_TRUE(read().hide_managed_fields);
    // Presses the button anew on each call, so the text returned belongs to the mode in force at
    // that moment and not to an earlier copy.
    const auto copied = [&] {
        w.click("copy-yaml-btn");
        return t->clipboard().read_text().value_or("");
    };
    auto drawn = w.text("yaml-scroll").value_or("");
    auto text = copied();
    EXPECT_EQ(drawn.find("managedFields"), std::string::npos) << drawn;
    EXPECT_EQ(text.find("managedFields"), std::string::npos) << text;
    ASSERT_NE(text.find("uid: u-1"), std::string::npos) << text;
    // The metadata is name, managedFields, labels, uid. Taking managedFields out moves uid into
    // its place, giving name, uid, labels, so uid comes before labels here and after them in full
    // mode.
    EXPECT_LT(text.find("uid: u-1"), text.find("labels:")) << text;

    w.click("toggle-managed-fields");
    t->advance(milliseconds(400));
    ASSERT_FALSE(read().hide_managed_fields);
    // Drawn again before the text is read, since the drawn text is that of the latest frame.
    w.draw();
    drawn = w.text("yaml-scroll").value_or("");
    text = copied();
    EXPECT_NE(drawn.find("managedFields"), std::string::npos) << drawn;
    EXPECT_NE(text.find("manager: kubectl"), std::string::npos) << text;
    EXPECT_LT(text.find("labels:"), text.find("uid: u-1")) << "full mode keeps the object's order\n" << text;

    // Back to clean, to show that the full text is not kept once the mode changes again.
    w.click("toggle-managed-fields");
    t->advance(milliseconds(400));
    EXPECT_EQ(copied().find("managedFields"), std::string::npos);
}

// Edit is offered for objects of the built-in kinds only; Clean/Full and
// Copy stay for every row.
TEST_F(TextTabsTest, EditOnlyForBuiltInKinds) {
    struct Case {
        ResourceKind view;
        // Empty leaves the row as the demo made it. The last case needs it to get a row of kind
        // Other while still in the config map view.
        std::optional<ResourceKind> kind;  // the selected row's kind changed to this
        bool edit;
        const char* what;
    };
    for (const Case& c : {Case{ResourceKind::ConfigMaps, std::nullopt, true, "a config map"},
                          Case{ResourceKind::Crds, std::nullopt, false, "a custom resource definition"},
                          Case{ResourceKind::HelmReleases, std::nullopt, false, "a Helm release"},
                          Case{ResourceKind::ConfigMaps, ResourceKind::Other, false, "an API resource not built in"}}) {
        auto w = open_demo(c.view);
        if (c.kind)
            act([kind = *c.kind](Workspace& x, WorkspaceCx& cx) {
                // Only the kind changes. The row keeps its id and its place in the view's list, so
                // the selection still finds it.
                for (auto& r : x.snapshot.lists[x.view])
                    if (r.id == *x.selected_key) r.kind = kind;
                ++x.snapshot_counter;
                cx.notify();
            });
        tab(kTabYaml);
        w.draw();
        ASSERT_TRUE(w.find("copy-yaml-btn")) << c.what << w.dump();
        EXPECT_TRUE(w.find("toggle-managed-fields")) << c.what;
        EXPECT_EQ(w.find("ka-yaml-edit").has_value(), c.edit) << c.what;
        // Both are reset at the end of each round, in this order, so that the next case opens its
        // own view without this one's selection.
        ws = {};
        t.reset();
    }
}

TEST_F(TextTabsTest, LongYamlLaysOutTheLinesInViewAndSelectsTheWholeText) {
    auto w = open_demo(ResourceKind::ConfigMaps);
    act([](Workspace& x, WorkspaceCx& cx) {
        auto& rows = x.snapshot.lists[ResourceKind::ConfigMaps];
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        for (int i = 0; i < 1500; ++i) data["k" + std::to_string(i)] = "v";
        // The longest line sits far below the view and still sets the width.
        data["k1100"] = std::string(300, 'x');
        rows.front().object = {{"kind", "ConfigMap"}, {"data", data}};
        ++x.snapshot_counter;
        cx.notify();
    });
    tab(kTabYaml);
    // A copy of the lines, which the later checks compare with what is drawn and selected. Index 0
    // is the kind line and 1 the data line, so k0 is at 2 and lines[1000] holds k998.
    const auto lines = split_text_lines(read().inspector.yaml.doc);
    ASSERT_EQ(lines.size(), 1200u);
    auto drawn = [&] { return w.text("yaml-scroll").value_or(""); };
    EXPECT_NE(drawn().find("  k0: v\n"), std::string::npos) << drawn().substr(0, 200);
    EXPECT_EQ(drawn().find(lines[1000]), std::string::npos) << "lines far below the view are not laid out";
    // The unshown lines must not be laid out at all: the drawn text, gutter included, has to stay
    // under a quarter of the document.
    EXPECT_LT(drawn().size(), read().inspector.yaml.doc.size() / 4);
    const auto box = *w.bounds("yaml-scroll");
    ASSERT_TRUE(w.bounds("yaml-doc"));
    EXPECT_GT(w.bounds("yaml-doc")->size.width, 300 * 5.f) << "as wide as the longest line";

    // To the end: the last lines are laid out and drawn where the view is.
    w.scroll_wheel(box.center(), {0, -100000});
    w.draw();
    EXPECT_NE(drawn().find(lines.back()), std::string::npos);
    EXPECT_NE(drawn().find("1200"), std::string::npos) << "the gutter follows";
    // Lines that have left the view are dropped again, not merely joined by new ones.
    EXPECT_EQ(drawn().find("  k0: v\n"), std::string::npos);

    // A press in the text owns the selection of the whole document.
    w.click_at(box.center());
    ASSERT_TRUE(ui::select_all_text(t->app()));
    // The selection covers lines that were never laid out, and it equals the shown document of
    // 1200 lines, not the full one.
    EXPECT_EQ(ui::selected_text(t->app()).value_or(""), read().inspector.yaml.doc);
    // Triple click takes the line under the pointer, wherever it lies in the text.
    w.click_at(box.center(), 3);
    const auto line = ui::selected_text(t->app()).value_or("");
    EXPECT_NE(std::find(lines.begin() + 1000, lines.end(), line), lines.end()) << line;
}

TEST_F(TextTabsTest, DescribeCopiesItsWholeText) {
    auto w = open_demo(ResourceKind::Pods);
    tab(kTabDescribe);
    w.click("copy-describe-btn");
    const auto copied = t->clipboard().read_text().value_or("");
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // text's first word.
    EXPECT_EQ(copied.rfind("Name:", 0), 0u) << copied;
    EXPECT_NE(copied.find(read().selected_resource()->name), std::string::npos);
    EXPECT_TRUE(w.has_text("Copied describe output"));
}

TEST_F(TextTabsTest, EventsListOrSayNone) {
    auto w = open_demo(ResourceKind::Pods);
    // Picks the crash-looping pod because the first row need not have a warning. If several match,
    // the last one stays selected.
    act([](Workspace& x, WorkspaceCx& cx) {
        for (const auto& r : x.snapshot.rows(ResourceKind::Pods))
            if (r.status == "CrashLoopBackOff") x.select_resource(cx, r.id);
    });
    tab(kTabEvents);
    EXPECT_TRUE(w.has_text("Warning")) << w.dump();
    act([](Workspace& x, WorkspaceCx& cx) {
        // Clearing the events and notifying is enough for the tab to fall back to its empty text;
        // here the counter is not raised.
        x.snapshot.lists[ResourceKind::Events].clear();
        cx.notify();
    });
    EXPECT_TRUE(w.has_text("No recent events recorded for `" + read().selected_resource()->name + "`."));
}

// The rows its Describe text lists under "Events:" (none for "<none>").
std::size_t described_events(const kube::ResourceRow& row, const kube::ClusterSnapshot& snapshot) {
    const auto text = kube::describe_object(row, snapshot);
    // Takes the last heading of that name, with the line feed before it, so the word inside an
    // earlier line is not mistaken for it.
    const auto at = text.rfind("\nEvents:");
    if (at == std::string::npos) return 0;
    // The dashes underline the table's header. Without events there is no table, hence no dashes,
    // and the count is 0.
    const auto dashes = text.find("----", at);
    if (dashes == std::string::npos) return 0;
    std::size_t n = 0;
    // Starts at the line feed ending the dashes and counts each one that has text after it. For
    // "----\nA\nB\n" those are the ones before A and before B; the last ends the text and stops
    // the loop, giving 2.
    for (auto line = text.find('\n', dashes); line != std::string::npos && line + 1 < text.size();
         line = text.find('\n', line + 1))
        ++n;
    return n;
}

// Card ids run from 0 without gaps, so the first number not found is the count.
std::size_t event_cards(const gui::TestWindow& w) {
    std::size_t n = 0;
    while (w.find("insp-ev-card#" + std::to_string(n))) ++n;
    return n;
}

// The tab lists what Describe lists: a Service is not concerned by its
// Deployment's or pods' events because their texts carry its name.
TEST_F(TextTabsTest, EventsAreThoseDescribeLists) {
    auto w = open_demo(ResourceKind::Services);
    // Called on the spot. If the demo has no such service it returns an empty row, and the check
    // on the id below stops the test.
    const auto gateway = [&] {
        for (const auto& r : read().snapshot.rows(ResourceKind::Services))
            if (r.name == "api-gateway") return r;
        return kube::ResourceRow{};
    }();
    ASSERT_FALSE(gateway.id.empty());
    act([&](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, gateway.id); });
    tab(kTabEvents);
    w.draw();
    // The demo's api-gateway Service has no event of its own.
    EXPECT_EQ(event_cards(w), 0u) << w.dump();
    EXPECT_TRUE(w.has_text("No recent events recorded for `api-gateway`."));
    EXPECT_FALSE(w.has_text("Scaled up replica set")) << "the Deployment's";
    EXPECT_FALSE(w.has_text("Successfully pulled image")) << "a pod's";

    // The sum guards the loop: comparing each row's cards with Describe would also pass if both
    // sides were 0 everywhere.
    std::size_t listed = 0;
    for (const auto view : {ResourceKind::Services, ResourceKind::Deployments, ResourceKind::Pods}) {
        act([view](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, view); });
        const auto rows = read().snapshot.rows(view);
        for (const auto& row : rows) {
            act([&](Workspace& x, WorkspaceCx& cx) {
                x.select_resource(cx, row.id);
                x.select_inspector_tab(cx, kTabEvents);
            });
            w.draw();
            // Describe is given the same snapshot the tab draws from, so the two counts can differ
            // only in which events they pick.
            const auto described = described_events(row, read().snapshot);
            EXPECT_EQ(event_cards(w), described) << row.name;
            listed += described;
        }
    }
    EXPECT_EQ(listed, 5u) << "the demo's events each concern one of these objects";
}

TEST_F(TextTabsTest, DemoDefinitionListsOnePrimaryInstance) {
    auto w = open_demo(ResourceKind::Crds);
    EXPECT_TRUE(w.find("tab-crd"));
    act([](Workspace& x, WorkspaceCx& cx) { x.select_inspector_tab(cx, kTabInstances); });
    // The listing may already have answered by now, so either state will do; what must not happen
    // is neither loading nor a result.
    EXPECT_TRUE(read().inspector.crd_instances_loading || !read().inspector.crd_instances.empty());
    ASSERT_TRUE(t->run_until([&] { return !read().inspector.crd_instances_loading; }, milliseconds(5000)));
    t->run_until_parked();
    ASSERT_EQ(read().inspector.crd_instances.size(), 1u);
    const auto& crd = *read().selected_resource()->crd;
    std::string lower = crd.kind;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(read().inspector.crd_instances[0].name, "primary-" + lower);
    EXPECT_EQ(read().inspector.crd_instances[0].age, "14d");
    w.draw();
    EXPECT_TRUE(w.find("crd-inst#0")) << w.dump();
}

// The three placeholder cards fade out card by card; their header bars are the
// text colour at 0.09 in light and dark alike.
TEST_F(TextTabsTest, InstancePlaceholdersWhileLoading) {
    for (const char* mode : {"light", "dark"}) {
        // The theme is written into the preferences before the workspace opens, so that it starts
        // in that mode. The pieces join to {"settings":{"theme":"light"}}.
        put(prefs(), std::string(R"({"settings":{"theme":")") + mode + R"("}})");
        auto w = open_demo(ResourceKind::Crds);
        act([](Workspace& x, WorkspaceCx& cx) { x.select_inspector_tab(cx, kTabInstances); });
        ASSERT_TRUE(t->run_until([&] { return !read().inspector.crd_instances_loading; }, milliseconds(5000)));
        // The real listing has finished first, so no late answer can clear the flag again and the
        // placeholders stay up for the checks.
        act([](Workspace& x, WorkspaceCx&) { x.inspector.crd_instances_loading = true; });
        t->advance(milliseconds(400));  // past the tab body's fade-in
        w.draw();
        const ui::KelmoTheme theme = ui::KelmoTheme::global(t->app());
        EXPECT_EQ(theme.dark, std::string(mode) == "dark");
        const gui::Hsla bar = ui::alpha_times(theme.color(5), 0.09f);
        std::vector<std::pair<float, float>> headers;  // width, opacity
        // The header bars have no id, so they are found by their height of 10 and their exact
        // colour. The count of three below guards against other boxes matching.
        for (const auto& n : ui::testing::descendants(w, "crd-inst-scroll"))
            if (n.bounds.size.height == 10.f && n.background && ui::testing::solid(n.background) == bar)
                headers.emplace_back(n.bounds.size.width, n.opacity);
        ASSERT_EQ(headers.size(), 3u) << mode << w.dump();
        ASSERT_GT(headers[0].second, 0.f);
        const float widths[] = {157.2f, 146.4f, 162.6f};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(headers[i].first, widths[i], 0.05f) << mode << i;
            // Opacities are compared with the first card's, which cancels any fade shared by all
            // three: 1, 0.8 and 0.6. The check above keeps the divisor from being zero.
            EXPECT_NEAR(headers[i].second / headers[0].second, 1.f - 0.2f * float(i), 1e-3f) << mode << i;
        }
        ws = {};
        t.reset();
    }
}

TEST_F(TextTabsTest, AnAnswerForAnotherDefinitionIsDropped) {
    [[maybe_unused]] auto w = open_demo(ResourceKind::Crds);
    act([](Workspace& x, WorkspaceCx& cx) { x.select_inspector_tab(cx, kTabInstances); });
    const auto rows = read().visible_rows();
    ASSERT_GE(rows.size(), 2u);
    // Moves to the second definition without waiting for the first one's answer. The tab is not
    // chosen again, so the new selection has to start its own listing.
    act([id = rows[1]->id](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, id); });
    ASSERT_TRUE(t->run_until([&] { return !read().inspector.crd_instances_loading; }, milliseconds(5000)));
    t->run_until_parked();
    ASSERT_EQ(read().inspector.crd_instances.size(), 1u);
    std::string lower = read().selected_resource()->crd->kind;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An answer for the first definition would carry that one's kind in its name, so the name
    // tells which of the two was kept.
    EXPECT_EQ(read().inspector.crd_instances[0].name, "primary-" + lower) << "the second definition's answer";
}

TEST_F(TextTabsTest, AFailedListingSaysWhyInsteadOfTheEmptyText) {
    auto w = open_demo(ResourceKind::Crds);
    act([](Workspace& x, WorkspaceCx&) {
        auto& c = x.contexts[x.context_index];
        // The context stops being a demo only after open_demo, so there is a definition to select.
        // It has to happen before the tab opens, since the listing then goes to a context name
        // that does not exist.
        c.demo = false;
        c.name = "no-such-context-for-instances";
    });
    tab(kTabInstances);
    ASSERT_TRUE(t->run_until([&] { return !read().inspector.crd_instances_loading; }, milliseconds(5000)));
    t->run_until_parked();
    // Must hold before the text below is built, because that dereferences the error.
    ASSERT_TRUE(read().inspector.crd_instances_error);
    EXPECT_TRUE(read().inspector.crd_instances.empty());
    EXPECT_TRUE(w.has_text("Couldn't list instances: " + *read().inspector.crd_instances_error)) << w.dump();
}

}  // namespace
}  // namespace kelmo::app::test
