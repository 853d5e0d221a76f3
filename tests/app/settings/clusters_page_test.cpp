// The Clusters page: the look editor in the harness (tiles, swatches,
// pictures through a fake file dialog, the reopen guard) and the kubeconfig
// files, checked against kubectl on the same files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "app/kit/app_file_prompter.h"
#include "app/records/app_prefs_file.h"
#include "app/settings/clusters_page.h"
#include "app/settings/kubeconfig_files.h"
#include "kube/kubeconfig.h"
#include "platform/file_prompt.h"
#include "support/kubectl_run.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;
namespace ss = settings_section;

// The contexts share one cluster and one user, so files differ only in context names and the
// current one. The current name is written as given, without a check that it is in the list.
std::string kubeconfig_text(const std::vector<std::string>& contexts, const std::string& current) {
    std::string s = "apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster:\n    server: https://127.0.0.1:1\n"
                    "users:\n- name: u\n  user:\n    token: t\ncontexts:\n";
    for (const auto& c : contexts) s += "- name: " + c + "\n  context:\n    cluster: c\n    user: u\n";
    return s + "current-context: " + current + "\n";
}

// Fixture for the page. The test and the app share one fake file prompter: a test queues an
// answer, clicks the button that picks files, and can then inspect the recorded request. Results
// are checked both in memory through read() and in the stored preferences through stored_looks().
class ClustersPageTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        prompter = std::make_shared<platform::FakeFilePrompter>();
        // Picked files live outside dir, while the app's picture copies go to dir /
        // "cluster-icons", so a test can tell a copy from its source.
        files = dir.parent_path().parent_path() / "files";
        fs::create_directories(files);
    }
    gui::TestWindow open_page() {
        auto w = open();
        // The fake prompter has to be installed before a test clicks a button that picks files.
        t->app().set_global(AppFilePrompter{prompter});
        act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Clusters); });
        act([&](Workspace& x, auto& cx) { x.select_settings_section(cx, ss::Clusters); });
        w.draw();
        return w;
    }
    // Binary mode keeps the bytes exact, which the size limit test relies on. The temporary stream
    // closes at the end of its statement, so the file is complete before its path is handed out.
    fs::path file(const std::string& name, const std::string& bytes) {
        const fs::path p = files / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Reads the preferences anew on each call and needs settings to have been saved already. The
    // ordered type keeps the keys as written, so the dump() comparisons also check their order;
    // "{}" means an empty object was stored, as a missing value would dump as null.
    nlohmann::ordered_json stored_looks() { return (*read_app_prefs_key("settings"))["cluster_looks"]; }
    // The newest toast is the last one. At least one must exist, since back() on an empty list is
    // undefined.
    std::string last_toast() { return read().toasts.toasts().back().title; }

    std::shared_ptr<platform::FakeFilePrompter> prompter;
    fs::path files;
};

TEST_F(ClustersPageTest, TilesSwatchesAndTheReopenGuard) {
    auto w = open_page();
    EXPECT_TRUE(w.find("set-ctx-edit-0"));
    EXPECT_TRUE(w.find("set-ctx-edit-1"));
    EXPECT_FALSE(w.find("set-ctx-edit-2")) << "the demo context has no row";
    w.click("set-ctx-edit-0");
    ASSERT_EQ(read().settings_state.editing_look, "prod");
    ASSERT_TRUE(w.find("ctx-editor"));

    // A preset sets icon and colour together. The swatch clicked next replaces only the colour,
    // and clicking that same swatch again clears it.
    w.click("ctx-preset-os-aws");
    EXPECT_EQ(read().settings.cluster_looks.at("prod").icon, "os-aws");
    EXPECT_EQ(read().settings.cluster_looks.at("prod").color, "#ff9900");
    w.click("ctx-color-#16a34a");
    EXPECT_EQ(read().settings.cluster_looks.at("prod").icon, "os-aws") << "a colour keeps the icon";
    w.click("ctx-color-#16a34a");
    EXPECT_FALSE(read().settings.cluster_looks.at("prod").color) << "a second click removes it";
    // The colour is already gone, so dropping the icon leaves the look with nothing set. The whole
    // entry then disappears from the map instead of staying behind empty.
    w.click("ctx-icon-auto");
    EXPECT_FALSE(read().settings.cluster_looks.contains("prod"));
    EXPECT_EQ(stored_looks().dump(), "{}");

    // No click on the name field comes first, so this also checks that typing reaches it after
    // clicks on the tiles. The entry removed above is created again by the first change.
    w.type_text("Production");
    EXPECT_EQ(read().settings.cluster_looks.at("prod").name, "Production");
    w.click("ctx-icon-rocket");
    w.click("ctx-color-#e5484d");
    EXPECT_EQ(stored_looks().dump(), R"({"prod":{"name":"Production","icon":"rocket","color":"#e5484d"}})");

    // A press outside closes; the click that follows on Edit does not reopen.
    w.click("set-ctx-edit-0");
    EXPECT_FALSE(read().settings_state.editing_look);
    // Once 300 ms of test time have passed the same click opens the editor, so the guard against
    // reopening must have ended by then.
    t->advance(std::chrono::milliseconds(300));
    w.click("set-ctx-edit-0");
    EXPECT_EQ(read().settings_state.editing_look, "prod");
    // The reopened editor fills its name field from the stored look.
    EXPECT_EQ(read().settings_state.look_name_input.read().content(), "Production");
    // The name is stored trimmed; typing with no editor open changes nothing.
    act([](Workspace& x, auto& cx) { x.on_look_name_changed(cx, "  Prod EU \t"); });
    EXPECT_EQ(read().settings.cluster_looks.at("prod").name, "Prod EU");
    // Escape closes the editor first (an open dropdown stays), then the dropdown, then the window.
    act([](Workspace& x, auto&) { x.settings_state.open_settings_dropdown = "refresh"; });
    w.press("escape");
    EXPECT_FALSE(read().settings_state.editing_look);
    EXPECT_EQ(read().settings_state.open_settings_dropdown, "refresh");
    EXPECT_TRUE(read().settings_state.settings_open);
    // With the editor closed there is no context for the name to belong to, so both the look in
    // memory and the stored one keep "Prod EU".
    act([](Workspace& x, auto& cx) { x.on_look_name_changed(cx, "Other"); });
    EXPECT_EQ(read().settings.cluster_looks.at("prod").name, "Prod EU");
    EXPECT_EQ(stored_looks()["prod"]["name"], "Prod EU");
    // The settings window holds the focus again, so the next Escapes reach it.
    w.press("escape");
    EXPECT_FALSE(read().settings_state.open_settings_dropdown);
    EXPECT_TRUE(read().settings_state.settings_open);
    w.press("escape");
    EXPECT_FALSE(read().settings_state.settings_open);
}

TEST_F(ClustersPageTest, ResetClearsTheLookAndTheNameFieldAndStaysOpen) {
    auto w = open_page();
    w.click("set-ctx-edit-0");
    ASSERT_EQ(read().settings_state.editing_look, "prod");
    w.type_text("Production");
    w.click("ctx-preset-os-aws");
    // The answer is queued before the click, because the click is what asks the prompter for
    // files.
    prompter->open_answers.push_back(std::optional<std::vector<fs::path>>{{file("pic.png", "png")}});
    w.click("ctx-img-up");
    ASSERT_TRUE(read().settings.cluster_looks.at("prod").image);
    // The path is copied out now because Reset erases the look that holds it, and the test still
    // has to check that the file is gone.
    const fs::path picture(*read().settings.cluster_looks.at("prod").image);
    ASSERT_TRUE(fs::exists(picture));
    ASSERT_EQ(stored_looks()["prod"]["name"], "Production");
    // The dropdown is opened by hand so that the check below can show Reset closing it.
    act([](Workspace& x, auto&) { x.settings_state.open_settings_dropdown = "refresh"; });
    w.draw();

    // One click has to clear the stored look, the look in memory, the copied picture, the open
    // dropdown and the text in the name field, while the editor stays on the same context.
    w.click("ctx-reset");
    EXPECT_EQ(stored_looks().dump(), "{}");
    EXPECT_FALSE(read().settings.cluster_looks.contains("prod"));
    EXPECT_FALSE(fs::exists(picture));
    EXPECT_FALSE(read().settings_state.open_settings_dropdown);
    const auto& name = read().settings_state.look_name_input.read();
    EXPECT_EQ(name.content(), "");
    // Focus must remain in the emptied field, since the typing below goes there without another
    // click.
    EXPECT_TRUE(name.focus_handle().is_focused(w.window()));
    EXPECT_EQ(read().settings_state.editing_look, "prod") << "the editor stays open";
    EXPECT_TRUE(w.find("ctx-editor"));
    // The emptied field still names this context's look.
    w.type_text("P2");
    EXPECT_EQ(stored_looks()["prod"]["name"], "P2");
}

TEST_F(ClustersPageTest, PicturesStayInsideTheirFolder) {
    auto w = open_page();
    act([&](Workspace& x, auto& cx) { open_cluster_look_editor(x, w.window(), cx, "prod"); });
    // Exactly 8 MiB is taken; one byte more is not; a bitmap never.
    prompter->open_answers.push_back(std::optional<std::vector<fs::path>>{{file("big.png", std::string(8388609, 'x'))}});
    // The queued file holds 8 * 1024 * 1024 + 1 = 8388609 bytes, one over the limit, so it is
    // turned down although its extension is accepted.
    w.click("ctx-img-up");
    EXPECT_EQ(last_toast(), "Pick a picture under 8 MB");
    prompter->open_answers.push_back(std::optional<std::vector<fs::path>>{{file("pic.bmp", "x")}});
    // This file is a single byte, so only its type can be the reason for turning it down.
    w.click("ctx-img-up");
    EXPECT_EQ(last_toast(), "Pick a PNG, JPEG, GIF, WebP or SVG");
    EXPECT_EQ(prompter->open_requests.back().accept_label, "Choose");
    // Exactly 8388608 bytes are accepted. The content is just the letter x and the extension is in
    // capitals, so the type must be told from the name without regard to case; the copy ends in
    // lower case .png.
    prompter->open_answers.push_back(std::optional<std::vector<fs::path>>{{file("Pic.PNG", std::string(8388608, 'x'))}});
    w.click("ctx-img-up");
    ASSERT_TRUE(read().settings.cluster_looks.at("prod").image);
    // Copied as a path of its own, because the next pick overwrites the look's image and the old
    // file is looked up afterwards.
    const fs::path first(*read().settings.cluster_looks.at("prod").image);
    EXPECT_EQ(first.parent_path(), dir / "cluster-icons");
    EXPECT_TRUE(first.filename().string().starts_with("prod-"));
    EXPECT_EQ(first.extension(), ".png");
    w.draw();
    EXPECT_TRUE(w.has_text("Replace"));

    // Replacing removes the old copy, once the stored settings name the new one.
    prompter->open_answers.push_back(std::optional<std::vector<fs::path>>{{file("two.svg", "<svg/>")}});
    w.click("ctx-img-up");
    EXPECT_FALSE(fs::exists(first));
    const fs::path second(*read().settings.cluster_looks.at("prod").image);
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(stored_looks()["prod"]["image"], second.string());
    // The picture was the only thing set on this look, so removing it deletes the copy and drops
    // the entry from memory and from the stored settings.
    w.click("ctx-img-rm");
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(stored_looks().contains("prod"));
    EXPECT_FALSE(read().settings.cluster_looks.contains("prod")) << "nothing else was set";

    // A look pointing outside the folder, or at a link, never deletes its target.
    const fs::path outside = file("keep.png", "x");
    fs::create_directories(dir / "cluster-icons");
    fs::create_symlink(outside, dir / "cluster-icons" / "link.png");
    // The first path lies outside the picture folder; the second lies inside it but is a link to
    // the same outside file. A check on the parent folder alone would let the second one through.
    for (const fs::path& p : {outside, dir / "cluster-icons" / "link.png"}) {
        act([&](Workspace& x, auto& cx) {
            // The path is written straight into the look, since set_cluster_picture would have
            // made a copy inside the folder instead.
            x.settings.cluster_looks["prod"].image = p.string();
            reset_cluster_look(x, w.window(), cx, "prod");
        });
        EXPECT_TRUE(fs::exists(outside)) << p;
        EXPECT_EQ(read().settings_state.editing_look, "prod") << "Reset leaves the editor open";
    }
    // is_symlink looks at the link and does not follow it, so this shows that the link itself was
    // left in place as well.
    EXPECT_TRUE(fs::is_symlink(dir / "cluster-icons" / "link.png"));

    // A context name with a slash and a space.
    act([&](Workspace& x, auto& cx) { set_cluster_picture(x, cx, "prod/eu 1", file("p.png", "x")); });
    const fs::path odd(*read().settings.cluster_looks.at("prod/eu 1").image);
    EXPECT_EQ(odd.parent_path(), dir / "cluster-icons");
    // Slash and space each become an underscore, so "prod/eu 1" gives "prod_eu_1", then a hyphen,
    // 13 digits and the extension. A slash left in the name would have made "prod" a subfolder.
    EXPECT_TRUE(std::regex_match(odd.filename().string(), std::regex(R"(prod_eu_1-[0-9]{13}\.png)"))) << odd;
}

// Missing files from the environment are left out, links followed; the
// user's own entries are listed whatever became of them.
TEST_F(ClustersPageTest, KubeconfigFilesInUseLeaveOutMissingEnvironmentFiles) {
    const fs::path good = file("good", kubeconfig_text({"a", "b"}, "a"));
    const fs::path junk = file("junk", "{ not yaml: [");
    fs::create_symlink(good, files / "link-good");
    // The link itself exists but its target does not. To count as missing it must be judged by
    // what it points to.
    fs::create_symlink(files / "nowhere", files / "link-dangling");
    fs::create_symlink(files / "nowhere", files / "added-dangling");
    struct Case {
        fs::path path;
        bool added;
        bool listed;
        bool readable;
    };
    // An environment file is listed if it exists, even when it cannot be parsed, as with junk. A
    // user's own file is listed even when it is gone. The link to good appears under its own path
    // and is not merged with its target.
    const std::vector<Case> cases = {
        {good, false, true, true},
        {files / "missing", false, false, false},
        {files / "link-dangling", false, false, false},
        {files / "link-good", false, true, true},
        {junk, false, true, false},
        {files / "added-missing", true, true, false},
        {files / "added-dangling", true, true, false},
    };
    std::vector<std::string> discovery, user_list, want;
    // The whole table goes into the discovery list, and the user's own files go into the second
    // list too, so they must come out once and not twice. An expected entry is the path followed
    // by its context count, 2 for good, or by a dash if unreadable.
    for (const auto& c : cases) {
        discovery.push_back(c.path.string());
        if (c.added) user_list.push_back(c.path.string());
        if (c.listed) want.push_back(c.path.string() + (c.readable ? " 2" : " -"));
    }
    std::vector<std::string> got;
    for (const auto& f : collect_kubeconfig_contexts(discovery, user_list))
        got.push_back(f.path.string() + (f.readable ? " " + std::to_string(f.context_count) : std::string(" -")));
    // Comparing whole vectors also checks that the discovery order is kept.
    EXPECT_EQ(got, want);
}

// Adds real kubeconfig reading to the page fixture: KUBECONFIG points at a file with alpha and
// beta, and the workspace lists contexts with kube::list_contexts. Both are arranged in SetUp,
// before a test opens the window.
class KubeconfigPageTest : public ClustersPageTest {
protected:
    void SetUp() override {
        ClustersPageTest::SetUp();
        env = file("env-config", kubeconfig_text({"alpha", "beta"}, "beta"));
        kube_env = std::make_unique<ScopedEnv>("KUBECONFIG", env.c_str());
        adjust_deps = [](WorkspaceDeps& d) { d.list_contexts = kube::list_contexts; };
    }
    void TearDown() override {
        ClustersPageTest::TearDown();
        // The extra files are set through a free function and not held by the fixture, so they are
        // emptied here to keep them from reaching the next test. The variable is then restored by
        // destroying its guard.
        kube::set_extra_kubeconfigs({});
        kube_env.reset();
    }
    // Names in the order the workspace holds them, without the demo context, which comes from no
    // kubeconfig.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& c : read().contexts)
            if (!c.demo) out.push_back(c.name);
        return out;
    }
    fs::path env;
    std::unique_ptr<ScopedEnv> kube_env;
};

TEST_F(KubeconfigPageTest, AddingAndRemovingFiles) {
    auto w = open_page();
    // The file lists alpha first, but beta is its current context and so leads the list.
    ASSERT_EQ(names(), (std::vector<std::string>{"beta", "alpha"}));
    // Alpha is selected because it is about to move: adding "aaa-first" shifts it from index 1 to
    // 2, so a selection kept by index would land on another context.
    act([](Workspace& x, auto& cx) { x.select_context(cx, 1); });  // alpha
    ASSERT_EQ(read().contexts[read().context_index].name, "alpha");
    EXPECT_TRUE(w.has_text("2 contexts · " + files.string()));
    EXPECT_FALSE(w.find("set-kc-rm-0")) << "the environment's file cannot be removed";

    const fs::path extra = file("extra", kubeconfig_text({"aaa-first", "beta"}, "aaa-first"));
    const fs::path same = file("same", kubeconfig_text({"alpha"}, "alpha"));
    const fs::path junk = file("junk", "{ not yaml: [");
    const fs::path empty = file("empty.yaml", "apiVersion: v1\nkind: Config\nclusters: []\ncontexts: []\n");
    // One pick mixes four cases: a file that does not parse, one without contexts, a new one, and
    // one already in use.
    prompter->open_answers.push_back(std::optional<std::vector<fs::path>>{{junk, empty, extra, env}});
    w.click("set-kc-add");
    EXPECT_EQ(prompter->open_requests.back().accept_label, "Add");
    EXPECT_TRUE(prompter->open_requests.back().multiple);
    // The new file has two contexts, but beta is already known from the environment's file, so
    // only "aaa-first" counts.
    EXPECT_EQ(last_toast(), "Added 1 context");
    bool junk_toast = false, empty_toast = false;
    // The two complaints are searched for by title, so their place among the toasts does not
    // matter.
    for (const auto& toast : read().toasts.toasts()) {
        junk_toast |= toast.title == "junk isn't a kubeconfig";
        empty_toast |= toast.title == "empty.yaml has no contexts";
    }
    EXPECT_TRUE(junk_toast);
    EXPECT_TRUE(empty_toast);
    EXPECT_EQ(read().settings.kubeconfigs, (std::vector<std::string>{extra.string()})) << "neither bad file is kept";
    EXPECT_EQ(read().contexts[read().context_index].name, "alpha") << "kept by name";
    // After the current context the others follow by name, not by file: "aaa-first" comes from the
    // later file and still precedes alpha.
    EXPECT_EQ(names(), (std::vector<std::string>{"beta", "aaa-first", "alpha"}));

    // kubectl reads the same files and names the same contexts.
    if (auto kubectl = kelmo::test::find_kubectl()) {
        // kubectl reads one file per --kubeconfig: the union of both.
        std::vector<std::string> theirs;
        // Beta is in both files, so a name is added only if it has not been seen yet.
        for (const fs::path& f : {env, extra}) {
            auto run = kelmo::test::run_kubectl(*kubectl, f.string(), files.string(),
                                                {"config", "get-contexts", "-o", "name"});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            std::istringstream lines(run.out);
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && std::find(theirs.begin(), theirs.end(), line) == theirs.end())
                    theirs.push_back(line);
        }
        // Both lists are sorted because the page puts the current context first; only the set of
        // names is compared here.
        auto ours = names();
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs);
    }

    prompter->open_answers.push_back(std::optional<std::vector<fs::path>>{{same}});
    w.click("set-kc-add");
    // Alpha is already known, so no context is new, yet the file is kept in the settings as the
    // check after the removal shows.
    EXPECT_EQ(last_toast(), "Added 0 contexts");
    w.draw();
    ASSERT_TRUE(w.find("set-kc-rm-1"));
    // Row 0 is the environment's file, so row 1 is the first added one, extra. Removing it takes
    // away "aaa-first" but not beta, which the environment's file also provides.
    w.click("set-kc-rm-1");
    EXPECT_EQ(read().settings.kubeconfigs, (std::vector<std::string>{same.string()}));
    EXPECT_EQ(names(), (std::vector<std::string>{"beta", "alpha"}));
    EXPECT_EQ(read().contexts[read().context_index].name, "alpha");

    // A deleted added file stays listed, marked, and can still be removed.
    fs::remove(same);
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Clusters); });
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Clusters); });
    w.draw();
    EXPECT_TRUE(w.has_text("File not found · " + files.string()));
    // The deleted file moved up to row 1 when extra was removed.
    EXPECT_TRUE(w.find("set-kc-rm-1"));
}

// Choosing only files in use saves and says nothing; a file name that is not
// UTF-8 reaches the toast with replacement characters.
TEST_F(KubeconfigPageTest, FilesInUseAreSilentAndOddNamesAreReplaced) {
    auto w = open_page();
    // Counted beforehand so the check does not depend on how many toasts the page has already
    // shown.
    const std::size_t toasts = read().toasts.toasts().size();
    prompter->open_answers.push_back(std::optional<std::vector<fs::path>>{{env}});
    w.click("set-kc-add");
    EXPECT_EQ(read().toasts.toasts().size(), toasts) << "the environment's file again";
    EXPECT_TRUE(read().settings.kubeconfigs.empty());

    // The byte 0xFF never occurs in UTF-8, so this name cannot be shown as it is.
    const fs::path junk = file("bad\xff.yaml", "{ not yaml: [");
    // The literal is split because a hex escape takes as many hex digits as follow, and the c of
    // "ctx" would be read as one of them.
    const fs::path empty = file("no\xfe\xfd" "ctx", "apiVersion: v1\nkind: Config\nclusters: []\ncontexts: []\n");
    prompter->open_answers.push_back(std::optional<std::vector<fs::path>>{{junk, empty}});
    w.click("set-kc-add");
    std::vector<std::string> titles;
    for (const auto& toast : read().toasts.toasts()) titles.push_back(toast.title);
    // Asserted first, because with fewer than two titles the unsigned size() - 2 would wrap around
    // to a huge index.
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles[titles.size() - 2], "bad\uFFFD.yaml isn't a kubeconfig");
    // Each bad byte gets its own replacement character: two here, one in the name before. The
    // toasts follow the order of the picked files.
    EXPECT_EQ(titles.back(), "no\uFFFD\uFFFDctx has no contexts");
    EXPECT_TRUE(read().settings.kubeconfigs.empty());
}

TEST_F(KubeconfigPageTest, RemovingTheCurrentContextsFileFallsBackToTheMarkedOne) {
    const fs::path extra = file("extra", kubeconfig_text({"zeta"}, "zeta"));
    // The settings are written before the window opens, so the workspace starts with the file
    // already added. The kube side is given the same path on the next line.
    put(prefs(), R"({"settings":{"kubeconfigs":[")" + extra.string() + R"("]}})");
    kube::set_extra_kubeconfigs({extra.string()});
    auto w = open_page();
    const auto& ctx = read().contexts;
    // Zeta is looked up by name, so the test does not depend on where the list puts it.
    const auto zeta = std::find_if(ctx.begin(), ctx.end(), [](const auto& c) { return c.name == "zeta"; });
    ASSERT_NE(zeta, ctx.end());
    act([&](Workspace& x, auto& cx) { x.select_context(cx, static_cast<std::size_t>(zeta - ctx.begin())); });
    w.draw();
    w.click("set-kc-rm-1");
    // Zeta disappears with its file. Beta is the second context in the environment's file, so
    // landing on it shows that the current-context entry decides and not the order in the file.
    EXPECT_EQ(read().contexts[read().context_index].name, "beta") << "the kubeconfig's current context";
}

// A KUBECONFIG naming a file that is not there lists nothing; the same path
// added by the user is listed, marked unreadable.
TEST_F(KubeconfigPageTest, AMissingKubeconfigFileIsListedOnlyWhenTheUserAddedIt) {
    const std::string missing = (files / "gone").string();
    EXPECT_TRUE(collect_kubeconfig_contexts({missing}, {}).empty());
    // The same path is in both lists; being in the user's list is what keeps it, and it appears
    // once.
    const auto listed = collect_kubeconfig_contexts({missing}, {missing});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].readable);

    kube_env.reset();  // restores the variable before it is set again
    // Without the reset above, the new guard would be built before the old one was destroyed, and
    // the old one would then put the earlier value back over the new path.
    kube_env = std::make_unique<ScopedEnv>("KUBECONFIG", missing.c_str());
    auto w = open_page();
    EXPECT_TRUE(read().kubeconfig_files.empty());
    EXPECT_FALSE(w.has_text("File not found · " + files.string()));
}

// The look editor hangs from its Edit button inside the settings card, at a
// wide window and a small one.
class ClustersPageAt : public ClustersPageTest, public ::testing::WithParamInterface<gui::Size> {};

TEST_P(ClustersPageAt, TheLookEditorStaysInsideTheCard) {
    // Repeats the steps of open_page because that helper takes no window size. No file prompter is
    // installed, as this test picks no files.
    auto w = open(GetParam());
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Clusters); });
    act([&](Workspace& x, auto& cx) { x.select_settings_section(cx, ss::Clusters); });
    w.draw();
    w.click("set-ctx-edit-0");
    // Time moves on and a new frame is drawn before the bounds are read, so the measurements
    // belong to the frame 400 ms after the click.
    t->advance(std::chrono::milliseconds(400));
    w.draw();
    // A picture is saved only when the variable names a folder, one per window width, such as
    // look-editor-1440.png. The result is ignored, so a failed save does not fail the test.
    if (const char* out = std::getenv("KELMO_TEST_CAPTURES"))
        (void)w.save_png(std::string(out) + "/look-editor-" + std::to_string(int(GetParam().width)) + ".png");
    const auto editor = w.bounds("ctx-editor"), card = w.bounds("settings-modal"), button = w.bounds("set-ctx-edit-0");
    // The three bounds may be absent, so they are checked before use; on failure the dump shows
    // what was drawn.
    ASSERT_TRUE(editor && card && button) << w.dump();
    EXPECT_GE(editor->left(), card->left());
    EXPECT_LE(editor->right(), card->right());
    // The editor has to start at or below the button's lower edge, so it never covers the button
    // that opened it.
    EXPECT_GE(editor->top(), button->bottom());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ClustersPageAt, ::testing::Values(gui::Size{1440, 900}, gui::Size{900, 700}));

}  // namespace
}  // namespace kelmo::app::test
