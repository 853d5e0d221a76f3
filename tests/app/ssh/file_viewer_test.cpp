// What a remote file read turns into in a viewer tab: text (with its line
// ends), pictures only when their declared pixels fit the budget, notices
// for binary, too large and failed reads.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include "app/ssh/demo/demo_files.h"
#include "app/ssh/viewer/file_viewer.h"
#include "app/ssh/viewer/line_ends.h"
#include "ssh/canned_sftp.h"
#include "ssh/sftp/remote_file.h"
#include "ssh/sftp_fixture.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

std::string png_of(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out.toStdString();
}

std::uint32_t crc32_of(std::string_view bytes) {
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A 1 × 1 PNG whose header (with its checksum mended) claims `w` × `h` pixels.
std::string png_header(std::uint32_t w, std::uint32_t h) {
    std::string s = png_of(1, 1);
    for (int i = 0; i < 4; ++i) {
        s[16 + i] = static_cast<char>((w >> (24 - 8 * i)) & 0xff);
        s[20 + i] = static_cast<char>((h >> (24 - 8 * i)) & 0xff);
    }
    const std::uint32_t crc = crc32_of(std::string_view(s).substr(12, 17));  // "IHDR" and its 13 bytes
    for (int i = 0; i < 4; ++i) s[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
    return s;
}

TEST(FileViewer, WhatAReadBecomes) {
    using K = FileTabContent::Kind;
    const auto ok = [](std::string bytes, std::uint64_t size = 0) {
        return Result<ssh::FileRead>(ssh::FileRead{bytes, size ? size : bytes.size()});
    };
    const struct {
        const char* name;
        Result<ssh::FileRead> read;
        K kind;
    } cases[] = {
        {"notes.txt", ok("hello\n"), K::Editor},
        {"notes.txt", ok(std::string("a\0b", 3)), K::Binary},
        {"notes.txt", ok("\xff\xfe"), K::Binary},
        {"big.log", ok("x", ssh::kTextPreviewLimit + 1), K::TooLarge},
        // Fewer bytes than the size, even within the limit: the read did not reach the file's end.
        {"shrunk.txt", ok("x", 5), K::TooLarge},
        // One byte past the limit with no size: the reader went past the limit, the file is longer.
        {"nosize.log", Result<ssh::FileRead>(ssh::FileRead{std::string(ssh::kTextPreviewLimit + 1, 'x'), 0}), K::TooLarge},
        {"exact.log", ok(std::string(ssh::kTextPreviewLimit, 'x')), K::Editor},
        {"gone.txt", Error("Cannot open /gone.txt: No such file"), K::Error},
        {"dot.png", ok(png_of(4, 3)), K::Image},
        {"bomb.png", ok(png_header(30000, 30000)), K::TooLarge},
        {"fake.png", ok("not a picture"), K::Binary},
        {"logo.svg", ok("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"99999\" height=\"99999\"/>"), K::Image},
    };
    for (const auto& c : cases) {
        const FileTabContent got = classify_file(c.name, c.read, ssh::kTextPreviewLimit);
        EXPECT_EQ(got.kind, c.kind) << c.name;
    }
    EXPECT_TRUE(classify_file("a.txt", ok("one\r\ntwo\r\n"), 100).crlf);
    EXPECT_FALSE(classify_file("a.txt", ok("one\ntwo\n"), 100).crlf);
    EXPECT_EQ(classify_file("gone.txt", Error("Cannot open /gone.txt: No such file"), 100).message,
              "Cannot open /gone.txt: No such file");
    const std::string wide = png_header(30000, 20);
    EXPECT_EQ(picture_size(std::vector<std::uint8_t>(wide.begin(), wide.end())),
              (std::optional<std::pair<int, int>>{{30000, 20}}));
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

using namespace gui;

class FileTabsTest : public SshWorkspaceTest {
protected:
    // The SFTP page of an unlocked vault over the demo listing (set up by the first call), then a tab for
    // each named file of the listing, in listing order.
    void open_demo_tabs(const std::vector<std::string>& names = {}) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            if (!s.sftp) {
                EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
                s.reload_from_vault();
                s.show_view(SshView::Sftp, cx);
                s.sftp.emplace(3, "api-1");
                const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
                demo_sftp_listing(*s.sftp, 3, now);
            }
            for (const auto& e : std::vector<ssh::SftpEntry>(s.sftp->entries))
                if (std::ranges::find(names, e.name) != names.end()) open_file_tab(s, e, cx);
            return 0;
        });
    }
};

TEST_F(FileTabsTest, DirtyTabAsksBeforeClosingAndTabsCycle) {
    open({1440, 900});
    open_demo_tabs({"deploy.sh", "nginx.conf"});
    settle();
    const FileViewerState* v = find_file_viewer(read());
    ASSERT_TRUE(v);
    ASSERT_EQ(v->tabs.size(), 2u);
    EXPECT_EQ(v->active, 1u);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        EXPECT_TRUE(cycle_file_tab(s, 1, cx));  // wraps to the first
        return 0;
    });
    EXPECT_EQ(find_file_viewer(read())->active, 0u);
    const std::uint64_t first = v->tabs[0].id, second = v->tabs[1].id;
    v->tabs[0].content.editor->update([](code_editor::CodeEditor& e, Context<code_editor::CodeEditor>& c) {
        e.demo_edit();
        c.notify();
    });
    // The tabs' springs step once per frame: a second at 60 Hz brings them to rest before the click.
    for (int i = 0; i < 60; ++i) frame();
    w->click("sftp-tab-x-" + std::to_string(first));
    settle();
    ASSERT_TRUE(read().sheet);
    EXPECT_TRUE(w->has_text("Close deploy.sh?"));
    EXPECT_TRUE(w->has_text("Your unsaved changes are lost."));
    EXPECT_EQ(find_file_viewer(read())->tabs.size(), 2u) << "nothing closes before Discard";
    w->click("ssh-modal-primary");
    settle();
    ASSERT_EQ(find_file_viewer(read())->tabs.size(), 1u);
    EXPECT_EQ(find_file_viewer(read())->tabs[0].id, second);
    // Beside the pane the browser has no box of its own: below its rows the page's surface shows, as in its margin.
    {
        const QImage shot = w->capture();
        const Bounds page = *w->bounds("sftp-page");
        const Bounds split = *w->bounds("sftp-split");
        const QColor margin = shot.pixelColor(static_cast<int>(page.origin.x + 7), static_cast<int>(page.center().y));
        const QColor below = shot.pixelColor(static_cast<int>(split.origin.x + 40),
                                             static_cast<int>(split.origin.y + split.size.height - 20));
        EXPECT_EQ(below.rgb(), margin.rgb());
    }
    // The handle widens the pane, up to the viewport less 560 px, and no narrower than 340 px.
    const auto handle = *w->bounds("sftp-split-handle");
    const Point grip{handle.origin.x + handle.size.width / 2, handle.origin.y + handle.size.height / 2};
    EXPECT_FLOAT_EQ(handle.size.width, 10);
    w->drag(grip, grip + Point{-100, 0}, 4);
    settle();
    EXPECT_FLOAT_EQ(read().sftp->pane_width, 660);
    EXPECT_FALSE(read().sftp->split_drag);
    const auto moved = *w->bounds("sftp-split-handle");
    w->drag(Point{moved.origin.x + 5, grip.y}, Point{moved.origin.x - 900, grip.y}, 4);
    settle();
    EXPECT_FLOAT_EQ(read().sftp->pane_width, 880);
    const auto far = *w->bounds("sftp-split-handle");
    w->drag(Point{far.origin.x + 5, grip.y}, Point{1430, grip.y}, 4);
    settle();
    EXPECT_FLOAT_EQ(read().sftp->pane_width, 340);
    // Released outside the split, the drag ends at the first move back over it without the button.
    const auto last = *w->bounds("sftp-split-handle");
    const Bounds split = *w->bounds("sftp-split");
    w->mouse_down(Point{last.origin.x + 5, grip.y});
    w->mouse_up(Point{split.origin.x + 20, split.origin.y - 30});
    settle();
    EXPECT_TRUE(read().sftp->split_drag);
    w->move_mouse(Point{split.origin.x + 40, grip.y});
    settle();
    EXPECT_FALSE(read().sftp->split_drag);
    EXPECT_FLOAT_EQ(read().sftp->pane_width, 340);

    // A clean tab closes at once; the last one stays while the pane slides shut.
    w->click("sftp-tab-x-" + std::to_string(second));
    EXPECT_TRUE(read().sftp->pane_closing);
    ASSERT_TRUE(find_file_viewer(read()));
    settle();
    EXPECT_FALSE(read().sheet);
    EXPECT_FALSE(read().sftp->pane_closing);
    EXPECT_FALSE(find_file_viewer(read()));
    EXPECT_FALSE(w->find("sftp-viewer"));
}

// A file opened while the pane slides shut starts a fresh viewer: the closing tab and the ghosts of tabs
// closed before it go with it.
TEST_F(FileTabsTest, OpeningAFileWhileThePaneClosesDropsTheClosingTabs) {
    open({1440, 900});
    open_demo_tabs({"deploy.sh", "nginx.conf"});
    // The tabs grow in by springs that step once per frame.
    for (int i = 0; i < 60; ++i) frame();
    const std::uint64_t first = find_file_viewer(read())->tabs[0].id, second = find_file_viewer(read())->tabs[1].id;
    w->click("sftp-tab-x-" + std::to_string(second));
    ASSERT_EQ(find_file_viewer(read())->closing.size(), 1u) << "the closed tab fades where it stood";
    w->click("sftp-tab-x-" + std::to_string(first));
    ASSERT_TRUE(read().sftp->pane_closing);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        for (const auto& e : std::vector<ssh::SftpEntry>(s.sftp->entries))
            if (e.name == ".env") open_file_tab(s, e, cx);
        return 0;
    });
    const FileViewerState* v = find_file_viewer(read());
    ASSERT_TRUE(v);
    EXPECT_FALSE(read().sftp->pane_closing);
    EXPECT_TRUE(v->closing.empty());
    ASSERT_EQ(v->tabs.size(), 1u);
    EXPECT_EQ(v->tabs[0].name, ".env");
    EXPECT_EQ(v->active, 0u);
    redraw();
    EXPECT_FALSE(w->find("sftp-tab-ghost#" + std::to_string(second)));
}

// A press on a tab makes it the active one; a viewer left without tabs forgets where they stood and lets the
// fading ones go.
TEST_F(FileTabsTest, PressingATabActivatesItAndAnEmptyViewerForgetsItsSlots) {
    open({1440, 900}, [](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        return render_file_viewer(s, 900, window, cx);
    });
    open_demo_tabs({"deploy.sh", "nginx.conf"});
    for (int i = 0; i < 60; ++i) frame();
    const FileViewerState* v = find_file_viewer(read());
    ASSERT_TRUE(v);
    ASSERT_EQ(v->active, 1u);
    const std::string first_path = v->tabs[0].path;
    w->click("sftp-tab-" + std::to_string(v->tabs[0].id));
    EXPECT_EQ(find_file_viewer(read())->active, 0u);
    redraw();
    EXPECT_TRUE(w->has_text(first_path)) << "the path line follows the pressed tab";

    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        drop_file_tabs(s);
        s.extras.find<FileViewerState>()->closing.push_back(ClosingTab{99, "old.txt", "file", 120, 0, std::nullopt});
        return 0;
    });
    const auto state = [&] { return read().extras.find<FileViewerState>(); };
    ASSERT_FALSE(state()->slots.empty());
    for (int i = 0; i < 200 && !state()->closing.empty(); ++i) frame();
    EXPECT_TRUE(state()->slots.empty());
    EXPECT_TRUE(state()->closing.empty()) << "the fading tab was let go";
}

// In the demo the viewer shows the built-in text under the size the listing reports for the file.
TEST_F(FileTabsTest, ADemoFileOpensWithItsBuiltInText) {
    open({1440, 900});
    open_demo_tabs();
    settle();
    w->click("sftp-4", 2);
    settle();
    const FileViewerState* v = find_file_viewer(read());
    ASSERT_TRUE(v);
    ASSERT_EQ(v->tabs.size(), 1u);
    const FileTab& tab = v->tabs[0];
    EXPECT_EQ(tab.path, "/home/deploy/docker-compose.yml");
    ASSERT_EQ(tab.content.kind, FileTabContent::Kind::Editor);
    const std::string text = demo_file_text("docker-compose.yml");
    EXPECT_EQ(tab.content.editor->read().text(), text);
    EXPECT_EQ(read().sftp->entries[4].size, 2184u);
    EXPECT_EQ(tab.size, text.size()) << "the text read whole names its own size, not the listing's";
    EXPECT_NE(text.size(), 2184u);
}

// A read that finishes after its browser was replaced (another terminal tab's browser opened) finds no tab:
// the new browser's tab of the same place in its list keeps its own file.
TEST_F(FileTabsTest, ALateReadOfAReplacedBrowserLandsNowhere) {
    open({1440, 900});
    std::uint64_t first = 0;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.sftp.emplace(3, "api-1");
        demo_sftp_listing(*s.sftp, 3, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        open_file_tab(s, s.sftp->entries[4], cx);
        first = find_file_viewer(s)->tabs.at(0).id;
        s.sftp.emplace(4, "api-2");
        demo_sftp_listing(*s.sftp, 4, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        open_file_tab(s, s.sftp->entries[5], cx);
        return 0;
    });
    const FileViewerState* v = find_file_viewer(read());
    ASSERT_TRUE(v);
    ASSERT_EQ(v->tabs.size(), 1u);
    EXPECT_NE(v->tabs[0].id, first) << "tab ids never repeat across browsers";
    const std::string shown = demo_file_text(v->tabs[0].name);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        apply_file_read(s, first, ssh::FileRead{"the other server's file", 23}, cx);
        return 0;
    });
    v = find_file_viewer(read());
    ASSERT_EQ(v->tabs[0].content.kind, FileTabContent::Kind::Editor);
    EXPECT_EQ(v->tabs[0].content.editor->read().text(), shown);
}

// Names' drawn widths in, tab widths out: each as its name asks (plus 70 for icon, gaps and close button,
// within 120..240). A strip too narrow is tight: the others lose their close button (44 beside the name) and
// give way, the widest first, to what the active one's whole name leaves, never below 76; the active one
// gives back room only when that makes them fit, and is never narrower than another.
TEST(FileViewer, TabWidths) {
    const struct {
        std::vector<float> names;
        float pane;
        bool save;
        std::size_t active;
        std::vector<float> widths;
        bool tight;
    } cases[] = {
        {{}, 400, false, 0, {}, false},
        {{20}, 2000, false, 0, {120}, false},                   // the floor
        {{300}, 2000, false, 0, {240}, false},                  // and the ceiling
        {{55.2f, 62}, 2000, false, 1, {126, 132}, false},       // room enough: as the names ask
        {{55, 55}, 400, true, 0, {125, 125}, false},            // beside the save button, in 400 - 26 - 30 - 70 - 2
        {{90, 90}, 400, true, 0, {160, 112}, true},             // too wide there: the other gives way
        {{60, 120, 160}, 500, false, 2, {104, 106, 230}, true},  // the long active name stays whole
        {{60, 120, 160}, 500, false, 0, {146, 146, 146}, true},  // a short active one as wide as the others
        {{110, 60, 52}, 340, false, 2, {79, 79, 122}, true},    // three files in a 900 px window
        {{55, 55, 55, 55, 55, 55, 55, 55, 55, 55}, 600, false, 0,
         {125, 76, 76, 76, 76, 76, 76, 76, 76, 76}, true},  // never below 76: the strip scrolls
        {{200, 200, 200}, 340, false, 1, {76, 128, 76}, true},  // the active one gives back room to fit
    };
    for (const auto& c : cases) {
        const FileTabWidths got = file_tab_widths(c.names, c.pane, c.save, c.active);
        EXPECT_EQ(got.widths, c.widths) << c.pane << " " << c.names.size() << " " << c.active;
        EXPECT_EQ(got.tight, c.tight) << c.pane << " " << c.names.size() << " " << c.active;
    }
}

TEST_F(FileTabsTest, TabsGrowInAndAClosedTabFadesWhereItStood) {
    open({1440, 900});
    // The springs step once per frame: a second at 60 Hz brings them to rest.
    const auto rest = [&] {
        for (int i = 0; i < 60; ++i) frame();
    };
    open_demo_tabs({"deploy.sh", "nginx.conf"});
    rest();
    const auto tab_box = [&](std::size_t i) {
        const std::uint64_t id = find_file_viewer(read())->tabs[i].id;
        auto b = w->bounds("sftp-tab-" + std::to_string(id));
        EXPECT_TRUE(b) << i;
        return b.value_or(Bounds{});
    };
    // Room enough: each as wide as its name asks.
    const auto natural = [&](std::string_view name) {
        gui::TextRun run;
        run.len = name.size();
        run.font = gui::Font{"Suisse Intl", 500, false};
        const float drawn = t->app().text_system().measure_width(name, 12, std::span<const gui::TextRun>(&run, 1));
        return file_tab_widths(std::vector<float>{drawn}, 2000, false).widths.front();
    };
    const float deploy = natural("deploy.sh"), nginx = natural("nginx.conf");
    const Bounds first = tab_box(0), second = tab_box(1);
    EXPECT_NEAR(first.size.width, deploy, 0.5f);
    EXPECT_NEAR(second.size.width, nginx, 0.5f);
    EXPECT_NEAR(second.origin.x, first.origin.x + deploy + 2, 0.5f);

    // A new tab starts narrow and grows to its width.
    open_demo_tabs({"docker-compose.yml"});
    redraw();
    EXPECT_LT(tab_box(2).size.width, 20);
    rest();
    EXPECT_NEAR(tab_box(2).size.width, natural("docker-compose.yml"), 0.5f) << "the pane has room for all three";

    // Closing the middle tab leaves a ghost where it stood; the last tab slides into its place.
    const std::uint64_t middle = find_file_viewer(read())->tabs[1].id;
    w->click("sftp-tab-x-" + std::to_string(middle));
    ASSERT_EQ(find_file_viewer(read())->tabs.size(), 2u);
    frame();
    const auto ghost = w->bounds("sftp-tab-ghost#" + std::to_string(middle));
    ASSERT_TRUE(ghost);
    EXPECT_NEAR(ghost->origin.x, second.origin.x, 0.5f);
    EXPECT_LT(ghost->size.width, nginx);
    rest();
    EXPECT_FALSE(w->find("sftp-tab-ghost#" + std::to_string(middle)));
    EXPECT_TRUE(find_file_viewer(read())->closing.empty());
    EXPECT_NEAR(tab_box(1).origin.x, second.origin.x, 0.5f);

    // The active fill follows the active tab.
    const auto fill = [&] { return w->bounds("sftp-tab-ind").value_or(Bounds{}); };
    EXPECT_NEAR(fill().origin.x, tab_box(find_file_viewer(read())->active).origin.x, 0.5f);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        EXPECT_TRUE(cycle_file_tab(s, 1, cx));
        return 0;
    });
    ASSERT_EQ(find_file_viewer(read())->active, 0u);
    frame();
    EXPECT_GT(fill().origin.x, first.origin.x + 1) << "it slides rather than jumps";
    rest();
    EXPECT_NEAR(fill().origin.x, first.origin.x, 0.5f);
    EXPECT_NEAR(fill().size.width, deploy, 0.5f);
}


// A narrow pane with more tabs than fit even tight: the strip scrolls, and each newly active tab is brought
// into view; an edited tab shows its dot over the tile's corner.
TEST_F(FileTabsTest, TheActiveTabScrollsIntoViewAndAnEditShowsTheDot) {
    open({900, 700});
    const auto rest = [&] {
        for (int i = 0; i < 60; ++i) frame();
    };
    open_demo_tabs({"deploy.sh", "nginx.conf", "docker-compose.yml", "release-2026.12.03.tar.gz", ".env"});
    rest();
    const FileViewerState* v = find_file_viewer(read());
    ASSERT_TRUE(v);
    ASSERT_EQ(v->tabs.size(), 5u);
    const auto strip = *w->bounds("sftp-tab-strip");
    const auto tab_box = [&](std::size_t i) {
        return w->bounds("sftp-tab-" + std::to_string(find_file_viewer(read())->tabs[i].id)).value_or(Bounds{});
    };
    const auto inside = [&](const Bounds& b) {
        return b.origin.x >= strip.origin.x - 0.5f && b.origin.x + b.size.width <= strip.origin.x + strip.size.width + 0.5f;
    };
    ASSERT_GT(5 * kTightFileTabWidth, strip.size.width) << "the five tabs must not fit for this test";
    for (std::size_t i = 0; i < 4; ++i) {
        // An inactive tab keeps at least the tight width, more where its name's shortest distinct form asks.
        EXPECT_GE(tab_box(i).size.width, kTightFileTabWidth - 0.5f) << i;
        EXPECT_GE(tab_box(4).size.width, tab_box(i).size.width) << "the active tab is never narrower";
    }
    EXPECT_TRUE(inside(tab_box(4))) << "the last opened tab is active and shown";
    EXPECT_FALSE(inside(tab_box(0)));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        EXPECT_TRUE(cycle_file_tab(s, 1, cx));  // wraps to the first
        return 0;
    });
    rest();
    EXPECT_TRUE(inside(tab_box(0)));
    EXPECT_NEAR(v->strip_scroll.offset().x, 0, 0.5f);

    // The user's own scrolling is left alone once the tab was shown.
    w->scroll_wheel(strip.center(), Point{-200, 0});
    rest();
    EXPECT_GT(v->strip_scroll.offset().x, 1);

    const std::uint64_t first = v->tabs[0].id;
    EXPECT_FALSE(w->find("sftp-tab-" + std::to_string(first) + " > sftp-tab-dot"));
    v->tabs[0].content.editor->update([](code_editor::CodeEditor& e, Context<code_editor::CodeEditor>& c) {
        e.demo_edit();
        c.notify();
    });
    rest();
    const auto tab = tab_box(0);
    const auto dot = w->bounds("sftp-tab-" + std::to_string(first) + " > sftp-tab-dot");
    ASSERT_TRUE(dot);
    EXPECT_NEAR(dot->size.width, 9, 0.01f);
    // The 20 px tile sits 10 px in and is centred in the 30 px tab; the dot stands 2.5 px beyond its corner.
    EXPECT_NEAR(dot->origin.x + dot->size.width, tab.origin.x + 10 + 20 + 2.5f, 0.01f);
    EXPECT_NEAR(dot->origin.y + dot->size.height, tab.origin.y + 5 + 20 + 2.5f, 0.01f);
    EXPECT_TRUE(w->find("sftp-file-save"));
}

// A preview is never cut at the limit and opened as the whole file (a save would then truncate it): reads over
// a real sshd, from OpenSSH's own server and from one whose sizes do not tell the length.
TEST(FileViewer, AFileLongerThanThePreviewNeverOpensAsText) {
    using K = FileTabContent::Kind;
    ssh::test::SftpSshd openssh;
    KELMO_REQUIRE_SSHD(openssh.sshd);
    ssh::test::TempDir files;
    ssh::test::write_file(files.path() + "/exact.txt", std::string(ssh::kTextPreviewLimit, 'a'));
    ssh::test::write_file(files.path() + "/over.txt", std::string(ssh::kTextPreviewLimit + 1, 'b'));
    ssh::test::write_file(files.path() + "/sizeless.py", ssh::test::sizeless_sftp_script());
    ssh::test::Sshd canned(ssh::test::Sshd::Options{{"Subsystem sftp /usr/bin/python3 " + files.path() + "/sizeless.py"}, false});
    KELMO_REQUIRE_SSHD(canned);
    auto real = ssh::test::connect(openssh.spec());
    ASSERT_TRUE(real.ok()) << real.error().chain();
    auto sizeless = ssh::test::connect(canned.spec({ssh::test::user_key(canned)}));
    ASSERT_TRUE(sizeless.ok()) << sizeless.error().chain();
    const struct {
        std::shared_ptr<ssh::SftpSession> session;
        std::string path;
        K kind;
    } cases[] = {
        {real->first, files.path() + "/exact.txt", K::Editor},
        {real->first, files.path() + "/over.txt", K::TooLarge},
        {sizeless->first, "/nosize", K::TooLarge},
        {sizeless->first, "/stale", K::TooLarge},
        {sizeless->first, "/small", K::Editor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto read = ssh::test::run(ssh::read_remote_file(c.session, c.path, ssh::kTextPreviewLimit));
        ASSERT_TRUE(read.ok()) << read.error().chain();
        EXPECT_LE(read->bytes.size(), ssh::kTextPreviewLimit + 1);
        EXPECT_EQ(classify_file(c.path, read, ssh::kTextPreviewLimit).kind, c.kind);
    }
}

// A file with a CR LF anywhere is saved with CR LF after every line. Otherwise a save gives every line the end it
// had (LF or a lone CR); an edited line keeps the end of the line it replaced, a new one the end of the line before it.
TEST(FileViewer, LinesKeepTheirOwnEnds) {
    const struct {
        const char* what;
        std::string bytes, shown, text, saved;
    } cases[] = {
        {"one CR LF among LF lines, untouched", "a\nb\r\nc", "a\nb\nc", "a\nb\nc", "a\r\nb\r\nc"},
        {"a changed line", "a\r\nb\nc\r\n", "a\nb\nc\n", "a\nB\nc\n", "a\r\nB\r\nc\r\n"},
        {"a new line", "a\r\nb\n", "a\nb\n", "a\nx\nb\n", "a\r\nx\r\nb\r\n"},
        {"a removed line", "a\r\nb\nc\r\n", "a\nb\nc\n", "a\nc\n", "a\r\nc\r\n"},
        {"a line after the last end", "a\r\nb", "a\nb", "a\nb\nc", "a\r\nb\r\nc"},
        {"CR LF only, one line more", "a\r\nb\r\n", "a\nb\n", "a\nb\nc\n", "a\r\nb\r\nc\r\n"},
        {"a CR before CR LF: a line of its own", "x\r\r\ny\n", "x\n\ny\n", "x\n\ny\nz", "x\r\n\r\ny\r\nz"},
        {"lone CRs, a changed line", "a\rb\rc", "a\nb\nc", "a\nB\nc", "a\rB\rc"},
        {"lone CRs, a new line", "a\rb\r", "a\nb\n", "a\nx\nb\n", "a\rx\rb\r"},
        {"lone CR and LF, untouched", "a\rb\nc", "a\nb\nc", "a\nb\nc", "a\rb\nc"},
        {"all three ends, untouched", "a\rb\nc\r\nd", "a\nb\nc\nd", "a\nb\nc\nd", "a\r\nb\r\nc\r\nd"},
        {"everything replaced", "a\r\nb\n", "a\nb\n", "q", "q"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lf_lines(c.bytes), c.shown) << c.what;
        EXPECT_EQ(LineEnds(c.bytes, c.shown).restore(c.text), c.saved) << c.what;
    }
}

// The binary and too-large notices give the size and a large Download button; a failed read gives its message.
TEST_F(FileTabsTest, NoticesShowTheSizeAndOfferTheDownload) {
    open({1440, 900});
    open_demo_tabs();
    const struct {
        Result<ssh::FileRead> read;
        const char* title;
        const char* text;
        bool button;
    } cases[] = {
        {ssh::FileRead{std::string(1536, '\0'), 1536}, "No preview", "1.5 KB", true},
        {ssh::FileRead{"x", ssh::kTextPreviewLimit + 1}, "Too large to preview", nullptr, true},
        {Error("Permission denied"), "Can't open", "Permission denied", false},
    };
    for (const auto& c : cases) {
        open_demo_tabs({"deploy.sh"});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            apply_file_read(s, find_file_viewer(s)->tabs.back().id, c.read, cx);
            return 0;
        });
        settle();
        EXPECT_TRUE(w->has_text(c.title)) << c.title;
        if (c.text) {
            EXPECT_TRUE(w->has_text(c.text)) << c.title;
        }
        EXPECT_EQ(w->find("sftp-file-dl-big").has_value(), c.button) << c.title;
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            drop_file_tabs(s);
            return 0;
        });
    }
}

// A picture smaller than the pane is drawn at its own size, never blown up to fill the body.
TEST_F(FileTabsTest, ASmallPictureKeepsItsSize) {
    open({1440, 900});
    open_demo_tabs();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        ssh::SftpEntry dot;
        dot.name = "dot.png";
        open_file_tab(s, dot, cx);
        const std::string png = png_of(8, 8);
        apply_file_read(s, find_file_viewer(s)->tabs.back().id, ssh::FileRead{png, png.size()}, cx);
        return 0;
    });
    const auto red = [](const QImage& shot) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += c.red() > 240 && c.green() < 16 && c.blue() < 16;
            }
        return n;
    };
    QImage shot;
    ASSERT_TRUE(t->run_until(
        [&] {
            settle();  // the pane slides in, the picture decodes
            shot = w->capture();
            return red(shot) > 0;
        },
        std::chrono::seconds(30)));
    const double scale = shot.width() / 1440.0;
    EXPECT_LE(red(shot), static_cast<int>(8 * 8 * scale * scale) + 4 * static_cast<int>(8 * scale) + 4);
}

TEST(FileViewer, RevealOffsets) {
    const struct {
        float x, w, offset, view, want;
    } cases[] = {
        {0, 100, 0, 300, 0},      // in view
        {250, 100, 0, 300, 50},   // its right edge shows
        {10, 100, 80, 300, 10},   // its left edge shows
        {220, 400, 0, 300, 220},  // wider than the view: its start
        {220, 100, 0, 0, 0},      // no viewport yet
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(reveal_offset(c.x, c.w, c.offset, c.view), c.want) << c.x << "," << c.offset;
}

}  // namespace
}  // namespace kelmo::app::test
