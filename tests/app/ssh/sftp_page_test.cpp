// The SFTP page: selection and the bulk bar on the demo listing, the texts of
// sizes, crumbs and transfer cards; and, on a browser opened from a tab
// connected to the real sshd, entering a folder, downloading a selection
// byte-exact, uploading by the picker and by a drop, and cancelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/kit/app_file_prompter.h"
#include "app/fake_opener.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/sftp_page.h"
#include "app/ssh/terminal/strip_pieces.h"
#include "app/ssh/viewer/file_viewer.h"
#include "platform/file_prompt.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ssh::test::Sshd;
using ssh::test::TempDir;
using vault::Uuid;

TEST(SftpTexts, SizesCrumbsAndTransferLines) {
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"},          {512, "512 B"},         {1023, "1023 B"},     {1024, "1.0 KB"},
        {1536, "1.5 KB"},    {10'239, "10.0 KB"},    {10'240, "10 KB"},    {1'048'575, "1024 KB"},
        {1'048'576, "1.0 MB"}, {262'144'000, "250 MB"}, {1ull << 50, "1024 TB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(sftp_size_text(bytes, false), text) << bytes;
    for (std::uint64_t bytes : {0ull, 4096ull}) EXPECT_EQ(sftp_size_text(bytes, true), "\u2014") << "a folder";
    using Crumbs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(sftp_crumb_targets("/"), (Crumbs{{"/", "/"}}));
    EXPECT_EQ(sftp_crumb_targets("/data//backups/daily/"),
              (Crumbs{{"/", "/"}, {"data", "/data"}, {"backups", "/data/backups"}, {"daily", "/data/backups/daily"}}));

    const auto now = std::chrono::steady_clock::now();
    SftpTransfer t;
    t.name = "a.bin";
    t.started = now;
    EXPECT_EQ(sftp_transfer_line(t, now), "Preparing\u2026");
    t.done = 1024;
    t.total = 10'240;
    // Within the first quarter second the speed is done × 4.
    EXPECT_EQ(sftp_transfer_line(t, now + 100ms), "1.0 KB of 10 KB \u00b7 4.0 KB/s");
    t.started = now + 5s;  // a start in the future counts as no time
    EXPECT_EQ(sftp_transfer_line(t, now), "1.0 KB of 10 KB \u00b7 4.0 KB/s");
    t.finished = true;
    EXPECT_EQ(sftp_transfer_line(t, now), "Saved to Downloads");
    t.upload = true;
    for (const auto& [dir, line] : {std::pair{"/srv/app/", "Uploaded to app"}, {"/", "Uploaded to /"}, {"", "Uploaded to /"}}) {
        t.remote_dir = dir;
        EXPECT_EQ(sftp_transfer_line(t, now), line) << dir;
    }
    t.error = "Cannot open /x: No such file";
    EXPECT_EQ(sftp_transfer_line(t, now), "Cannot open /x: No such file");
}

class SftpPageTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        home.emplace("HOME", (dir / "home").c_str());
        fs::create_directories(dir / "home" / "Downloads");  // a home as users have it
        // The workspace with the transfer cards over it, as the main window's root view draws them.
        open({1440, 900}, [this](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            return AnyElement(div().size_full().relative_pos().child(ws).child(render_sftp_transfers(s, 0, window, cx)));
        });
        prompter = std::make_shared<platform::FakeFilePrompter>();
        t->app().set_global(AppFilePrompter{prompter});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.vault_status = s.vault->status();
            s.reload_from_vault();
            s.show_view(SshView::Sftp, cx);
            return 0;
        });
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
        settle();
    }
    void TearDown() override {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.sftp.reset();
            s.terminal_tabs.clear();
            return 0;
        });
        SshWorkspaceTest::TearDown();
    }
    Uuid host_on(const Sshd& sshd) {
        vault::SshKey k;
        k.label = "test key";
        k.private_key = sshd.private_key("ed25519");
        const Uuid key = save(k);
        auto kh = sshd.known_host();
        save(vault::KnownHost{ssh::target_label("127.0.0.1", sshd.port()), kh.key_type, kh.public_key, "", std::nullopt});
        vault::Host h;
        h.label = "loop";
        h.address = "127.0.0.1";
        h.port = sshd.port();
        h.username = sshd.user();
        h.key = key;
        return save(h);
    }
    int row_of(const std::string& name) {
        const auto& entries = read().sftp->entries;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return static_cast<int>(i);
        return -1;
    }
    Point centre(const std::string& id) {
        auto b = w->bounds(id);
        EXPECT_TRUE(b) << id;
        return b ? Point{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2} : Point{};
    }
    // A click with modifiers, as the platform delivers it.
    void click_with(const std::string& id, Modifiers m) {
        const Point p = centre(id);
        (void)w->window().dispatch_mouse(MouseDownEvent{MouseButton::Left, p, m, 1});
        t->run_until_parked();
        (void)w->window().dispatch_mouse(MouseUpEvent{MouseButton::Left, p, m, 1});
        t->run_until_parked();
        redraw();
    }
    bool wait(const std::function<bool()>& f) {
        const bool ok = t->run_until(f, 30s);
        redraw();
        return ok;
    }
    std::set<std::string> selected() {
        return {read().sftp->selected.begin(), read().sftp->selected.end()};
    }

    std::optional<ScopedEnv> home;
    std::shared_ptr<platform::FakeFilePrompter> prompter;
    std::vector<std::string> toasts;
    Subscription sub;
};

// Label widths in (the root's first), the crumbs a row shows out: a crumb costs its label, 12 of padding and a
// 2 px gap, from the second folder on 13 more for its chevron; "…" costs 27.
TEST(SftpTexts, CrumbsFoldTheirMiddleAndKeepTheOpenFolder) {
    const std::vector<float> deep = {6, 40, 60, 50, 70};  // 20 + 54 + 87 + 77 + 97 = 335
    const struct {
        std::vector<float> labels;
        float room;
        SftpCrumbFold fold;
    } cases[] = {
        {deep, 0, {true, 1}},    // not yet laid out: all
        {deep, 335, {true, 1}},  // they fit
        {deep, 334, {true, 2}},  // "/ … 60 50 70"
        {deep, 300, {true, 3}},  // "/ … 50 70": the folders next to the open one come back while they fit
        {deep, 220, {true, 4}},  // "/ … 70"
        {deep, 143, {false, 4}},  // "… 70": the root goes before the open folder
        {deep, 123, {false, 4, false}},  // "70", shortened: "…" goes too
        {{6, 400}, 100, {true, 1}},  // nothing to fold: the open folder shortens
    };
    for (const auto& c : cases) EXPECT_EQ(sftp_crumb_fold(c.labels, c.room), c.fold) << c.room;
}

// A relist of the folder shown, with as many entries as before, replaces
// what is drawn: a file saved from the viewer shows its new size.
TEST_F(SftpPageTest, ARelistOfTheSameFolderIsDrawn) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(7, "deploy@web");
        demo_sftp_listing(*s.sftp, 7, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        return 0;
    });
    settle();
    std::size_t at = 0;
    while (at < read().sftp->entries.size() && read().sftp->entries[at].name != "docker-compose.yml") ++at;
    ASSERT_LT(at, read().sftp->entries.size());
    const std::string before = *w->text("sftp-" + std::to_string(at));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        auto listing = s.sftp->entries;
        listing[at].size += 3 * 1024 * 1024;
        (void)apply_sftp_listing(*s.sftp, 7, s.sftp->generation, s.sftp->path, listing);
        return 0;
    });
    settle();
    const std::string after = *w->text("sftp-" + std::to_string(at));
    EXPECT_NE(after, before) << "the new listing is drawn";
    EXPECT_NE(after.find("MB"), std::string::npos) << after;
}

TEST_F(SftpPageTest, DemoListingSelectionAndBulkBar) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(7, "deploy@web");
        demo_sftp_listing(*s.sftp, 7, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        return 0;
    });
    settle();
    const auto count = read().sftp->entries.size();
    ASSERT_GE(count, 5u);
    EXPECT_TRUE(w->find("sftp-" + std::to_string(count - 1)));
    EXPECT_EQ(w->bounds("sftp-0")->size.height, 34);
    EXPECT_TRUE(w->find("sftp-crumb-root"));
    EXPECT_TRUE(w->find("sftp-crumb-1")) << "/home/deploy has two segment crumbs";
    const auto name = [&](int i) { return read().sftp->entries[static_cast<std::size_t>(i)].name; };

    // Shift without an anchor selects the row alone; a plain click sets the anchor.
    click_with("sftp-2", Modifiers{.shift = true});
    EXPECT_EQ(selected(), (std::set<std::string>{name(2)}));
    EXPECT_FALSE(w->find("sftp-bulk"));
    w->click("sftp-1");
    click_with("sftp-4", Modifiers{.shift = true});
    EXPECT_EQ(selected(), (std::set<std::string>{name(1), name(2), name(3), name(4)}));
    settle();
    ASSERT_TRUE(w->find("sftp-bulk"));
    EXPECT_TRUE(w->has_text("4 selected"));
    // Pressing the bar keeps the selection; Ctrl toggles one row.
    const auto bar = *w->bounds("sftp-bulk");
    w->click_at(Point{bar.origin.x + 3, bar.origin.y + bar.size.height / 2});  // its padding, between no buttons
    EXPECT_EQ(selected().size(), 4u);
    EXPECT_TRUE(toasts.empty());
    click_with("sftp-3", Modifiers{.control = true});
    EXPECT_EQ(selected(), (std::set<std::string>{name(1), name(2), name(4)}));
    EXPECT_EQ(w->find_all("sftp-bulk-dl").size(), 1u);
    w->click("sftp-bulk-dl");
    ASSERT_EQ(toasts.size(), 1u) << toasts.back();
    EXPECT_EQ(toasts[0], "Download failed: SFTP isn't connected");
    // A right press inside the selection keeps it and opens the menu.
    const Point p = centre("sftp-2");
    (void)w->window().dispatch_mouse(MouseDownEvent{MouseButton::Right, p, {}, 1});
    t->run_until_parked();
    EXPECT_EQ(selected().size(), 3u);
    EXPECT_TRUE(read().sftp->menu);
    // The menu's backdrop takes the next press and closes it.
    redraw();
    ASSERT_TRUE(w->find("sftp-ctx-backdrop"));
    w->mouse_down(Point{2, 2});
    w->mouse_up(Point{2, 2});
    EXPECT_FALSE(read().sftp->menu);
    EXPECT_EQ(selected().size(), 3u);
    w->click("sftp-bulk-clear");
    EXPECT_TRUE(selected().empty());
    redraw();
    EXPECT_FALSE(w->find("sftp-bulk"));
    // A drag over rows selects the range from the pressed row.
    w->drag(centre("sftp-1"), centre("sftp-3"), 4);
    EXPECT_EQ(selected(), (std::set<std::string>{name(1), name(2), name(3)}));
    EXPECT_EQ(read().sftp->anchor, std::optional<std::size_t>(1));
}

// The crumbs and the up button on the demo listing: a click enters the crumb's folder, the second click of a
// double click enters nothing more (the row opens the path entry), and "/" alone is the last crumb.
TEST_F(SftpPageTest, CrumbsAndUpNavigate) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(7, "deploy@web");
        demo_sftp_listing(*s.sftp, 7, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        return 0;
    });
    settle();
    const auto settles = [&] { return read().sftp->settle_count; };
    w->click("sftp-crumb-0");
    settle();
    EXPECT_EQ(read().sftp->path, "/home");
    EXPECT_FALSE(w->find("sftp-crumb-1"));
    EXPECT_TRUE(w->has_text("Empty folder"));
    EXPECT_TRUE(w->has_text("Drop files here to upload."));
    const auto before = settles();
    const Point root = centre("sftp-crumb-root");
    w->click_at(root, 1);
    w->click_at(root, 2);
    settle();
    EXPECT_EQ(read().sftp->path, "/");
    EXPECT_EQ(settles(), before + 1) << "a double click navigates once";
    EXPECT_TRUE(read().sftp->editing_path) << "the crumbs row takes the second click";
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp->editing_path = false;
        return 0;
    });
    settle();
    ASSERT_TRUE(w->find("sftp-crumb-root"));
    EXPECT_FALSE(w->find("sftp-crumb-0"));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        sftp_navigate(s, "/var/log", cx);
        return 0;
    });
    settle();
    w->click("sftp-up");
    settle();
    EXPECT_EQ(read().sftp->path, "/var");
    // The last crumb is drawn strong: weight 500 in the text colour; the others 400 in the dim colour.
    act([&](SshWorkspace&, Window&, Context<SshWorkspace>& cx) {
        const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
        const Div last = sftp_crumb(ElementId("sftp-crumb-root"), "/", "/", true, theme, cx);
        const Div other = sftp_crumb(ElementId("sftp-crumb-0"), "var", "/var", false, theme, cx);
        EXPECT_EQ(last.style().text.font_weight, std::optional<int>(500));
        EXPECT_EQ(last.style().text.color, std::optional<Hsla>(theme.text));
        EXPECT_EQ(other.style().text.font_weight, std::optional<int>(400));
        EXPECT_EQ(other.style().text.color, std::optional<Hsla>(theme.text_faint));
        return 0;
    });
}

// A listing replaced after the frame was drawn: a press acts on the name its row showed, not on whatever entry
// now has that index.
TEST_F(SftpPageTest, RowPressesKeepTheNameTheirRowShowed) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(7, "deploy@web");
        demo_sftp_listing(*s.sftp, 7, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        return 0;
    });
    settle();
    const std::string shown = read().sftp->entries[0].name;
    const Point p = centre("sftp-0");
    auto reorder = [&] {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            std::reverse(s.sftp->entries.begin(), s.sftp->entries.end());
            return 0;
        });
        ASSERT_NE(read().sftp->entries[0].name, ui::testing::text_in(*w, "sftp-0")->text) << "a frame behind";
    };
    reorder();
    (void)w->window().dispatch_mouse(MouseDownEvent{MouseButton::Right, p, {}, 1});
    t->run_until_parked();
    EXPECT_EQ(selected(), (std::set<std::string>{shown}));
    EXPECT_EQ(read().sftp->anchor, std::optional<std::size_t>(0));
    redraw();
    w->click("sftp-ctx-backdrop");
    redraw();
    // The reordered listing drawn (as a new listing is), then changed again behind the frame.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.sftp->selected.clear();
        ++s.sftp->settle_count;
        cx.notify();
        return 0;
    });
    redraw();
    const std::string second = read().sftp->entries[0].name;
    reorder();
    (void)w->window().dispatch_mouse(MouseDownEvent{MouseButton::Left, p, Modifiers{.control = true}, 1});
    t->run_until_parked();
    EXPECT_EQ(selected(), (std::set<std::string>{second})) << "Ctrl toggles the row's own name";
}

// A folder or file of no kind the icon set knows gets the plain glyph: a folder in the strong blue, a file in
// the muted text colour, 15 px in a 16 px box.
TEST_F(SftpPageTest, UnknownKindsShowThePlainGlyphs) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(7, "deploy@web");
        demo_sftp_listing(*s.sftp, 7, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        s.sftp->entries = {demo_sftp_entry(now, "qq-unlisted-9", true, 0, 1, "drwxr-xr-x"),
                           demo_sftp_entry(now, "ab.zz9", false, 10, 1, "-rw-r--r--")};
        ++s.sftp->settle_count;
        return 0;
    });
    settle();
    const struct {
        const char* row;
        const char* source;
        Hsla colour;
    } rows[] = {{"sftp-0", "icons/folder.svg", theme().color(23)}, {"sftp-1", "icons/file.svg", theme().text_muted}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        std::optional<FrameNode> glyph;
        for (const auto& n : ui::testing::descendants(*w, r.row))
            if (n.kind == "svg") glyph = n;
        ASSERT_TRUE(glyph) << w->dump();
        EXPECT_EQ(glyph->source, std::optional<std::string>(r.source));
        EXPECT_EQ(glyph->text_color, r.colour);
        EXPECT_EQ(glyph->bounds.size, (Size{15, 15}));
    }
}

// A cancelled or failing dialog starts nothing and shows nothing.
TEST_F(SftpPageTest, UploadPickerCancelAndFailureAreSilent) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(7, "deploy@web");
        demo_sftp_listing(*s.sftp, 7, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        return 0;
    });
    settle();
    prompter->open_answers.push_back(platform::OpenFileResult(Error("no file dialog is available")));
    w->click("sftp-upload");            // fails
    w->click("sftp-upload-folder");     // no answer queued: cancelled
    settle();
    ASSERT_EQ(prompter->open_requests.size(), 2u);
    EXPECT_TRUE(toasts.empty());
    EXPECT_FALSE(read().sftp_transfers && !read().sftp_transfers->records().empty());

    // A chosen path with a browser that has no session says why nothing uploads.
    prompter->open_answers.push_back(
        platform::OpenFileResult(std::optional<std::vector<fs::path>>({fs::path("/tmp/none.txt")})));
    w->click("sftp-upload");
    settle();
    EXPECT_EQ(toasts, std::vector<std::string>{"Upload failed: SFTP isn't connected"});
}

TEST_F(SftpPageTest, BrowseDownloadUploadAndCancelOnSshd) {
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}});
    ASSERT_TRUE(sshd.ok()) << sshd.why_not();
    TempDir remote;
    fs::create_directories(fs::path(remote.path()) / "data");
    std::string payload(300 * 1024, '\0');
    std::mt19937 rng(7);
    for (char& c : payload) c = static_cast<char>(rng());
    ssh::test::write_file(remote.path() + "/data/a.bin", payload);
    ssh::test::write_file(remote.path() + "/data/b.txt", "bee\n");
    ssh::test::write_file(remote.path() + "/data/c.txt", "sea\n");
    ssh::test::write_file(remote.path() + "/data/crlf.txt", "one\r\ntwo\r\n");
    {
        // Sparse: large enough that a download is still running when it is cancelled.
        std::ofstream big(remote.path() + "/data/big.iso");
        big.seekp((1ll << 30) - 1);
        big.put('\0');
    }
    const Uuid host = host_on(sshd);
    settle();
    ASSERT_TRUE(w->find("sftp-host-" + host.text()));
    w->click("sftp-host-" + host.text());
    ASSERT_TRUE(read().sftp);
    ASSERT_TRUE(wait([&] { return read().sftp->session && !read().sftp->loading; })) << read().sftp->error.value_or("");
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        sftp_navigate(s, remote.path(), cx);
        return 0;
    });
    ASSERT_TRUE(wait([&] { return read().sftp->path == remote.path() && !read().sftp->loading; }));
    const int data = row_of("data");
    ASSERT_GE(data, 0);
    w->click("sftp-" + std::to_string(data), 2);
    ASSERT_TRUE(wait([&] { return read().sftp->path == remote.path() + "/data" && !read().sftp->loading; }));
    settle();
    const int ia = row_of("a.bin"), ib = row_of("b.txt");
    ASSERT_EQ(ia, 0);
    ASSERT_GT(ib, ia);

    // Click and Shift-click a range, then Ctrl-click away what lies between.
    w->click("sftp-0");
    click_with("sftp-" + std::to_string(ib), Modifiers{.shift = true});
    EXPECT_EQ(selected().size(), static_cast<std::size_t>(ib + 1));
    for (int i = 1; i < ib; ++i) click_with("sftp-" + std::to_string(i), Modifiers{.control = true});
    EXPECT_EQ(selected(), (std::set<std::string>{"a.bin", "b.txt"}));
    settle();
    w->click("sftp-bulk-dl");
    ASSERT_TRUE(read().sftp_transfers);
    ASSERT_TRUE(wait([&] {
        const auto& r = read().sftp_transfers->records();
        return !r.empty() && r.back().finished;
    }));
    EXPECT_EQ(read().sftp_transfers->records().back().error, std::nullopt);
    EXPECT_EQ(read().sftp_transfers->records().back().name, "2 items");
    EXPECT_EQ(read().sftp_transfers->records().back().remote_dir, "") << "a download writes into no remote folder";
    EXPECT_TRUE(w->has_text("Saved to Downloads"));
    const fs::path downloads = dir / "home" / "Downloads";
    {
        // No file manager on a session bus here: "Show" opens the folder.
        ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelmo-bus");
        FakeOpen opener(dir / "bin");
        w->click("sftp-tr-show-1");
        EXPECT_EQ(opener.first_line(), downloads.string());
    }
    EXPECT_TRUE(ssh::test::read_file((downloads / "a.bin").string()) == payload) << "byte-exact download";
    EXPECT_EQ(ssh::test::read_file((downloads / "b.txt").string()), "bee\n");

    // Upload by the picker, then by a drop.
    TempDir local;
    ssh::test::write_file(local.path() + "/up1.txt", "one");
    ssh::test::write_file(local.path() + "/up2.txt", "two");
    prompter->open_answers.push_back(
        platform::OpenFileResult(std::optional<std::vector<fs::path>>({fs::path(local.path()) / "up1.txt"})));
    w->click("sftp-upload");
    ASSERT_EQ(prompter->open_requests.size(), 1u);
    EXPECT_EQ(prompter->open_requests[0].title, "Upload");
    ASSERT_TRUE(wait([&] { return row_of("up1.txt") >= 0; })) << "the folder is listed again after the upload";
    EXPECT_TRUE(w->has_text("Uploaded to data"));
    EXPECT_EQ(ssh::test::read_file(remote.path() + "/data/up1.txt"), "one");
    // Folders have their own picker: the desktop's dialogs pick files or folders, not both.
    fs::create_directories(fs::path(local.path()) / "tree" / "sub");
    ssh::test::write_file(local.path() + "/tree/sub/leaf.txt", "leaf");
    prompter->open_answers.push_back(
        platform::OpenFileResult(std::optional<std::vector<fs::path>>({fs::path(local.path()) / "tree"})));
    w->click("sftp-upload-folder");
    ASSERT_EQ(prompter->open_requests.size(), 2u);
    EXPECT_TRUE(prompter->open_requests[1].directories);
    EXPECT_TRUE(prompter->open_requests[1].multiple);
    EXPECT_FALSE(prompter->open_requests[0].directories);
    ASSERT_TRUE(wait([&] { return row_of("tree") >= 0; }));
    ASSERT_TRUE(wait([&] { return ssh::test::read_file(remote.path() + "/data/tree/sub/leaf.txt") == "leaf"; }));
    const Point body = centre("sftp-body");
    ASSERT_TRUE(w->drag_files_in({fs::path(local.path()) / "up2.txt"}, body));
    ASSERT_TRUE(w->drop_files(body));
    ASSERT_TRUE(wait([&] { return row_of("up2.txt") >= 0; }));
    EXPECT_EQ(ssh::test::read_file(remote.path() + "/data/up2.txt"), "two");

    // "x" on a running download: the card goes and no partial file stays.
    const int big = row_of("big.iso");
    ASSERT_GE(big, 0);
    w->click("sftp-" + std::to_string(big));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        download_selected_sftp_entries(s, cx);
        return 0;
    });
    redraw();
    const std::uint64_t id = read().sftp_transfers->records().back().id;
    ASSERT_FALSE(read().sftp_transfers->records().back().finished);
    w->click("sftp-tr-x-" + std::to_string(id));
    ASSERT_TRUE(wait([&] {
        for (const auto& r : read().sftp_transfers->records())
            if (r.id == id) return false;
        return !fs::exists(downloads / "big.iso");
    }));

    // A double click on a text file opens it; an edit saves back with its CR LF line ends.
    w->click("sftp-" + std::to_string(row_of("crlf.txt")), 2);
    ASSERT_TRUE(wait([&] {
        const FileViewerState* v = find_file_viewer(read());
        return v && v->tabs.back().content.kind == FileTabContent::Kind::Editor;
    }));
    settle();
    EXPECT_TRUE(w->find("sftp-viewer"));
    EXPECT_TRUE(w->has_text(remote.path() + "/data/crlf.txt"));
    const FileTab& tab = find_file_viewer(read())->tabs.back();
    EXPECT_EQ(tab.content.editor->read().text(), "one\ntwo\n");
    tab.content.editor->update([](code_editor::CodeEditor& e, Context<code_editor::CodeEditor>& c) {
        e.demo_edit();
        c.notify();
    });
    redraw();
    ASSERT_TRUE(w->find("sftp-file-save"));
    w->click("sftp-file-save");
    ASSERT_TRUE(wait([&] { return ssh::test::read_file(remote.path() + "/data/crlf.txt") == "one\r\ntwo\r\n-rc1"; }));
    ASSERT_TRUE(wait([&] { return !find_file_viewer(read())->tabs.back().dirty(); }));
    EXPECT_FALSE(w->find("sftp-file-save"));
    EXPECT_TRUE(toasts.empty()) << toasts.front();
}

// The listing's pointer controls on the real sshd: a drag across rows selects them, "Copy paths" copies them, a
// right press on a chosen row opens its menu, whose "Download" fetches them all; on another row "Copy path",
// "Delete" and "Open" act on that row.
// A folder entered opens at its top; the same folder listed again keeps where the list was scrolled.
TEST_F(SftpPageTest, AnotherFolderOpensAtItsTopOnSshd) {
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}});
    ASSERT_TRUE(sshd.ok()) << sshd.why_not();
    TempDir remote;
    fs::create_directories(fs::path(remote.path()) / "sub");
    for (int i = 0; i < 80; ++i) {
        const std::string n = (i < 10 ? "f0" : "f") + std::to_string(i) + ".txt";
        ssh::test::write_file(remote.path() + "/" + n, "x");
        ssh::test::write_file(remote.path() + "/sub/" + n, "y");
    }
    const Uuid host = host_on(sshd);
    settle();
    w->click("sftp-host-" + host.text());
    ASSERT_TRUE(read().sftp);
    ASSERT_TRUE(wait([&] { return read().sftp->session && !read().sftp->loading; })) << read().sftp->error.value_or("");
    auto go = [&](const std::string& path) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            sftp_navigate(s, path, cx);
            return 0;
        });
        ASSERT_TRUE(wait([&] { return read().sftp->path == path && !read().sftp->loading; }));
        settle();
    };
    auto offset = [&] { return read().sftp->list_scroll.offset().y; };
    auto scroll_down = [&] {
        const Point p = centre("sftp-list");
        (void)w->window().dispatch_mouse(ScrollWheelEvent{p, {0, -400}, true, {}});
        settle();
    };
    go(remote.path());
    scroll_down();
    ASSERT_GT(offset(), 100.f) << "the list scrolls";
    go(remote.path());
    EXPECT_GT(offset(), 100.f) << "a refresh of the same folder keeps the offset";
    go(remote.path() + "/sub");
    EXPECT_EQ(offset(), 0.f) << "another folder opens at its top";
    EXPECT_TRUE(w->find("sftp-0"));
}

TEST_F(SftpPageTest, RowDragMenuAndCopyOnSshd) {
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}});
    ASSERT_TRUE(sshd.ok()) << sshd.why_not();
    TempDir remote;
    fs::create_directories(fs::path(remote.path()) / "dir");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) ssh::test::write_file(remote.path() + "/" + name, name);
    const Uuid host = host_on(sshd);
    settle();
    w->click("sftp-host-" + host.text());
    ASSERT_TRUE(read().sftp);
    ASSERT_TRUE(wait([&] { return read().sftp->session && !read().sftp->loading; })) << read().sftp->error.value_or("");
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        sftp_navigate(s, remote.path(), cx);
        return 0;
    });
    ASSERT_TRUE(wait([&] { return read().sftp->path == remote.path() && !read().sftp->loading; }));
    settle();
    const int ia = row_of("a.txt"), ic = row_of("c.txt");
    ASSERT_GE(ia, 0);
    ASSERT_GT(ic, ia);
    const std::string in = remote.path() + "/";

    // Press on a.txt, move over the rows down to c.txt with the button held, release there.
    const Point from = centre("sftp-" + std::to_string(ia));
    const Point to = centre("sftp-" + std::to_string(ic));
    w->move_mouse(from);
    w->mouse_down(from);
    for (int step = 1; step <= 6; ++step) {
        w->move_mouse(Point{from.x, from.y + (to.y - from.y) * static_cast<float>(step) / 6}, MouseButton::Left);
        redraw();
    }
    w->mouse_up(to);
    redraw();
    EXPECT_EQ(selected(), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
    w->click("sftp-bulk-copy");
    EXPECT_EQ(t->clipboard().read_text(), in + "a.txt\n" + in + "b.txt\n" + in + "c.txt");
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back(), "Copied 3 paths");

    auto right_press = [&](const std::string& name) {
        const Point p = centre("sftp-" + std::to_string(row_of(name)));
        w->mouse_down(p, MouseButton::Right);
        w->mouse_up(p, MouseButton::Right);
        redraw();
        ASSERT_TRUE(read().sftp->menu) << name;
    };
    // A right press on a selected row keeps the selection; on another row it selects that row alone.
    right_press("b.txt");
    EXPECT_EQ(selected().size(), 3u);
    EXPECT_FALSE(w->find("sftp-ctx-copy")) << "one path to copy only with one entry chosen";
    // "Download" takes what is chosen: the three files arrive from the server.
    w->click("sftp-ctx-dl");
    EXPECT_FALSE(read().sftp->menu);
    ASSERT_TRUE(wait([&] {
        if (!read().sftp_transfers || read().sftp_transfers->records().empty()) return false;
        return read().sftp_transfers->records().back().finished;
    }));
    EXPECT_EQ(read().sftp_transfers->records().back().error, std::nullopt);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(ssh::test::read_file((dir / "home" / "Downloads" / name).string()), name);
    EXPECT_FALSE(fs::exists(dir / "home" / "Downloads" / "dir"));
    // A fresh home has no Downloads folder: the download makes it.
    fs::remove_all(dir / "home" / "Downloads");
    right_press("b.txt");
    w->click("sftp-ctx-dl");
    ASSERT_TRUE(wait([&] { return read().sftp_transfers->records().back().finished; }));
    EXPECT_EQ(read().sftp_transfers->records().back().error, std::nullopt);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(ssh::test::read_file((dir / "home" / "Downloads" / name).string()), name);
    // Downloads taken by a file: the download fails in its own row, with no toast, and the file stays.
    fs::remove_all(dir / "home" / "Downloads");
    ssh::test::write_file((dir / "home" / "Downloads").string(), "mine");
    const std::size_t toasts_before = toasts.size();
    right_press("b.txt");
    w->click("sftp-ctx-dl");
    ASSERT_TRUE(wait([&] { return read().sftp_transfers->records().back().finished; }));
    const auto failed = read().sftp_transfers->records().back().error;
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->starts_with("Cannot create ")) << *failed;
    EXPECT_EQ(toasts.size(), toasts_before);
    EXPECT_EQ(ssh::test::read_file((dir / "home" / "Downloads").string()), "mine");
    fs::remove(dir / "home" / "Downloads");
    right_press("b.txt");
    EXPECT_EQ(selected().size(), 3u);
    w->click("sftp-ctx-backdrop");
    redraw();
    right_press("dir");
    EXPECT_EQ(selected(), (std::set<std::string>{"dir"}));
    w->click("sftp-ctx-backdrop");
    redraw();
    right_press("b.txt");
    EXPECT_EQ(selected(), (std::set<std::string>{"b.txt"}));
    w->click("sftp-ctx-copy");
    EXPECT_FALSE(read().sftp->menu);
    EXPECT_EQ(t->clipboard().read_text(), in + "b.txt");

    right_press("b.txt");
    w->click("sftp-ctx-rm");
    frame();
    ASSERT_TRUE(read().sheet);
    EXPECT_TRUE(w->has_text("Delete b.txt?"));
    w->click("ssh-modal-primary");
    ASSERT_TRUE(wait([&] { return row_of("b.txt") < 0 && !read().sftp->loading; }));
    EXPECT_FALSE(fs::exists(in + "b.txt")) << "removed on the server";
    EXPECT_TRUE(fs::exists(in + "a.txt"));

    settle();
    right_press("dir");
    w->click("sftp-ctx-open");
    ASSERT_TRUE(wait([&] { return read().sftp->path == in + "dir" && !read().sftp->loading; }));
}

// A session's icon takes the tab strip's colour in every live state: amber while resolving, connecting and
// signing in, accent while the host key is checked, success once connected; an ended tab is not offered.
TEST_F(SftpPageTest, ChooserSessionIconsTakeTheStripsColours) {
    using K = TabStatus::Kind;
    const ui::KelmoTheme& th = theme();
    const std::vector<std::pair<TabStatus, Hsla>> cases = {
        {TabStatus{K::Resolving, ""}, th.caution},        {TabStatus{K::Connecting, ""}, th.caution},
        {TabStatus{K::VerifyingHostKey, ""}, th.accent},  {TabStatus{K::Authenticating, ""}, th.caution},
        {TabStatus{K::Connected, ""}, th.success},        {TabStatus::disconnected("refused"), th.danger},
    };
    const auto ids = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        std::vector<std::uint64_t> out;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            out.push_back(s.new_terminal(std::nullopt, "tab " + std::to_string(i), std::nullopt, std::nullopt, window, cx));
            s.find_tab(out.back())->status = cases[i].first;
        }
        s.show_view(SshView::Sftp, cx);
        return out;
    });
    settle();
    const auto& nodes = w->window().frame_nodes();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto row = w->bounds("sftp-tab-" + std::to_string(ids[i]));
        if (!cases[i].first.live()) {
            EXPECT_FALSE(row) << "an ended session is not offered";
            continue;
        }
        ASSERT_TRUE(row);
        std::optional<Hsla> icon;
        for (const auto& n : nodes)
            if (n.source == std::optional<std::string>("icons/terminal.svg") &&
                row->contains(Point{n.bounds.origin.x + n.bounds.size.width / 2, n.bounds.origin.y + n.bounds.size.height / 2}))
                icon = n.text_color;
        ASSERT_TRUE(icon);
        EXPECT_EQ(*icon, cases[i].second);
        EXPECT_EQ(*icon, tab_status_color(cases[i].first, th)) << "the strip's own colour";
    }
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

// "Extract here" of the context menu and a double-click on an archive unpack it on the real server.
TEST_F(SftpPageTest, ExtractHereAndDoubleClickUnpackOnSshd) {
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}});
    ASSERT_TRUE(sshd.ok()) << sshd.why_not();
    TempDir remote;
    fs::create_directories(fs::path(remote.path()) / "src");
    ssh::test::write_file(remote.path() + "/src/a.txt", "alpha\n");
    ASSERT_EQ(ssh::test::run_program({"tar", "-czf", remote.path() + "/pack.tar.gz", "-C", remote.path() + "/src", "a.txt"})
                  .status,
              0);
    const Uuid host = host_on(sshd);
    settle();
    w->click("sftp-host-" + host.text());
    ASSERT_TRUE(read().sftp);
    ASSERT_TRUE(wait([&] { return read().sftp->session && !read().sftp->loading; })) << read().sftp->error.value_or("");
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        sftp_navigate(s, remote.path(), cx);
        return 0;
    });
    ASSERT_TRUE(wait([&] { return read().sftp->path == remote.path() && !read().sftp->loading; }));
    settle();
    ASSERT_GE(row_of("pack.tar.gz"), 0);

    const Point p = centre("sftp-" + std::to_string(row_of("pack.tar.gz")));
    w->mouse_down(p, MouseButton::Right);
    w->mouse_up(p, MouseButton::Right);
    redraw();
    ASSERT_TRUE(w->has_text("Extract here"));
    w->click("sftp-ctx-open");
    ASSERT_TRUE(wait([&] { return !toasts.empty() && toasts.back() == "Extracted to pack"; }))
        << testing::PrintToString(toasts);
    EXPECT_EQ(ssh::test::read_file(remote.path() + "/pack/a.txt"), "alpha\n");
    ASSERT_TRUE(wait([&] { return row_of("pack") >= 0 && !read().sftp->loading; }));
    settle();

    w->click("sftp-" + std::to_string(row_of("pack.tar.gz")), 2);
    ASSERT_TRUE(wait([&] { return toasts.back() == "Extracted to pack 2"; })) << testing::PrintToString(toasts);
    EXPECT_EQ(ssh::test::read_file(remote.path() + "/pack 2/a.txt"), "alpha\n");
    EXPECT_TRUE(std::find(toasts.begin(), toasts.end(), "Extracting pack.tar.gz\u2026") != toasts.end());
}

}  // namespace
}  // namespace kelmo::app::test
