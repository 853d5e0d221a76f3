// The SFTP browser over a real sshd: the path entry (opened by a
// double-click on the crumbs, confirmed with Enter) enters folders, opens
// files in their folder and names archives; a lookup that finds nothing says
// so; and the opening of a browser is reported for tabs without a session,
// in the demo too, with a stale listing of a closed browser never landing in
// the one that replaced it; a browser waiting on a connection that ended is
// not opened by a later reconnect.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <unordered_set>

#include "app/ssh/sftp/sftp_browser.h"
#include "app/ssh/sftp/sftp_page.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/sftp_transfers.h"
#include "app/ssh/viewer/file_viewer.h"
#include "sftp_peer_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ssh::test::Sshd;

class SftpBrowserSessionTest : public SftpPeerTest {
protected:
    // Opens the path entry with a double-click on the crumbs, types the text over the selected path and
    // confirms it.
    void enter_path(const std::string& text) {
        w->click("sftp-crumbs", 2);
        redraw();
        ASSERT_TRUE(read().sftp->editing_path);
        w->type_text(text);
        ASSERT_TRUE(w->press("enter"));
        redraw();
    }
    const FileTab* tab_named(const std::string& name) {
        const FileViewerState* v = find_file_viewer(read());
        if (!v) return nullptr;
        for (const auto& t : v->tabs)
            if (t.name == name) return &t;
        return nullptr;
    }
};

TEST_F(SftpBrowserSessionTest, PathEntryEntersFoldersOpensFilesAndNamesArchives) {
    SftpUserServer server;
    Sshd sshd(Sshd::Options{{server.subsystem()}});
    KELMO_REQUIRE_SSHD(sshd);
    fs::create_directories(fs::path(remote.path()) / "logs" / "old");
    fs::create_directories(fs::path(remote.path()) / "conf");
    remote_file("conf/app.ini", "[app]\nport = 8080\n");
    remote_file("logs/site.tar.gz", "not really");
    fs::create_directories(fs::path(remote.path()) / "many");
    for (int i = 0; i < 60; ++i) remote_file("many/f" + std::to_string(100 + i) + ".txt", "x\n");
    remote_file("many/zz-last.txt", "last\n");
    for (const char* d : {"logs", "logs/old", "conf", "many"}) give_to_server(fs::path(remote.path()) / d);
    browse(sshd);

    // A single click on the crumbs opens nothing; a double-click opens the entry over the whole path.
    w->click("sftp-crumbs");
    EXPECT_FALSE(read().sftp->editing_path);
    enter_path("logs/./old/..");
    ASSERT_TRUE(wait([&] { return read().sftp->path == remote.path() + "/logs" && !read().sftp->loading; }));
    EXPECT_FALSE(read().sftp->editing_path);
    EXPECT_GE(row_of("site.tar.gz"), 0);

    // A file elsewhere: its folder is listed, and it opens in the viewer.
    enter_path(remote.path() + "/conf/app.ini");
    ASSERT_TRUE(wait([&] {
        const FileTab* t = tab_named("app.ini");
        return read().sftp->path == remote.path() + "/conf" && t && t->content.kind == FileTabContent::Kind::Editor;
    }));
    EXPECT_EQ(tab_named("app.ini")->path, remote.path() + "/conf/app.ini");
    EXPECT_EQ(tab_named("app.ini")->content.editor->read().text(), "[app]\nport = 8080\n");
    ASSERT_TRUE(wait([&] { return !read().sftp->loading; }));
    EXPECT_EQ(read().sftp->selected, std::unordered_set<std::string>{"app.ini"}) << "the arriving listing keeps it";

    // A file far down a long folder: selected and scrolled into view.
    toasts.clear();
    enter_path(remote.path() + "/many/zz-last.txt");
    ASSERT_TRUE(wait([&] {
        return read().sftp->path == remote.path() + "/many" && !read().sftp->loading && tab_named("zz-last.txt");
    }));
    EXPECT_EQ(read().sftp->selected, std::unordered_set<std::string>{"zz-last.txt"});
    const int last = row_of("zz-last.txt");
    ASSERT_GE(last, 60);
    redraw();
    const auto row = w->bounds("sftp-" + std::to_string(last));
    const auto list = w->bounds("sftp-list");
    ASSERT_TRUE(row && list) << "the row is drawn";
    EXPECT_GE(row->origin.y, list->origin.y);
    EXPECT_LE(row->center().y, list->origin.y + list->size.height);
    EXPECT_TRUE(toasts.empty()) << toasts.front();

    // A file of the folder shown, far from the rows in view: scrolled to as well.
    const auto in_view = [&](int r) {
        redraw();
        const auto row = w->bounds("sftp-" + std::to_string(r));
        const auto list = w->bounds("sftp-list");
        return row && list && row->origin.y >= list->origin.y &&
               row->center().y <= list->origin.y + list->size.height;
    };
    ASSERT_FALSE(in_view(0)) << "the window shows the whole folder";
    const std::string first = read().sftp->entries.front().name;
    enter_path(first);
    ASSERT_TRUE(wait([&] { return tab_named(first) != nullptr; }));
    EXPECT_EQ(read().sftp->selected, std::unordered_set<std::string>{first});
    EXPECT_TRUE(in_view(0));

    // An archive is named, not opened.
    enter_path("../logs/site.tar.gz");
    ASSERT_TRUE(wait([&] {
        return !toasts.empty() && read().sftp->path == remote.path() + "/logs" && !read().sftp->loading;
    }));
    EXPECT_EQ(toasts, std::vector<std::string>{"site.tar.gz is an archive: double-click it to extract"});
    EXPECT_FALSE(tab_named("site.tar.gz"));
    EXPECT_EQ(read().sftp->selected, std::unordered_set<std::string>{"site.tar.gz"});

    // Nothing there: the browser stays where it is.
    toasts.clear();
    enter_path("nowhere");
    ASSERT_TRUE(wait([&] { return !toasts.empty(); }));
    EXPECT_TRUE(toasts[0].starts_with("Can't open " + remote.path() + "/logs/nowhere: Cannot list")) << toasts[0];
    EXPECT_EQ(read().sftp->path, remote.path() + "/logs");
}

// A deep folder in a narrow window: the crumbs keep the root and the open folder whole and fold the folders
// between into "…", which shows the whole path under a resting pointer and opens the deepest folded folder;
// an open file's path line keeps its end, the file name, and shows the whole path the same way.
TEST_F(SftpBrowserSessionTest, ADeepPathKeepsItsEndInTheCrumbsAndThePathLine) {
    SftpUserServer server;
    Sshd sshd(Sshd::Options{{server.subsystem()}});
    KELMO_REQUIRE_SSHD(sshd);
    const std::string deep = remote.path() + "/northwind-platform/releases/api-gateway/2026-12-03/build-4471/artifacts";
    fs::create_directories(deep);
    for (fs::path p = deep; p.string().size() > remote.path().size(); p = p.parent_path()) give_to_server(p);
    remote_file("northwind-platform/releases/api-gateway/2026-12-03/build-4471/artifacts/release-notes.txt", "v2.14.3\n");
    browse(sshd);
    w->resize({760, 600});
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        sftp_navigate(s, deep, cx);
        return 0;
    });
    ASSERT_TRUE(wait([&] { return read().sftp->path == deep && !read().sftp->loading && row_of("release-notes.txt") >= 0; }));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        for (const auto& e : std::vector<ssh::SftpEntry>(s.sftp->entries))
            if (e.name == "release-notes.txt") open_file_tab(s, e, cx);
        return 0;
    });
    const std::string file = deep + "/release-notes.txt";
    ASSERT_TRUE(wait([&] {
        const FileTab* t = tab_named("release-notes.txt");
        return t && t->content.kind == FileTabContent::Kind::Editor;
    }));
    for (int i = 0; i < 30; ++i) {
        t->advance(16ms);
        redraw();
    }
    if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w->save_png(std::string(dir) + "/sftp-deep-path-760.png");

    const auto crumbs = w->bounds("sftp-crumbs");
    ASSERT_TRUE(crumbs && w->find("sftp-crumb-root") && w->find("sftp-crumb-more")) << w->dump();
    const auto targets = sftp_crumb_targets(deep);
    std::optional<std::size_t> first;
    for (std::size_t i = 1; i < targets.size(); ++i) {
        const auto b = w->bounds("sftp-crumb-" + std::to_string(i - 1));
        if (!b) continue;
        if (!first) first = i;
        EXPECT_LE(b->right(), crumbs->right() + 0.5f) << targets[i].first << " clipped";
    }
    ASSERT_TRUE(first);
    EXPECT_GT(*first, 1u) << "folded";
    EXPECT_EQ(w->text("sftp-crumb-" + std::to_string(targets.size() - 2)), "artifacts");

    const auto line = w->find("sftp-file-path");
    ASSERT_TRUE(line) << w->dump();
    bool drawn = false;
    for (const auto& n : w->window().frame_nodes())
        if (n.kind == "text" && n.text == file && n.depth > line->depth && line->bounds.contains(n.bounds.center())) {
            drawn = true;
            EXPECT_NE(n.shown, file) << "a 340 px pane cuts the path";
            EXPECT_TRUE(n.shown.ends_with("/release-notes.txt")) << n.shown;
            EXPECT_LE(n.bounds.right(), line->bounds.right() + 0.5f);
        }
    EXPECT_TRUE(drawn) << w->dump();

    // Under a resting pointer each shows the whole path.
    for (const auto& [spot, whole] : {std::pair{std::string("sftp-crumb-more"), deep}, std::pair{std::string("sftp-file-path"), file}}) {
        w->move_mouse(w->bounds(spot)->center());
        t->advance(600ms);
        redraw();
        EXPECT_EQ(w->text("tooltip"), whole) << spot;
        w->move_mouse({1, 1});
        redraw();
    }

    // "…" opens the deepest folder it stands for.
    w->click("sftp-crumb-more");
    const std::string folded = targets[*first - 1].second;
    ASSERT_TRUE(wait([&] { return read().sftp->path == folded && !read().sftp->loading; })) << read().sftp->path;
    EXPECT_GE(row_of(targets[*first].first), 0);
}

TEST_F(SftpBrowserSessionTest, OpeningIsReportedAndStaleListingsStayOut) {
    SftpUserServer server;
    Sshd sshd(Sshd::Options{{server.subsystem()}});
    KELMO_REQUIRE_SSHD(sshd);
    fs::create_directories(fs::path(remote.path()) / "big");
    give_to_server(fs::path(remote.path()) / "big");
    browse(sshd);
    const std::uint64_t tab = read().sftp->tab_id;

    // A listing asked for, then the browser closed and a new one opened on the same tab, which lists as
    // often: no request of the new browser carries the number of one of the old, so the old answers (which
    // the listing guard tells by tab and number) can never land in it.
    const auto numbers = act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        std::pair<std::set<std::uint64_t>, std::set<std::uint64_t>> asked;
        auto session = s.sftp->session;
        asked.first.insert(s.sftp->generation);
        sftp_navigate(s, remote.path() + "/big", cx);
        asked.first.insert(s.sftp->generation);
        s.sftp.reset();
        open_sftp(s, tab, cx);
        s.sftp->session = session;
        asked.second.insert(s.sftp->generation);
        for (int i = 0; i < 4; ++i) {
            sftp_navigate(s, remote.path(), cx);
            asked.second.insert(s.sftp->generation);
        }
        return asked;
    });
    for (std::uint64_t n : numbers.second) EXPECT_FALSE(numbers.first.contains(n)) << n;
    ASSERT_TRUE(wait([&] { return read().sftp && !read().sftp->home.empty() && !read().sftp->loading; }));

    // A tab that keeps no session is reported, in the demo as well.
    toasts.clear();
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.demo = true;
        const std::uint64_t idle = s.new_terminal(std::nullopt, "idle", std::nullopt, std::nullopt, window, cx);
        s.show_view(SshView::Sftp, cx);
        open_sftp(s, idle, cx);
        return 0;
    });
    redraw();
    EXPECT_EQ(toasts, std::vector<std::string>{"SFTP failed: the session isn't connected"});
    ASSERT_TRUE(read().sftp);
    EXPECT_FALSE(read().sftp->demo);
    // Not left loading: nothing would ever end it. The empty browser shows the error.
    EXPECT_FALSE(read().sftp->loading);
    EXPECT_TRUE(read().sftp->entries.empty());
    EXPECT_EQ(read().sftp->error, std::optional<std::string>("the session isn't connected"));
    EXPECT_TRUE(w->has_text("Can't open this folder"));
}

// The chooser's row of a live tab browses over that tab's session; the up button lists the parent; the
// viewer's two download buttons write the file under ~/Downloads, and a name taken meanwhile is recorded
// as the name actually written.
TEST_F(SftpBrowserSessionTest, SessionTabUpAndViewerDownloads) {
    SftpUserServer server;
    Sshd sshd(Sshd::Options{{server.subsystem()}});
    KELMO_REQUIRE_SSHD(sshd);
    fs::create_directories(fs::path(remote.path()) / "sub");
    give_to_server(fs::path(remote.path()) / "sub");
    remote_file("notes.txt", "hello\n");
    remote_file("blob.bin", std::string("\x01\x00\x02", 3));
    const vault::Uuid host = host_on_sshd(sshd);
    const std::uint64_t tab = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        const std::uint64_t id = *s.connect_host(host, false, std::nullopt, window, cx).second;
        s.show_view(SshView::Sftp, cx);
        return id;
    });
    ASSERT_TRUE(wait([&] {
        for (const TerminalTab& t : read().terminal_tabs)
            if (t.id == tab) return t.status.kind == TabStatus::Kind::Connected;
        return false;
    }));
    settle();
    w->click("sftp-tab-" + std::to_string(tab));
    ASSERT_TRUE(wait([&] { return read().sftp && read().sftp->session && !read().sftp->loading; }))
        << (read().sftp ? read().sftp->error.value_or("") : "no browser");
    EXPECT_EQ(read().sftp->tab_id, tab);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        sftp_navigate(s, remote.path() + "/sub", cx);
        return 0;
    });
    ASSERT_TRUE(wait([&] { return read().sftp->path == remote.path() + "/sub" && !read().sftp->loading; }));
    w->click("sftp-up");
    ASSERT_TRUE(wait([&] { return read().sftp->path == remote.path() && !read().sftp->loading; }));

    const fs::path downloads = dir / "home" / "Downloads";
    // Where the finished downloads named "again.txt" say they wrote.
    const auto again_paths = [&] {
        std::set<fs::path> out;
        if (read().sftp_transfers)
            for (const auto& r : read().sftp_transfers->records())
                if (r.name == "again.txt" && r.finished && !r.error && r.local_paths.size() == 1)
                    out.insert(r.local_paths.front());
        return out;
    };
    const auto text_of = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_GE(row_of("notes.txt"), 0);
    const ssh::SftpEntry notes = read().sftp->entries[static_cast<std::size_t>(row_of("notes.txt"))];
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        open_file_tab(s, notes, cx);
        return 0;
    });
    ASSERT_TRUE(wait([&] { return tab_named("notes.txt") && tab_named("notes.txt")->content.kind == FileTabContent::Kind::Editor; }));
    settle();  // the viewer has slid open
    w->click("sftp-file-dl");
    EXPECT_TRUE(wait([&] { return text_of(downloads / "notes.txt") == "hello\n"; })) << testing::PrintToString(toasts);

    ASSERT_GE(row_of("blob.bin"), 0);
    const ssh::SftpEntry blob = read().sftp->entries[static_cast<std::size_t>(row_of("blob.bin"))];
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        open_file_tab(s, blob, cx);
        return 0;
    });
    ASSERT_TRUE(wait([&] { return tab_named("blob.bin") && tab_named("blob.bin")->content.kind == FileTabContent::Kind::Binary; }));
    settle();
    EXPECT_TRUE(w->has_text("No preview"));
    w->click("sftp-file-dl-big");
    EXPECT_TRUE(wait([&] { return text_of(downloads / "blob.bin") == std::string("\x01\x00\x02", 3); }));

    // Two downloads planned before either created its file: the second writes the next free name and
    // records that one.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        download_sftp_file(s, remote.path() + "/notes.txt", "again.txt", cx);
        download_sftp_file(s, remote.path() + "/notes.txt", "again.txt", cx);
        return 0;
    });
    const std::set<fs::path> both{downloads / "again.txt", downloads / "again (1).txt"};
    EXPECT_TRUE(wait([&] { return again_paths() == both; }));
    const std::set<fs::path> recorded = again_paths();
    for (const auto& p : recorded) EXPECT_EQ(text_of(p), "hello\n") << p;
}

TEST_F(SftpBrowserSessionTest, AFailedOpeningIsToldAfterTheBrowserMovedOn) {
    Sshd sshd;  // no SFTP subsystem
    KELMO_REQUIRE_SSHD(sshd);
    const vault::Uuid host = host_on_sshd(sshd, "plain");
    // The browser is opened on the host's tab and at once on another tab before the opening has failed.
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        const std::uint64_t live = *s.connect_host(host, false, std::nullopt, window, cx).second;
        const std::uint64_t idle = s.new_terminal(std::nullopt, "idle", std::nullopt, std::nullopt, window, cx);
        open_sftp(s, live, cx);
        open_sftp(s, idle, cx);
        return 0;
    });
    ASSERT_TRUE(wait([&] { return toasts.size() >= 2; }));
    EXPECT_EQ(toasts[0], "SFTP failed: the session isn't connected");
    EXPECT_TRUE(toasts[1].starts_with("SFTP failed: Could not start the SFTP subsystem") ||
                toasts[1].starts_with("SFTP failed: SFTP is not available on this server"))
        << toasts[1];
    EXPECT_EQ(read().sftp->label, "idle") << "the other tab's browser is left as it was";
    EXPECT_EQ(read().sftp->error, std::optional<std::string>("the session isn't connected"));
}

// The terminal's "SFTP" button on a tab whose browser is connected keeps that browser: its session, folder,
// listing and selection.
TEST_F(SftpBrowserSessionTest, OpeningAgainOnTheConnectedTabKeepsTheBrowser) {
    SftpUserServer server;
    Sshd sshd(Sshd::Options{{server.subsystem()}});
    KELMO_REQUIRE_SSHD(sshd);
    remote_file("notes.txt", "n");
    browse(sshd);
    settle();
    ASSERT_GE(row_of("notes.txt"), 0);
    w->click("sftp-" + std::to_string(row_of("notes.txt")));
    const auto before = read().sftp->session;
    const auto entries = read().sftp->entries;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Terminal, cx);
        return 0;
    });
    settle();
    w->click("ssh-sftp-btn");
    settle();
    EXPECT_EQ(read().view, SshView::Sftp);
    ASSERT_TRUE(read().sftp);
    EXPECT_EQ(read().sftp->session, before);
    EXPECT_EQ(read().sftp->path, remote.path());
    EXPECT_EQ(read().sftp->entries, entries);
    EXPECT_EQ(read().sftp->selected, (std::unordered_set<std::string>{"notes.txt"}));
    EXPECT_FALSE(read().sftp->loading);
}

// A live tab whose server has no SFTP: the failure shows in place of the listing with its toast; in the demo the
// demo folder shows instead, without a toast.
TEST_F(SftpBrowserSessionTest, AServerWithoutSftpFailsInlineOrShowsTheDemoFolder) {
    Sshd sshd;  // no SFTP subsystem
    KELMO_REQUIRE_SSHD(sshd);
    const vault::Uuid host = host_on_sshd(sshd, "plain");
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo);
        toasts.clear();
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.demo = demo;
            return 0;
        });
        settle();
        w->click("sftp-host-" + host.text());
        ASSERT_TRUE(read().sftp);
        ASSERT_TRUE(wait([&] { return read().sftp && !read().sftp->loading; }));
        EXPECT_FALSE(read().sftp->session);
        if (!demo) {
            ASSERT_EQ(toasts.size(), 1u);
            ASSERT_TRUE(read().sftp->error);
            EXPECT_EQ(toasts[0], "SFTP failed: " + *read().sftp->error);
            EXPECT_TRUE(read().sftp->error->starts_with("Could not start the SFTP subsystem") ||
                        read().sftp->error->starts_with("SFTP is not available on this server"))
                << *read().sftp->error;
            EXPECT_TRUE(w->has_text("Can't open this folder"));
            EXPECT_FALSE(read().sftp->demo);
            // The "Hosts" button drops the browser: the chooser again.
            w->click("sftp-close");
            settle();
            EXPECT_FALSE(read().sftp);
            continue;
        }
        EXPECT_TRUE(toasts.empty()) << toasts.front();
        EXPECT_TRUE(read().sftp->demo);
        EXPECT_EQ(read().sftp->path, "/home/deploy");
        EXPECT_EQ(read().sftp->entries.size(), 9u);
        EXPECT_FALSE(read().sftp->error);
        EXPECT_TRUE(w->find("sftp-8"));
    }
}

// A browser waiting for a tab to connect is dropped when that connection ends, by a failing session or by the
// workspace (as a refused certificate does): reconnecting the tab later opens no browser over the one in use.
TEST_F(SftpBrowserSessionTest, AnEndedConnectionDropsItsWaitingBrowser) {
    SftpUserServer server;
    Sshd sshd(Sshd::Options{{server.subsystem()}});
    KELMO_REQUIRE_SSHD(sshd);
    browse(sshd);
    const std::uint64_t in_use = read().sftp->tab_id;
    vault::Host late;
    for (const auto& [id, item] : read().items)
        if (const auto* h = std::get_if<vault::Host>(&item.item)) late = *h;
    late.label = "late";
    for (const bool by_workspace : {false, true}) {
        SCOPED_TRACE(by_workspace);
        late.address = by_workspace ? "127.0.0.1" : "127.0.0.2";  // sshd listens on 127.0.0.1 only
        const vault::Uuid host = save(late);
        const std::uint64_t tab = act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            const std::uint64_t id = by_workspace ? s.new_terminal(host, "late", std::nullopt, std::nullopt, win, cx)
                                                  : *s.connect_host(host, true, std::nullopt, win, cx).second;
            s.pending_sftp_tab = id;
            if (by_workspace) s.end_session(id, "certificate: refused", cx);
            return id;
        });
        const auto status = [&]() -> std::optional<TabStatus> {
            for (const TerminalTab& t : read().terminal_tabs)
                if (t.id == tab) return t.status;
            return std::nullopt;
        };
        ASSERT_TRUE(wait([&] { return status() && !status()->live(); }));
        if (!by_workspace) {
            late.address = "127.0.0.1";
            act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
                EXPECT_TRUE(s.vault->save_item_blocking(host, *s.target_vault(), late));
                s.reload_from_vault();
                return 0;
            });
        }
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.reconnect_tab(tab, win, cx);
            return 0;
        });
        ASSERT_TRUE(wait([&] { return status() && status()->kind == TabStatus::Kind::Connected; }))
            << (status() ? status()->text : "no tab");
        ASSERT_TRUE(read().sftp);
        EXPECT_EQ(read().sftp->tab_id, in_use);
    }
}

}  // namespace
}  // namespace kelmo::app::test
