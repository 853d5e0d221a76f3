// Saving from the remote file viewer over a real sshd: a file opened,
// edited and edited back is written byte for byte as it was read (tabs,
// CR LF, LF and CR LF lines mixed, control characters, no final line end);
// the save writes the file itself, so a symlink stays a link, hard links stay
// joined and a file the user may not write stays as it was; and a save keeps
// going when its tab is closed while it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/demo/demo_files.h"
#include "app/ssh/viewer/file_viewer.h"
#include "sftp_peer_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ssh::test::read_file;
using ssh::test::Sshd;
using ssh::test::TempDir;
using ssh::test::write_file;

class FileViewerSaveTest : public SftpPeerTest {
protected:
    // Double-clicks the file's row and waits for its tab to leave loading.
    const FileTab* open_row(const std::string& name) {
        int row = -1;
        const auto& entries = read().sftp->entries;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) row = static_cast<int>(i);
        EXPECT_GE(row, 0) << name;
        if (row < 0) return nullptr;
        w->click("sftp-" + std::to_string(row), 2);
        const FileTab* tab = nullptr;
        EXPECT_TRUE(wait([&] {
            const FileViewerState* v = find_file_viewer(read());
            if (!v) return false;
            for (const auto& t : v->tabs)
                if (t.name == name && t.content.kind != FileTabContent::Kind::Loading) tab = &t;
            return tab != nullptr;
        })) << name;
        settle();
        return tab;
    }
    // Types a character into the active tab's editor and takes it back: the tab is changed, its text is not.
    void touch_editor() {
        w->click("sftp-file-body");
        w->type_text("x");
        ASSERT_TRUE(w->press("backspace"));
        redraw();
    }
    void save_and_wait(std::uint64_t id) {
        ASSERT_TRUE(w->find("sftp-file-save"));
        w->click("sftp-file-save");
        ASSERT_TRUE(wait([&] {
            const FileViewerState* v = find_file_viewer(read());
            if (!v) return true;
            for (const auto& t : v->tabs)
                if (t.id == id) return !t.content.saving;
            return true;
        }));
    }

};

TEST_F(FileViewerSaveTest, AnUnchangedTextIsWrittenBackByteForByte) {
    SftpUserServer server;
    Sshd sshd(Sshd::Options{{server.subsystem()}});
    KELMO_REQUIRE_SSHD(sshd);
    // A file with any CR LF comes back with CR LF after every line; the others byte for byte.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> saved;
    } files[] = {
        {"Makefile", "all: build\n\nbuild:\n\tcc -o app main.c\n\t@echo \"done\"\t# tab inside\n", {}},
        {"crlf.txt", "one\r\ntwo\r\n\r\nthree", {}},
        {"mixed.txt", "lf\ncrlf\r\n\nempty before\r\n\r\nlast lf\n", "lf\r\ncrlf\r\n\r\nempty before\r\n\r\nlast lf\r\n"},
        {"twice.txt", "converted twice\r\r\nthen lf\nthen crlf\r\n", "converted twice\r\n\r\nthen lf\r\nthen crlf\r\n"},
        {"odd.log", "\x1b[31mred\x1b[0m\fpage\vvt\x01\x7f caf\xc3\xa9 \xe2\x86\x92 cr\ralone no final line end", {}},
        {"values.yaml", "a: 1\n# \tcomment with a tab\nb: \"x\ty\"\n", {}},
    };
    for (const auto& f : files) remote_file(f.name, f.bytes);
    browse(sshd);
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const FileTab* tab = open_row(f.name);
        ASSERT_TRUE(tab);
        ASSERT_EQ(tab->content.kind, FileTabContent::Kind::Editor);
        const std::uint64_t id = tab->id;
        touch_editor();
        ASSERT_TRUE(find_file_viewer(read())->tabs[find_file_viewer(read())->active].dirty());
        save_and_wait(id);
        EXPECT_TRUE(toasts.empty()) << toasts.front();
        EXPECT_EQ(read_file(remote.path() + "/" + f.name), f.saved.value_or(f.bytes));
    }
    // A YAML file without tabs is coloured, so its editor expands tabs; one with a tab keeps it.
    EXPECT_TRUE(viewer_yaml_mode("deploy.YML", "a: 1\n"));
    EXPECT_FALSE(viewer_yaml_mode("values.yaml", "a:\t1\n"));
    EXPECT_FALSE(viewer_yaml_mode("Makefile", "all:\n"));
}

TEST_F(FileViewerSaveTest, SavingWritesTheFileItself) {
    SftpUserServer server;
    Sshd sshd(Sshd::Options{{server.subsystem()}});
    KELMO_REQUIRE_SSHD(sshd);
    const fs::path target = remote_file("target.conf", "port = 1\n");
    const fs::path link = fs::path(remote.path()) / "link.conf";
    fs::create_symlink("target.conf", link);
    give_to_server(link);
    const fs::path joined = remote_file("joined.txt", "first\n");
    const fs::path other = fs::path(remote.path()) / "other-name.txt";
    fs::create_hard_link(joined, other);
    const fs::path ro = remote_file("readonly.txt", "keep me\n");
    ::chmod(ro.c_str(), 0444);
    browse(sshd);

    const auto edit_and_save = [&](const std::string& name, const std::string& added) {
        const FileTab* tab = open_row(name);
        ASSERT_TRUE(tab);
        const std::uint64_t id = tab->id;
        w->click("sftp-file-body");
        ASSERT_TRUE(w->press("ctrl-end"));
        w->type_text(added);
        redraw();
        save_and_wait(id);
    };
    edit_and_save("link.conf", "x");
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(fs::read_symlink(link), fs::path("target.conf"));
    EXPECT_EQ(read_file(target.string()), "port = 1\nx");
    edit_and_save("joined.txt", "y");
    EXPECT_EQ(read_file(other.string()), "first\ny") << "both names of the file see the save";
    EXPECT_EQ(fs::hard_link_count(joined), 2u);
    ASSERT_TRUE(toasts.empty()) << toasts.front();

    edit_and_save("readonly.txt", "z");
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0], "Saving readonly.txt failed: Cannot write " + ro.string() + ": Permission denied")
        << "the cause is said once";
    EXPECT_EQ(read_file(ro.string()), "keep me\n");
    EXPECT_TRUE(find_file_viewer(read())->tabs[find_file_viewer(read())->active].dirty()) << "the edit stays unsaved";
    // No file was made beside the others.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(remote.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"joined.txt", "link.conf", "other-name.txt", "readonly.txt", "target.conf"}));
}

TEST_F(FileViewerSaveTest, ClosingTheTabDoesNotCutItsSaveShort) {
    SftpUserServer server;
    Sshd sshd(Sshd::Options{{server.subsystem()}});
    KELMO_REQUIRE_SSHD(sshd);
    remote_file("big.txt", "start\n");
    browse(sshd);
    const FileTab* tab = open_row("big.txt");
    ASSERT_TRUE(tab);
    const std::uint64_t id = tab->id;
    // 20 MB of text, one line feed every 64 bytes.
    std::string big;
    big.reserve(20'000'000);
    for (std::size_t i = 0; big.size() < 20'000'000; ++i) big += std::string(63, static_cast<char>('a' + i % 26)) + "\n";
    t->clipboard().write_text(big);
    w->click("sftp-file-body");
    ASSERT_TRUE(w->press("ctrl-home ctrl-v"));
    redraw();
    w->click("sftp-file-save");
    ASSERT_TRUE(find_file_viewer(read())->tabs.front().content.saving);
    // The tab is still changed while it saves: closing asks, and Discard closes it at once.
    w->click("sftp-tab-x-" + std::to_string(id));
    ASSERT_TRUE(read().sheet);
    w->click("ssh-modal-primary");
    settle();
    EXPECT_FALSE(find_file_viewer(read())) << "the tab is closed and the pane has slid shut";
    const std::string want = big + "start\n";
    ASSERT_TRUE(wait([&] { return fs::file_size(remote.path() + "/big.txt") == want.size(); }, 120s));
    ASSERT_TRUE(wait([&] { return read_file(remote.path() + "/big.txt") == want; }));
    EXPECT_TRUE(wait([&] {
        for (const auto& e : read().sftp->entries)
            if (e.name == "big.txt") return e.size == want.size();
        return false;
    })) << "the listing is refreshed after the save";
    EXPECT_TRUE(toasts.empty()) << toasts.front();
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

using namespace gui;

class FileViewerLooksTest : public SshWorkspaceTest {};

// The editor paints near-white code in both modes: in the light mode the pane under the tab strip is dark
// too, so the code and the current line's number stand out.
TEST_F(FileViewerLooksTest, LightModeCodeSitsOnAConsoleSurface) {
    open({1440, 900});
    ui::set_theme_mode(t->app(), false);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        s.reload_from_vault();
        s.show_view(SshView::Sftp, cx);
        s.sftp.emplace(3, "api-1");
        demo_sftp_listing(*s.sftp, 3, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        for (const auto& e : std::vector<ssh::SftpEntry>(s.sftp->entries))
            if (e.name == "deploy.sh") open_file_tab(s, e, cx);
        return 0;
    });
    settle();
    settle();
    ASSERT_FALSE(theme().dark);
    const auto body = w->bounds("sftp-file-body");
    ASSERT_TRUE(body);
    const QImage shot = w->capture();
    const auto lightness = [&](float x, float y) {
        const float scale = static_cast<float>(shot.width()) / 1440.0f;
        return QColor(shot.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale))).lightnessF();
    };
    // An empty spot of the body, below the text.
    EXPECT_LT(lightness(body->origin.x + body->size.width - 20, body->origin.y + body->size.height - 20), 0.2);
    // The listing beside the pane stays light.
    const auto listing = w->bounds("sftp-body");
    ASSERT_TRUE(listing);
    EXPECT_GT(lightness(listing->origin.x + 10, listing->origin.y + listing->size.height - 10), 0.8);
}

// The demo's files open with their built-in texts; the tab keeps the size the listing shows for the file, so the
// list and the viewer never name two sizes for one file.
TEST_F(FileViewerLooksTest, DemoFilesOpenWithTheirTexts) {
    open({1440, 900});
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        s.reload_from_vault();
        s.show_view(SshView::Sftp, cx);
        s.sftp.emplace(3, "api-1");
        demo_sftp_listing(*s.sftp, 3, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        for (const auto& e : std::vector<ssh::SftpEntry>(s.sftp->entries))
            if (!e.is_dir && e.name != "release-2026.12.03.tar.gz") open_file_tab(s, e, cx);
        return 0;
    });
    settle();
    const struct {
        const char* name;
        const char* holds;
    } files[] = {
        {"docker-compose.yml", "image: postgres:17"},
        {"docker-compose.yml", "image: redis:7-alpine"},
        {"docker-compose.yml", "\"127.0.0.1:8080:8080\""},
        {"deploy.sh", "set -euo pipefail"},
        {"nginx.conf", "server 127.0.0.1:8080;"},
        {".env", "REDIS_URL=redis://redis:6379"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const FileTab* tab = nullptr;
        for (const auto& t : find_file_viewer(read())->tabs)
            if (t.name == f.name) tab = &t;
        ASSERT_TRUE(tab);
        ASSERT_EQ(tab->content.kind, FileTabContent::Kind::Editor);
        const std::string text = tab->content.editor->read().text();
        EXPECT_NE(text.find(f.holds), std::string::npos) << text;
        // Read whole, the demo's text names its own size, not the listing's.
        EXPECT_EQ(tab->size, demo_file_text(f.name).size());
    }
}

// A lone CR ends a line as LF and CR LF do: each of the file's seven lines is a line of the editor (none holds a
// CR that would draw it over the next), and a save gives each line its own end back.
TEST_F(FileViewerSaveTest, ALoneCrEndsALineOfItsOwn) {
    SftpUserServer server;
    Sshd sshd(Sshd::Options{{server.subsystem()}});
    KELMO_REQUIRE_SSHD(sshd);
    const std::string bytes = "one\rtwo\nthree\nfour\rfive\nsix\r\rseven";
    remote_file("old-mac.txt", bytes);
    browse(sshd);
    const FileTab* tab = open_row("old-mac.txt");
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->content.kind, FileTabContent::Kind::Editor);
    const std::uint64_t id = tab->id;
    EXPECT_EQ(tab->content.editor->read().text(), "one\ntwo\nthree\nfour\nfive\nsix\n\nseven");
    EXPECT_EQ(tab->content.editor->read().last_line(), 7u) << "eight numbered lines, the empty one between CRs too";
    // The fourth line edited: it keeps its lone CR, and every other line its own end.
    w->click("sftp-file-body");
    ASSERT_TRUE(w->press("ctrl-home"));
    ASSERT_TRUE(w->press("down down down end"));
    w->type_text("!");
    redraw();
    save_and_wait(id);
    ASSERT_TRUE(toasts.empty()) << toasts.front();
    EXPECT_EQ(read_file(remote.path() + "/old-mac.txt"), "one\rtwo\nthree\nfour!\rfive\nsix\r\rseven");
}

// One CR LF in a file of LF lines: an edit saves every line with CR LF, on the server's disk.
TEST_F(FileViewerSaveTest, OneCrLfGivesEveryLineCrLf) {
    SftpUserServer server;
    Sshd sshd(Sshd::Options{{server.subsystem()}});
    KELMO_REQUIRE_SSHD(sshd);
    remote_file("notes.txt", "one\r\ntwo\nthree\n");
    browse(sshd);
    const FileTab* tab = open_row("notes.txt");
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->content.kind, FileTabContent::Kind::Editor);
    const std::uint64_t id = tab->id;
    EXPECT_EQ(tab->content.editor->read().text(), "one\ntwo\nthree\n");
    w->click("sftp-file-body");
    ASSERT_TRUE(w->press("ctrl-home"));
    ASSERT_TRUE(w->press("down down end"));
    w->type_text("3");
    redraw();
    save_and_wait(id);
    ASSERT_TRUE(toasts.empty()) << toasts.front();
    EXPECT_EQ(read_file(remote.path() + "/notes.txt"), "one\r\ntwo\r\nthree3\r\n");
}

}  // namespace
}  // namespace kelmo::app::test
