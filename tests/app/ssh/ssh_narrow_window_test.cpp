// The SSH side's demo in narrow windows: the host editor makes the sidebar
// collapse and cuts long names with "…", every terminal tab can be seen and
// clicked and the active one is no narrower than the others, the strip's
// buttons give their labels to the tabs, open file tabs stay in their strip,
// a long file name leaves the SFTP columns whole, the selection bar covers no
// row, an empty tag slot gives its room away, transfer cards keep clear of
// the selection bar, the file rows and the viewer's lines, and the
// fingerprint of a member waiting to be confirmed stays whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ssh/ssh_workspace.h"
#include "app/ssh/terminal/tab_chip_width.h"
#include "app/ssh/terminal/terminal_tab.h"
#include "app/ssh/viewer/file_viewer.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/clipboard.h"
#include "support/vault_service.h"

namespace kelmo::app::test {
namespace {

using namespace std::chrono_literals;

std::vector<gui::FrameNode> inside(gui::TestWindow& w, const gui::FrameNode& target) {
    const auto& nodes = w.window().frame_nodes();
    std::vector<gui::FrameNode> out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].id != target.id) continue;
        for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j) out.push_back(nodes[j]);
        break;
    }
    return out;
}

bool intersects(const gui::Bounds& a, const gui::Bounds& b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

class SshNarrowWindowTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        for (const char* name : {"KELMO_SSH_SERVER", "KELMO_SSH_CONNECT", "KELMO_SSH_TRUST", "KELMO_SSH_MODAL",
                                 "KELMO_SSH_DROPDOWN", "KELMO_SSH_MENU", "KELMO_SFTP_OPEN", "KELMO_SFTP_CLOSE_AT",
                                 "KELMO_SFTP_EDIT", "KELMO_SFTP_PATH"})
            env.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        env.push_back(std::make_unique<ScopedEnv>("KELMO_SSH_DEMO", "1"));
    }
    void TearDown() override {
        ws = {};
        t.reset();
        while (!env.empty()) env.pop_back();
        WorkspaceTest::TearDown();
    }
    void set(const char* name, const char* value) { env.push_back(std::make_unique<ScopedEnv>(name, value)); }

    gui::TestWindow start(std::string_view view, gui::Size size = {900, 700}) {
        set("KELMO_SSH_VIEW", std::string(view).c_str());
        gui::TestWindow w = open(size);
        const auto ssh = read().ssh_workspace;
        EXPECT_TRUE(t->run_until(
            [&] {
                t->advance(50ms);
                w.draw();
                return ssh.read().ready && !ssh.read().demo_state_pending && ssh.read().demo_seed;
            },
            60s));
        t->advance(600ms);
        w.draw();
        t->advance(400ms);
        w.draw();
        return w;
    }
    const SshWorkspace& ssh() { return read().ssh_workspace.read(); }
    void update_sidebar(bool visible) {
        ws.update([&](Workspace& x, gui::Context<Workspace>& cx) {
            x.sidebar_visible = visible;
            cx.notify();
        });
    }

    std::vector<std::unique_ptr<ScopedEnv>> env;
};

TEST_F(SshNarrowWindowTest, TheHostEditorCollapsesTheSidebarAndNamesEndInAnEllipsis) {
    auto w = start("editor");
    ASSERT_TRUE(ssh().host_draft) << w.dump();
    ASSERT_TRUE(w.find("ssh-editor-column"));
    EXPECT_FALSE(read().sidebar_visible) << "sidebar, list and editor do not fit side by side";
    EXPECT_FALSE(w.find("sidebar-pane"));
    const auto list = *w.bounds("ssh-hosts");
    EXPECT_GE(list.size.width, 360) << "the list keeps its room";
    const float right = list.origin.x + list.size.width;
    int titles = 0;
    for (const auto& box : w.find_all("ssh-host-title"))
        for (const auto& n : inside(w, box))
            if (n.kind == "text" && !n.text.empty()) {
                ++titles;
                EXPECT_TRUE(n.truncated || n.bounds.origin.x + n.bounds.size.width <= box.bounds.origin.x + box.bounds.size.width + 0.5f)
                    << n.text << " is cut without an ellipsis";
            }
    EXPECT_GT(titles, 3);
    for (const auto& box : w.find_all("ssh-grp-label"))
        for (const auto& n : inside(w, box))
            if (n.kind == "text") {
                EXPECT_LE(n.bounds.origin.x + n.bounds.size.width, right) << n.text << " runs out";
            }
}

// Beside the editor the rows' tags give way before the date: a chip is shown whole or left out, never cut to
// a sliver at the box's edge, and the date keeps the room.
TEST_F(SshNarrowWindowTest, TagChipsThatDoNotFitAreLeftOutWhole) {
    auto w = start("editor");
    int shown = 0, left_out = 0;
    bool db_primary = false;
    for (const auto& row : w.window().frame_nodes()) {
        if (!row.id || row.id->path.back().name != "ssh-host-row") continue;
        const auto nodes = inside(w, row);
        const auto named = [&](std::string_view name) {
            return std::find_if(nodes.begin(), nodes.end(),
                                [&](const gui::FrameNode& n) { return n.id && n.id->path.back().name == name; });
        };
        const auto box = named("ssh-host-tags");
        if (box == nodes.end()) continue;
        const gui::Bounds b = box->bounds;
        for (const auto& n : nodes) {
            if (!n.id || (n.id->path.back().name != "ssh-host-tag" && n.id->path.back().name != "ssh-host-tag-more"))
                continue;
            const gui::Bounds c = n.bounds;
            const bool whole = c.left() >= b.left() - 0.5f && c.right() <= b.right() + 0.5f &&
                               c.top() >= b.top() - 0.5f && c.bottom() <= b.bottom() + 0.5f;
            EXPECT_TRUE(whole || !intersects(b, c))
                << "a sliver of a chip at " << c.left() << ".." << c.right() << " in " << b.left() << ".." << b.right();
            whole ? ++shown : ++left_out;
        }
        for (const auto& n : nodes)
            if (n.kind == "text" && intersects(n.bounds, b)) {
                EXPECT_FALSE(n.truncated) << "a chip's text cut: " << n.text;
            }
        if (std::any_of(nodes.begin(), nodes.end(), [](const gui::FrameNode& n) { return n.text == "db-primary"; })) {
            db_primary = true;
            const auto date = named("ssh-host-date");
            ASSERT_NE(date, nodes.end()) << w.dump();
            EXPECT_GE(date->bounds.size.width, b.size.width) << "the tags give way before the date";
        }
    }
    EXPECT_TRUE(db_primary) << w.dump();
    EXPECT_GT(shown, 3);
    EXPECT_GT(left_out, 0) << "the list beside the editor is too narrow for every tag";
}

// At 760 px the strip is too narrow for the chips as their labels ask: they give way alike, each stays in the
// strip clear of the Snippets and SFTP buttons, a click on each activates it, and the active one is never the
// narrowest; at 900 px the titles read whole.
TEST_F(SshNarrowWindowTest, EveryTerminalTabCanBeSeenAndClicked) {
    struct Case {
        gui::Size size;
        std::size_t tabs;
    };
    for (const Case c : {Case{{760, 600}, 3}, Case{{900, 700}, 3}, Case{{760, 600}, 4}, Case{{900, 700}, 4}}) {
        const gui::Size size = c.size;
        SCOPED_TRACE(std::to_string(int(size.width)) + " px, " + std::to_string(c.tabs) + " tabs");
        auto w = start("terminal", size);
        if (c.tabs == 4)  // a fourth session, as a real host opens it
            read().ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& cx) {
                const auto active = s.active_tab;
                s.new_terminal(s.demo_seed->hosts[1], "local-sshd", std::nullopt, std::nullopt, w.window(), cx);
                s.active_tab = active;
                cx.notify();
            });
        for (int i = 0; i < 4; ++i) {
            t->advance(200ms);
            w.draw();  // the chips fit the strip's room of the frame before
        }
        ASSERT_EQ(ssh().terminal_tabs.size(), c.tabs) << w.dump();
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/terminal-tabs-" + std::to_string(int(size.width)) + "-" +
                             std::to_string(c.tabs) + ".png");
        const auto strip = w.bounds("ssh-tab-strip");
        const auto snippets = w.bounds("ssh-snippets-btn");
        const auto plus = w.bounds("ssh-tab-new");
        ASSERT_TRUE(strip && snippets && plus) << w.dump();
        EXPECT_LE(plus->right(), strip->right() + 0.5f) << "\"+\" stays in reach";
        EXPECT_LE(plus->right(), snippets->left());
        std::vector<std::uint64_t> ids;
        for (const TerminalTab& tab : ssh().terminal_tabs) ids.push_back(tab.id);
        auto label_of = [&](std::uint64_t id) {
            for (const TerminalTab& tab : ssh().terminal_tabs)
                if (tab.id == id) return tab.label;
            return std::string();
        };
        for (const std::uint64_t id : ids) {
            const std::string chip = "ssh-tab#" + std::to_string(id);
            const auto b = w.bounds(chip);
            ASSERT_TRUE(b) << w.dump();
            EXPECT_LE(b->right(), strip->right() + 0.5f) << "inside the strip";
            EXPECT_LE(b->right(), snippets->left()) << "clear of the buttons";
            // Under the pointer an inactive chip shows its close button and keeps what its title reads.
            if (ssh().active_tab != id) {
                const auto title_shown = [&] {
                    for (const auto& n : inside(w, *w.find(chip)))
                        if (n.kind == "text" && n.text == label_of(id)) return n.shown;
                    return std::string();
                };
                const std::string before = title_shown();
                w.move_mouse(b->center());
                w.draw();
                const auto close = w.bounds("ssh-tab-x#" + std::to_string(id));
                ASSERT_TRUE(close) << "the close button shows under the pointer" << w.dump();
                EXPECT_LE(close->right(), b->right() + 0.5f);
                EXPECT_EQ(title_shown(), before) << "the close button takes the host tile's place, not the title's";
            }
            // Pressed a third of the way in (the close button sits at the right end).
            w.click_at({b->left() + b->size.width / 3, b->center().y});
            EXPECT_EQ(ssh().active_tab, id) << chip;
            w.draw();
            float widest_other = 0;
            for (const std::uint64_t other : ids)
                if (other != id) widest_other = std::max(widest_other, w.bounds("ssh-tab#" + std::to_string(other))->size.width);
            EXPECT_GE(w.bounds(chip)->size.width + 0.5f, std::min(widest_other, terminal_tab_width(label_of(id))))
                << "the active tab is no narrower than another";
            // Its title shows, whole or shortened in its middle, never as nothing.
            bool titled = false;
            for (const auto& n : inside(w, *w.find(chip)))
                if (n.kind == "text" && n.text == label_of(id)) {
                    titled = true;
                    if (size.width >= 900 && c.tabs == 3) {
                        EXPECT_EQ(n.shown, n.text);
                    } else {
                        EXPECT_GE(n.shown.size(), 4u) << n.shown;
                    }
                }
            EXPECT_TRUE(titled) << w.dump();
        }
        ws = {};
        t.reset();
    }
}

// Where the chips do not fit beside the labelled Snippets and SFTP buttons, the buttons give up their labels
// first and the chips read more of their titles; both still open what they name and show their labels under a
// resting pointer. A wide window keeps the labels.
TEST_F(SshNarrowWindowTest, TheStripsButtonsGiveTheirLabelsToTheTabs) {
    for (const gui::Size size : {gui::Size{1440, 900}, gui::Size{760, 600}}) {
        const bool narrow = size.width < 900;
        SCOPED_TRACE(std::to_string(int(size.width)));
        auto w = start("terminal", size);
        read().ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& cx) {
            const auto active = s.active_tab;
            s.new_terminal(s.demo_seed->hosts[1], "local-sshd", std::nullopt, std::nullopt, w.window(), cx);
            s.active_tab = active;
            cx.notify();
        });
        for (int i = 0; i < 4; ++i) {
            t->advance(200ms);
            w.draw();
        }
        ASSERT_EQ(ssh().terminal_tabs.size(), 4u);
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/terminal-buttons-" + std::to_string(int(size.width)) + ".png");
        for (const char* button : {"ssh-snippets-btn", "ssh-sftp-btn"}) {
            const auto b = w.find(button);
            ASSERT_TRUE(b) << w.dump();
            bool label = false;
            for (const auto& n : inside(w, *b)) label = label || (n.kind == "text" && !n.shown.empty());
            EXPECT_EQ(label, !narrow) << button;
        }
        for (const auto& [button, name] : {std::pair{"ssh-snippets-btn", "Snippets"}, std::pair{"ssh-sftp-btn", "SFTP"}}) {
            w.move_mouse(w.bounds(button)->center());
            t->advance(600ms);
            w.draw();
            if (narrow)
                EXPECT_EQ(w.text("tooltip"), name) << button;
            else
                EXPECT_FALSE(w.find("tooltip")) << button << ": its label is shown";
            w.move_mouse({1, 1});
            w.draw();
        }
        for (const TerminalTab& tab : ssh().terminal_tabs)
            for (const auto& n : inside(w, *w.find("ssh-tab#" + std::to_string(tab.id))))
                if (n.kind == "text" && n.text == tab.label) {
                    // Characters, the ellipsis one of them.
                    const auto chars = std::count_if(n.shown.begin(), n.shown.end(), [](char c) { return (c & 0xC0) != 0x80; });
                    EXPECT_GE(chars, std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(tab.label.size()), 6))
                        << "\"" << n.shown << "\"";
                }
        // Icons alone, they still do what they name.
        w.click("ssh-snippets-btn");
        ASSERT_TRUE(ssh().dropdown);
        EXPECT_EQ(ssh().dropdown->kind, SshDropdownKind::TerminalSnippets);
        w.click("ssh-snippets-btn");
        w.click("ssh-sftp-btn");
        EXPECT_EQ(ssh().view, SshView::Sftp);
        ws = {};
        t.reset();
    }
}

// Three files open in a narrow pane: every tab stands in the strip (none scrolled out), the active one reads
// its whole name and is never narrower than another, the others keep a few letters; a click on each makes it
// the active one, whole. A wide window shows every name whole with its close button.
TEST_F(SshNarrowWindowTest, OpenFileTabsStayInTheStripAndTheActiveReadsWhole) {
    for (const gui::Size size : {gui::Size{1440, 900}, gui::Size{900, 700}, gui::Size{760, 600}}) {
        SCOPED_TRACE(std::to_string(int(size.width)));
        set("KELMO_SFTP_OPEN", "docker-compose.yml,nginx.conf,deploy.sh");
        auto w = start("sftp", size);
        const auto rest = [&] {
            for (int i = 0; i < 30; ++i) {
                t->advance(16ms);
                w.draw();
            }
        };
        rest();
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/file-tabs-" + std::to_string(int(size.width)) + ".png");
        const FileViewerState* v = find_file_viewer(ssh());
        ASSERT_TRUE(v && v->tabs.size() == 3u) << w.dump();
        std::vector<std::uint64_t> ids;
        for (const FileTab& f : v->tabs) ids.push_back(f.id);
        for (std::size_t pick = 0; pick < ids.size(); ++pick) {
            if (pick > 0) {
                const auto b = w.bounds("sftp-tab-" + std::to_string(ids[pick]));
                ASSERT_TRUE(b);
                w.click_at({b->left() + b->size.width / 3, b->center().y});
                rest();
            }
            v = find_file_viewer(ssh());
            const std::size_t active = pick == 0 ? v->tabs.size() - 1 : pick;
            ASSERT_EQ(v->tabs[v->active].id, ids[active]);
            const auto strip = w.bounds("sftp-tab-strip");
            ASSERT_TRUE(strip);
            const float on = w.bounds("sftp-tab-" + std::to_string(ids[active]))->size.width;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const std::string tab = "sftp-tab-" + std::to_string(ids[i]);
                const auto b = w.bounds(tab);
                ASSERT_TRUE(b);
                EXPECT_GE(b->left(), strip->left() - 0.5f) << v->tabs[i].name << " scrolled out";
                EXPECT_LE(b->right(), strip->right() + 0.5f) << v->tabs[i].name << " scrolled out";
                if (size.width < 1440) {
                    EXPECT_GE(on + 0.5f, b->size.width) << "the active tab is never narrower in a tight strip";
                }
                bool named = false;
                for (const auto& n : inside(w, *w.find(tab)))
                    if (n.kind == "text" && n.text == v->tabs[i].name) {
                        named = true;
                        if (i == active || size.width >= 1440) {
                            EXPECT_EQ(n.shown, n.text);
                        } else {
                            EXPECT_GE(n.shown.size(), 4u) << n.shown;
                        }
                    }
                EXPECT_TRUE(named) << tab;
                EXPECT_EQ(w.find("sftp-tab-x-" + std::to_string(ids[i])).has_value(), i == active || size.width >= 1440)
                    << v->tabs[i].name;
            }
        }
        ws = {};
        t.reset();
    }
}

// At every width the selection bar stands under the rows: no row it could cover is drawn beneath it, and the
// list scrolled to its end shows its last row whole above it.
TEST_F(SshNarrowWindowTest, TheSelectionBarCoversNoRow) {
    for (const gui::Size size : {gui::Size{1440, 900}, gui::Size{900, 700}, gui::Size{760, 600}}) {
        SCOPED_TRACE(std::to_string(int(size.width)));
        auto w = start("sftp", size);
        ASSERT_GE(ssh().sftp->selected.size(), 2u);
        for (const bool scrolled : {false, true}) {
            if (scrolled)
                for (int i = 0; i < 3; ++i) {
                    w.scroll_wheel(w.bounds("sftp-list")->center(), gui::Point{0, -2000});
                    t->advance(100ms);
                    w.draw();
                }
            if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
                (void)w.save_png(std::string(dir) + "/sftp-selection-" + std::to_string(int(size.width)) +
                                 (scrolled ? "-end" : "") + ".png");
            const auto bar = w.bounds("sftp-bulk");
            const auto list = w.bounds("sftp-list");
            ASSERT_TRUE(bar && list) << w.dump();
            int seen = 0;
            for (std::size_t i = 0; i < ssh().sftp->entries.size(); ++i) {
                const auto row = w.bounds("sftp-" + std::to_string(i));
                if (!row) continue;
                const gui::Bounds shown = row->intersect(*list);
                if (shown.size.height <= 0.5f) continue;
                ++seen;
                EXPECT_FALSE(intersects(shown, *bar)) << ssh().sftp->entries[i].name << " under the bar";
                if (scrolled && i + 1 == ssh().sftp->entries.size()) {
                    bool named = false;
                    for (const auto& n : inside(w, *w.find("sftp-" + std::to_string(i))))
                        if (n.kind == "text" && n.text == ssh().sftp->entries[i].name) {
                            named = true;
                            EXPECT_LE(n.bounds.bottom(), std::min(list->bottom(), bar->top()) + 0.5f) << "the last name reads whole";
                        }
                    EXPECT_TRUE(named);
                }
            }
            EXPECT_GE(seen, 3) << w.dump();
        }
        ws = {};
        t.reset();
    }
}

// Beside the host list's date a slot of tags that shows no chip gives its room back: where a row cuts its date
// or its target, no tag room stands empty. The dates read whole at every width but beside the editor.
TEST_F(SshNarrowWindowTest, AnEmptyTagSlotGivesItsRoomToTheDateAndTarget) {
    for (const gui::Size size : {gui::Size{1440, 900}, gui::Size{900, 700}, gui::Size{760, 600}}) {
        SCOPED_TRACE(std::to_string(int(size.width)));
        auto w = start("hosts", size);
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/host-list-" + std::to_string(int(size.width)) + ".png");
        int rows = 0, dates = 0;
        for (const auto& row : w.window().frame_nodes()) {
            if (!row.id || row.id->path.back().name != "ssh-host-row") continue;
            ++rows;
            const auto nodes = inside(w, row);
            std::optional<gui::Bounds> tags;
            bool chip = false, cut = false;
            for (const auto& n : nodes) {
                if (!n.id) continue;
                const std::string& name = n.id->path.back().name;
                if (name == "ssh-host-tags") tags = n.bounds;
                if ((name == "ssh-host-tag" || name == "ssh-host-tag-more") && tags && n.bounds.left() >= tags->left() - 0.5f &&
                    n.bounds.right() <= tags->right() + 0.5f && n.bounds.top() >= tags->top() - 0.5f)
                    chip = true;
                if (name == "ssh-host-date")
                    for (const auto& d : inside(w, n))
                        if (d.kind == "text") {
                            ++dates;
                            EXPECT_FALSE(d.truncated) << d.text;
                            cut = cut || d.truncated;
                        }
            }
            for (const auto& n : nodes) cut = cut || (n.kind == "text" && n.truncated);
            if (cut && tags && !chip) {
                EXPECT_LE(tags->size.width, 1.0f) << "an empty tag slot beside a cut date or target";
            }
        }
        EXPECT_GT(rows, 5) << w.dump();
        EXPECT_GT(dates, 2);
        ws = {};
        t.reset();
    }
}

// A long file name ends shortened inside its cell; the size, date and permission columns keep their place.
TEST_F(SshNarrowWindowTest, ALongFileNameLeavesTheColumnsWhole) {
    auto w = start("sftp", {760, 600});
    ASSERT_TRUE(ssh().sftp);
    const std::string name = "northwind-api-release-candidate-2026.12.03-build-4471-linux-amd64.tar.gz";
    read().ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& c) {
        auto entries = s.sftp->entries;  // a new listing, as a refresh brings it
        entries[4].name = name;
        s.sftp->entries = std::move(entries);
        c.notify();
    });
    t->run_until_parked();
    w.draw();
    if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/sftp-long-name-760.png");
    const auto row = w.find("sftp-4");
    ASSERT_TRUE(row) << w.dump();
    const auto texts = inside(w, *row);
    ASSERT_GE(texts.size(), 4u);
    // The last four texts: name, size, date, permissions (the file icon may be a glyph before them).
    std::vector<gui::FrameNode> cells;
    for (const auto& n : texts)
        if (n.kind == "text") cells.push_back(n);
    ASSERT_GE(cells.size(), 4u) << w.dump();
    cells.erase(cells.begin(), cells.end() - 4);
    EXPECT_EQ(cells[0].text, name);
    EXPECT_NE(cells[0].shown, name) << "shortened";
    EXPECT_TRUE(cells[0].shown.ends_with(".tar.gz")) << cells[0].shown;
    EXPECT_LE(cells[0].bounds.right(), cells[1].bounds.left() + 0.5f);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(cells[i].truncated) << cells[i].text;
        EXPECT_LE(cells[i].bounds.right(), row->bounds.right() + 0.5f) << cells[i].text << " pushed out of the row";
    }
    // The same columns stand where the other rows have theirs.
    const auto other = inside(w, *w.find("sftp-3"));
    std::vector<float> lefts;
    for (const auto& n : other)
        if (n.kind == "text") lefts.push_back(n.bounds.left());
    ASSERT_GE(lefts.size(), 4u);
    EXPECT_NEAR(cells[2].bounds.left(), lefts[lefts.size() - 2], 0.5f);
}

// With a file open beside the list the side columns give way (permissions, then size, then date) and every
// row still reads its name; nothing stands past the row's end. A wide window keeps them all.
TEST_F(SshNarrowWindowTest, FileNamesStayBesideAnOpenFile) {
    for (const gui::Size size : {gui::Size{1440, 900}, gui::Size{900, 700}, gui::Size{760, 600}}) {
        SCOPED_TRACE(std::to_string(int(size.width)));
        set("KELMO_SFTP_OPEN", "docker-compose.yml");
        auto w = start("sftp", size);
        ASSERT_TRUE(ssh().sftp);
        ASSERT_TRUE(w.find("ka-code-editor")) << w.dump();
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/sftp-open-" + std::to_string(int(size.width)) + ".png");
        const auto list = w.bounds("sftp-list");
        ASSERT_TRUE(list) << w.dump();
        int rows = 0;
        for (std::size_t i = 0; i < ssh().sftp->entries.size(); ++i) {
            const auto row = w.find("sftp-" + std::to_string(i));
            if (!row || row->bounds.bottom() > list->bottom()) continue;
            ++rows;
            const std::string& name = ssh().sftp->entries[i].name;
            EXPECT_LE(row->bounds.right(), list->right() + 0.5f) << name;
            bool named = false;
            int cells = 0;
            for (const auto& n : inside(w, *row)) {
                if (n.kind != "text") continue;
                ++cells;
                EXPECT_GE(n.bounds.left(), row->bounds.left() - 0.5f) << n.text;
                EXPECT_LE(n.bounds.right(), row->bounds.right() + 0.5f) << n.text << " stands past the row";
                if (n.text != name) continue;
                named = true;
                // Whole, or shortened to a few characters and its ellipsis in a cell of some width.
                EXPECT_GE(n.shown.size(), std::min<std::size_t>(name.size(), 6)) << "\"" << n.shown << "\"";
                if (n.shown != name) {
                    EXPECT_GE(n.bounds.size.width, 48) << name;
                }
            }
            EXPECT_TRUE(named) << name << " has no name drawn";
            if (size.width >= 1440) {
                EXPECT_GE(cells, 4) << "a wide window keeps size, date and permissions";
            }
        }
        EXPECT_GE(rows, 5) << w.dump();
        ws = {};
        t.reset();
    }
}

// A file open beside the list in a narrow window collapses the sidebar first,
// as the Kubernetes side does for the inspector, so every row keeps its size
// and date whole beside a name that still reads; the user may reopen it. A
// wide window keeps the sidebar.
TEST_F(SshNarrowWindowTest, AnOpenFileCollapsesTheSidebarFirst) {
    for (const gui::Size size : {gui::Size{1440, 900}, gui::Size{900, 700}, gui::Size{760, 600}}) {
        SCOPED_TRACE(std::to_string(int(size.width)));
        set("KELMO_SFTP_OPEN", "docker-compose.yml");
        auto w = start("sftp", size);
        ASSERT_TRUE(ssh().sftp);
        ASSERT_TRUE(w.find("ka-code-editor")) << w.dump();
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/sftp-open-sidebar-" + std::to_string(int(size.width)) + ".png");
        const bool wide = size.width >= 1440;
        EXPECT_EQ(w.find("sidebar-pane").has_value(), wide);
        const auto list = w.bounds("sftp-list");
        ASSERT_TRUE(list) << w.dump();
        int rows = 0;
        for (std::size_t i = 0; i < ssh().sftp->entries.size(); ++i) {
            const auto row = w.find("sftp-" + std::to_string(i));
            if (!row || row->bounds.bottom() > list->bottom()) continue;
            ++rows;
            const std::string& name = ssh().sftp->entries[i].name;
            std::vector<gui::FrameNode> cells;
            for (const auto& n : inside(w, *row))
                if (n.kind == "text") cells.push_back(n);
            ASSERT_GE(cells.size(), 3u) << name << ": a name, its size and its date";
            for (const auto& n : cells) {
                EXPECT_LE(n.bounds.right(), row->bounds.right() + 0.5f) << n.text << " stands past the row";
                if (n.text == name) {
                    EXPECT_GE(n.shown.size(), std::min<std::size_t>(name.size(), 6)) << "\"" << n.shown << "\"";
                    continue;
                }
                EXPECT_EQ(n.shown, n.text);
                EXPECT_FALSE(n.truncated) << n.text;
            }
        }
        EXPECT_GE(rows, 5) << w.dump();
        if (!wide) {
            update_sidebar(true);
            for (int i = 0; i < 20; ++i) {
                t->advance(16ms);
                w.draw();
            }
            EXPECT_TRUE(w.find("sidebar-pane")) << "the user may open it again";
        }
        ws = {};
        t.reset();
    }
}

// Two files that differ only deep in their names read apart beside an open
// file: the rows (760) and the file tabs (900, the inactive one too) keep the
// part that parts them from their siblings.
TEST_F(SshNarrowWindowTest, SiblingFilesReadApartInTheRowsAndTabs) {
    const std::string names[2] = {"quarterly-inventory-reconciliation-notes-2026-12-30-draft.txt",
                                  "quarterly-inventory-reconciliation-notes-2026-12-31-final.txt"};
    const std::string parts[2] = {"30-draft", "31-final"};
    for (const gui::Size size : {gui::Size{760, 600}, gui::Size{900, 700}}) {
        SCOPED_TRACE(std::to_string(int(size.width)));
        set("KELMO_SFTP_OPEN", "docker-compose.yml,nginx.conf");
        auto w = start("sftp", size);
        ASSERT_TRUE(ssh().sftp);
        read().ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& c) {
            auto entries = s.sftp->entries;  // a new listing, as a refresh brings it
            entries[3].name = names[0];
            entries[4].name = names[1];
            s.sftp->entries = std::move(entries);
            FileViewerState* v = file_viewer(s);
            ASSERT_TRUE(v && v->tabs.size() == 2u);
            v->tabs[0].name = names[0];
            v->tabs[1].name = names[1];
            v->active = 1;
            c.notify();
        });
        for (int i = 0; i < 30; ++i) {
            t->advance(16ms);
            w.draw();
        }
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/sftp-siblings-" + std::to_string(int(size.width)) + ".png");
        const auto shown_in = [&](const std::string& id, const std::string& name) -> std::string {
            const auto box = w.find(id);
            if (!box) return "<no " + id + ">";
            for (const auto& n : inside(w, *box))
                if (n.kind == "text" && n.text == name) return n.shown;
            return "<no text>";
        };
        const FileViewerState* v = find_file_viewer(ssh());
        ASSERT_TRUE(v && v->tabs.size() == 2u);
        std::string rows[2];
        for (std::size_t i = 0; i < 2; ++i) {
            // A row beside the file has 6 rem: what parts them starts the name as drawn.
            rows[i] = shown_in("sftp-" + std::to_string(3 + i), names[i]);
            EXPECT_NE(rows[i].find(parts[i].substr(0, 4)), std::string::npos) << "row \"" << rows[i] << "\"";
            const std::string tab = shown_in("sftp-tab-" + std::to_string(v->tabs[i].id), names[i]);
            EXPECT_NE(tab.find(parts[i]), std::string::npos) << "tab \"" << tab << "\"";
        }
        EXPECT_NE(rows[0], rows[1]);
        ws = {};
        t.reset();
    }
}

// The cards float over the lower right corner: at 760 px the list's rows end above them, with a file open at
// 1440 px the viewer's lines do.
TEST_F(SshNarrowWindowTest, TransferCardsCoverNoFileRowsAndNoLinesOfAnOpenFile) {
    for (const bool viewer : {false, true}) {
        SCOPED_TRACE(viewer ? "viewer" : "list");
        if (viewer) set("KELMO_SFTP_OPEN", "docker-compose.yml");
        auto w = start("sftp", viewer ? gui::Size{1440, 900} : gui::Size{760, 600});
        for (int i = 0; i < 4; ++i) {
            t->advance(100ms);
            w.draw();
        }
        std::vector<gui::Bounds> cards;
        for (const auto& n : w.window().frame_nodes()) {
            if (!n.id) continue;
            const std::string& name = n.id->path.back().name;  // "sftp-tr-{id}", the card itself
            if (name.starts_with("sftp-tr-") && name.find_first_not_of("0123456789", 8) == std::string::npos)
                cards.push_back(n.bounds);
        }
        ASSERT_EQ(cards.size(), 2u) << w.dump();
        const std::string covered = viewer ? "ka-code-editor" : "sftp-list";
        const auto area = w.bounds(covered);
        ASSERT_TRUE(area) << w.dump();
        for (const auto& c : cards) {
            EXPECT_FALSE(intersects(*area, c)) << covered << " ends at " << area->bottom() << ", a card starts at "
                                               << c.top();
        }
        ws = {};
        t.reset();
    }
}

TEST_F(SshNarrowWindowTest, TransferCardsKeepClearOfTheSelectionBar) {
    auto w = start("sftp");
    ASSERT_TRUE(ssh().sftp);
    ASSERT_GE(ssh().sftp->selected.size(), 2u);
    const auto bar = w.bounds("sftp-bulk");
    ASSERT_TRUE(bar) << w.dump();
    ASSERT_TRUE(w.find("sftp-transfers"));
    for (const auto& n : inside(w, *w.find("sftp-transfers"))) {
        if (n.id && n.id->path.back().name.starts_with("sftp-tr-") && n.kind != "text") {
            EXPECT_FALSE(intersects(n.bounds, *bar)) << n.id->path.back().name << " covers the selection bar";
        }
    }
    // "Copy paths" takes its click: the selected paths reach the clipboard.
    w.click("sftp-bulk-copy");
    const auto copied = gui::read_clipboard_text(t->app());
    ASSERT_TRUE(copied);
    EXPECT_NE(copied->find("deploy.sh"), std::string::npos) << *copied;
}

TEST_F(SshNarrowWindowTest, APendingMembersFingerprintStaysWhole) {
    kelmo::test::VaultService service(kelmo::test::VaultServiceOptions{false});
    const std::string url = service.url();
    set("KELMO_SSH_SERVER", url.c_str());
    auto w = start("members");
    // The organisation loads on the blocking pool.
    auto confirm_shown = [&] {
        for (const auto& n : w.window().frame_nodes())
            if (n.id && n.id->path.back().name.starts_with("mem-confirm-")) return true;
        return false;
    };
    ASSERT_TRUE(t->run_until(
        [&] {
            t->advance(50ms);
            w.draw();
            return confirm_shown();
        },
        60s))
        << w.dump();
    bool pending = false;
    const auto& nodes = w.window().frame_nodes();
    for (const auto& n : nodes) {
        if (!n.id || !n.id->path.back().name.starts_with("mem-fp-")) continue;
        const std::string uid = n.id->path.back().name.substr(7);
        const bool confirm = w.find("mem-confirm-" + uid).has_value();
        for (const auto& text : inside(w, n))
            if (text.kind == "text" && confirm) {
                pending = true;
                EXPECT_FALSE(text.truncated) << "the fingerprint to compare: " << text.text;
            }
    }
    EXPECT_TRUE(pending) << w.dump();
}

}  // namespace
}  // namespace kelmo::app::test
