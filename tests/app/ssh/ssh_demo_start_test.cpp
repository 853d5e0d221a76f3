// The SSH demo's start: every workspace seeds a folder of its own, and the start-up switches put the whole
// window into the state they name, on the real demo vault (a real sshd for the live host).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "app/ssh/demo/demo_files.h"
#include "app/records/demo_folder.h"
#include "app/ssh/demo/demo_steps.h"
#include "app/ssh/demo/demo_transcripts.h"
#include "app/kit/host_icon_name.h"
#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/modal/dropdown_kind.h"
#include "app/ssh/modal/sheet_kind.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/sftp/sftp_transfers.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/viewer/file_viewer.h"
#include "app/kit/widgets/format_size.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/palette_item.h"
#include "app/workspace/workspace_fixture.h"
#include "core/ascii.h"
#include "core/log.h"
#include "ssh/records.h"
#include "ssh/sshd_fixture.h"
#include "ui/render_fn.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"
#include "vault/vault.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every record the process logs while armed, whatever its level and target.
struct LogRecords {
    // Guards lines. Records may come from any thread, so appending and reading both take it.
    std::mutex lock;
    // Atomic because enabled() reads it without taking the lock.
    std::atomic<bool> armed = false;
    // Stays false when the process already had a logger; a test that relies on the records has to
    // check it first.
    bool installed = false;
    std::vector<std::string> lines;
};

// Passes the process's log records into a shared LogRecords while that is armed. Being disarmed
// makes it cheap for the other tests, which run with the same logger installed.
class RecordingLogger final : public core::Logger {
public:
    explicit RecordingLogger(std::shared_ptr<LogRecords> records) : records_(std::move(records)) {}
    // Level and target are ignored on purpose: a check that something is never logged has to see
    // the most detailed records too.
    bool enabled(core::LogLevel, std::string_view) const override { return records_->armed; }
    void log(core::LogLevel, std::string_view target, std::string_view message) override {
        std::lock_guard guard(records_->lock);
        // Checked again under the lock. A thread may have passed enabled() just before the records
        // were disarmed, and its line must not arrive after the test has read them.
        if (records_->armed) records_->lines.push_back(std::string(target) + ": " + std::string(message));
    }
    void flush() override {}

private:
    // Shared with the static in log_records(), so the records live as long as either the logger or
    // that static does.
    std::shared_ptr<LogRecords> records_;
};

// The process's one logger, installed by the first test that asks for it.
LogRecords& log_records() {
    // A function-local static is initialised once even with several threads, so the logger is set
    // a single time and later calls return the same records.
    static const std::shared_ptr<LogRecords> records = [] {
        auto r = std::make_shared<LogRecords>();
        r->installed = core::set_logger(std::make_unique<RecordingLogger>(r), core::LogLevel::Trace);
        return r;
    }();
    return *records;
}

// Waits on the real clock for work outside the app (the blocking pool).
bool eventually(const std::function<bool()>& f) {
    // The limit of 60 seconds turns work that never finishes into a false result, which the caller
    // then reports, instead of a hanging test.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!f()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Starts the demo under chosen environment switches and gives the checks access to the window's
// state. Switches have to be set before start(), because the window reads them while it comes up.
class SshDemoStartTest : public WorkspaceTest {
public:
    // The cases' checks reach the window through the fixture.
    using WorkspaceTest::read;
    using WorkspaceTest::t;

protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // Takes these switches out of play, so that one exported in the shell that runs the tests
        // does not steer a case.
        for (const char* name : {"KELMO_SSH_SERVER", "KELMO_SSH_CONNECT", "KELMO_SSH_TRUST", "KELMO_SSH_MODAL",
                                 "KELMO_SSH_DROPDOWN", "KELMO_SSH_MENU", "KELMO_SFTP_OPEN", "KELMO_SFTP_CLOSE_AT",
                                 "KELMO_SFTP_EDIT", "KELMO_SFTP_PATH"})
            env.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        env.push_back(std::make_unique<ScopedEnv>("KELMO_SSH_DEMO", "1"));
    }
    void TearDown() override {
        // The window's handle and the app go before the switches are restored, so that the app
        // does not see the environment change while it still runs.
        ws = {};
        t.reset();
        while (!env.empty()) env.pop_back();  // the newest first, so each restores what was there before it
        WorkspaceTest::TearDown();
    }
    // The change lasts until its guard is popped from env. The value is handed over as a plain C
    // string.
    void set(const char* name, const char* value) { env.push_back(std::make_unique<ScopedEnv>(name, value)); }

    // A new window on a fresh demo, driven until the SSH side says it is ready.
    gui::TestWindow start() {
        // Drops the previous window and app first. This is what lets one test start the demo
        // several times, and what ends a demo whose seed is still running.
        ws = {};
        t.reset();
        gui::TestWindow w = open();
        const auto ssh = read().ssh_workspace;
        // The seed works in real time while the app's clock stands still unless advanced, so each
        // round does both: it moves the clock by 50 ms and draws. The drawing matters, since the
        // root view applies the demo state.
        EXPECT_TRUE(t->run_until(
            [&] {
                t->advance(50ms);
                w.draw();
                return ssh.read().ready;
            },
            60s));
        w.draw();
        return w;
    }

public:
    const SshWorkspace& ssh() { return read().ssh_workspace.read(); }
    // Gives the titles of the notices now shown. Most tests expect none, as a failed seed reports
    // itself this way.
    std::vector<std::string> toasts() {
        std::vector<std::string> out;
        for (const auto& toast : read().toasts.toasts()) out.push_back(toast.title);
        return out;
    }
    // Turns a host's id into its label. An unknown id, or an item that is not a host, gives an
    // empty string.
    std::string label_of(const vault::Uuid& id) {
        for (const auto& [item_id, item] : ssh().items)
            if (item_id == id)
                if (const auto* h = std::get_if<vault::Host>(&item.item)) return h->label;
        return {};
    }

    // The host list's generation after the plain start's change from the terminal page to the hosts page.
    std::uint64_t plain_list_generation = 0;

protected:
    // The guards in the order they were set. Where one name was set twice, as with a cleared
    // switch that a case turns on, undoing them from the back brings the right value back.
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

// The folder is the workspace's own: a workspace ended while its seed still runs on the blocking pool writes only
// to its folder, which goes once that work is done; the next demo seeds a fresh one without a failure.
TEST_F(SshDemoStartTest, EachDemoSeedsAFolderOfItsOwn) {
    // Uses open() and not start(), because the point is to have a demo whose seed has not
    // finished.
    [[maybe_unused]] const gui::TestWindow first = open();  // the window's creation starts the seed
    const fs::path old_folder = ssh().data_directory;
    ASSERT_FALSE(old_folder.empty());
    EXPECT_TRUE(fs::is_directory(old_folder));
    EXPECT_EQ(read().agents.backend->data_directory, old_folder) << "the agents share the demo folder";
    EXPECT_FALSE(ssh().ready) << "the seed is still running";

    // start() ends the first workspace before it opens the second, so the old seed is cut off from
    // its window while it works.
    [[maybe_unused]] const gui::TestWindow second = start();
    const fs::path folder = ssh().data_directory;
    EXPECT_NE(folder, old_folder);
    EXPECT_EQ(folder.parent_path(), old_folder.parent_path());
    EXPECT_TRUE(folder.filename().string().starts_with("kelmo-ssh-demo-")) << folder;
    // The text after << is evaluated only when the check fails, that is when there is a first
    // notice to show; front() is not called on an empty list.
    EXPECT_TRUE(toasts().empty()) << toasts().front();
    ASSERT_TRUE(ssh().demo_seed);
    EXPECT_TRUE(fs::exists(folder / "vault.json"));
    // The folder goes when work on the blocking pool is done, and advancing the app's clock does
    // not move that along. Hence the wait in real time.
    EXPECT_TRUE(eventually([&] { return !fs::exists(old_folder); })) << "the ended demo's folder is removed";
    EXPECT_TRUE(fs::exists(folder / "vault.json")) << "and nothing of it reached the new folder";

    // The second demo is ended as well, this time after its seed finished, and its folder has to
    // go too.
    ws = {};
    t.reset();
    EXPECT_TRUE(eventually([&] { return !fs::exists(folder); }));
}

// Each switch through a whole window on the real demo vault: the page and its selection, the recent connections,
// the sheets and the dropdown, the SFTP sample with its files, edit, path input and transfers.
TEST_F(SshDemoStartTest, SwitchesSetTheStartingState) {
    using Check = std::function<void(SshDemoStartTest&, gui::TestWindow&)>;
    // Each entry starts a window of its own with its switches and then runs its check. The entries
    // are not independent: the first records a number that the db-primary editor entry compares
    // with.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> env;
        Check check;
    } cases[] = {
        {"no switches (trust without a live host, a sheet without its subject, the vault dropdown)",
         {{"KELMO_SSH_TRUST", "1"}, {"KELMO_SSH_MODAL", "invite_created"}, {"KELMO_SSH_DROPDOWN", "vaults"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             const SshWorkspace& s = f.ssh();
             ASSERT_TRUE(s.demo_seed);
             EXPECT_EQ(s.view, SshView::Hosts);
             EXPECT_EQ(s.selected_host, s.demo_seed->hosts.front()) << "api-1 is selected";
             // Kept on the fixture for the editor entry further down, so this entry has to run
             // before that one.
             f.plain_list_generation = s.list_generation;
             std::vector<std::string> recent;
             for (const auto& [id, at] : s.prefs.last_connected) recent.push_back(f.label_of(id));
             // The connections are kept by id, so the order of the labels says nothing; sorting
             // makes the comparison stable.
             std::sort(recent.begin(), recent.end());
             EXPECT_EQ(recent, (std::vector<std::string>{"api-1", "bastion", "db-primary"}));
             const auto& last = s.prefs.last_connected;
             EXPECT_GT(last.at(s.demo_seed->hosts.front()), last.at(s.demo_seed->bastion)) << "minutes before hours";
             EXPECT_GT(last.at(s.demo_seed->bastion), last.at(s.demo_seed->db_primary)) << "hours before a day";
             std::vector<std::string> tabs;
             for (const TerminalTab& tab : s.terminal_tabs) tabs.push_back(tab.label);
             EXPECT_EQ(tabs, (std::vector<std::string>{"api-1", "db-primary", "bastion"})) << "no live host";
             ASSERT_TRUE(s.active_tab);
             EXPECT_EQ(*s.active_tab, s.terminal_tabs.front().id);
             // The api-1 session as it was recorded.
             const auto& vt = s.terminal_tabs.front().terminal.read().model().vt();
             std::string screen;
             // Joins the visible rows into one text, so that a transcript line can be searched for
             // without knowing its row.
             for (std::uint16_t r = 0; r < vt.rows(); ++r) screen += vt.row_text(r) + "\n";
             // Its login is the connection the host list dates, on the day the host row shows.
             const UtcTime connected = last.at(s.demo_seed->hosts.front());
             // The transcript is built from the very time the host list shows, cut to whole
             // seconds. The checks below then hold on whatever day the test runs.
             const std::string a = demo_transcript_a(std::chrono::floor<std::chrono::seconds>(connected));
             const std::size_t at = a.find("Last login: ");
             ASSERT_NE(at, std::string::npos);
             // Cuts out the login line alone, from "Last login: " up to the end of that line.
             const std::string login_line = a.substr(at, a.find('\n', at) - at);
             EXPECT_NE(screen.find(login_line), std::string::npos) << screen;
             const std::size_t health = a.find("GET /healthz");
             ASSERT_NE(health, std::string::npos);
             // Goes back to the newline before the match and one further, which is the start of
             // its line. Without such a newline rfind gives npos, and npos + 1 is 0, the start of
             // the text.
             const std::size_t health_start = a.rfind('\n', health) + 1;
             EXPECT_NE(screen.find(a.substr(health_start, a.find('\n', health) - health_start)), std::string::npos)
                 << screen;
             const std::string row_date = format_host_date(connected);  // "Dec 31, 2026"
             // The day lies between the month and the comma. In "Dec 31, 2026" the comma is at 6,
             // so two characters from position 4 give "31".
             const std::string day = row_date.substr(4, row_date.find(',') - 4);
             // The login line pads a single-digit day with a second space: "Jan 5, 2026" is looked
             // for as "Jan  5 " and "Dec 31, 2026" as "Dec 31 ".
             EXPECT_NE(login_line.find(row_date.substr(0, 3) + (day.size() == 1 ? "  " : " ") + day + " "), std::string::npos)
                 << login_line << " / " << row_date;
             // The year is the last four characters of the row's date. It is searched for
             // separately because the time of day stands between day and year in the login line.
             EXPECT_NE(login_line.find(row_date.substr(row_date.size() - 4)), std::string::npos) << login_line;
             EXPECT_TRUE(w.has_text(row_date)) << "the host row shows that day";
             // Goes through update() because tunnel_runs is given the workspace in a form that may
             // be changed, which a read does not offer.
             f.read().ssh_workspace.update([&](SshWorkspace& m, gui::Context<SshWorkspace>&) {
                 const auto run = tunnel_runs(m).runs.find(s.demo_seed->postgres_forward);
                 ASSERT_NE(run, tunnel_runs(m).runs.end()) << "the Postgres tunnel runs";
                 EXPECT_EQ(run->second.connections, 3u);
             });
             // The invite_created sheet shows an invitation, and a fresh demo has none. The switch
             // is passed over and does not open an empty sheet.
             EXPECT_FALSE(s.sheet) << "no invitation, no sheet";
             ASSERT_TRUE(s.dropdown);
             EXPECT_EQ(s.dropdown->kind, SshDropdownKind::VaultPicker);
             EXPECT_TRUE(w.has_text("api-1"));
         }},
        {"sftp with two files opened, edited and the path input",
         {{"KELMO_SSH_VIEW", "sftp"},
          {"KELMO_SFTP_OPEN", "deploy.sh,nginx.conf"},
          {"KELMO_SFTP_EDIT", "1"},
          {"KELMO_SFTP_PATH", "/etc/nginx"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             const SshWorkspace& s = f.ssh();
             EXPECT_EQ(s.view, SshView::Sftp);
             ASSERT_TRUE(s.sftp);
             // Opening a file selects it alone, so after two files the second one is left
             // selected.
             EXPECT_EQ(s.sftp->selected, (std::unordered_set<std::string>{"nginx.conf"})) << "only the last opened file";
             EXPECT_TRUE(s.sftp->editing_path);
             EXPECT_EQ(s.field_text(SshField::SftpPath), "/etc/nginx");
             const FileViewerState* files = find_file_viewer(s);
             ASSERT_TRUE(files);
             ASSERT_EQ(files->tabs.size(), 2u);
             EXPECT_EQ(files->tabs.front().name, "deploy.sh");
             const FileTab& last = files->tabs.back();
             EXPECT_EQ(last.name, "nginx.conf");
             ASSERT_TRUE(last.content.editor);
             const std::string text = last.content.editor->read().text();
             std::size_t line_start = 0;
             // Two steps past a newline lead to the third line. For "a\nb\nc" the start goes from
             // 0 to 2 to 4.
             for (int i = 0; i < 2; ++i) line_start = text.find('\n', line_start) + 1;
             EXPECT_NE(text.substr(line_start, text.find('\n', line_start) - line_start).find("-rc1"),
                       std::string::npos)
                 << "typed on the third line:\n"
                 << text;
             // The edit was typed into the editor and not saved, so the tab has to count as
             // changed.
             EXPECT_TRUE(last.dirty());
             // The viewer opens each file with its built-in text, read whole: the size is the text's.
             for (const FileTab& tab : files->tabs) EXPECT_EQ(tab.size, demo_file_text(tab.name).size()) << tab.name;
             // The element's texts are read without a separator, so the path and the size follow
             // each other directly.
             EXPECT_EQ(w.text("sftp-file-meta").value_or(""),
                       "/home/deploy/nginx.conf" + format_size(demo_file_text("nginx.conf").size()));
             std::vector<std::string> transfers;
             ASSERT_TRUE(s.sftp_transfers);
             for (const SftpTransfer& r : s.sftp_transfers->records()) transfers.push_back(r.name);
             // The sample transfers come with the SFTP view and are there without any action in
             // the test.
             EXPECT_EQ(transfers, (std::vector<std::string>{"release-2026.12.03.tar.gz", "3 items"}));
             EXPECT_TRUE(w.has_text("nginx.conf"));
         }},
        {"sftp with a name after a comma and a space, closed 200 ms after",
         {{"KELMO_SSH_VIEW", "sftp"}, {"KELMO_SFTP_OPEN", "deploy.sh, nginx.conf"}, {"KELMO_SFTP_CLOSE_AT", "+200"}},
         [](SshDemoStartTest& f, gui::TestWindow&) {
             const SshWorkspace& s = f.ssh();
             ASSERT_TRUE(s.sftp);
             // The list is split at the comma and nothing is trimmed. The second name keeps its
             // leading space and matches no file.
             EXPECT_EQ(s.sftp->selected, (std::unordered_set<std::string>{"deploy.sh"})) << "\" nginx.conf\" names nothing";
             const FileViewerState* files = find_file_viewer(s);
             // The close time has passed by now: the loop at the end moves the clock on by 400 ms
             // before it calls the check, and the switch asks for 200. No viewer at all and a
             // viewer without tabs both count as closed.
             EXPECT_TRUE(!files || files->tabs.empty()) << "the opened file was closed again";
             EXPECT_FALSE(s.sftp->editing_path);
         }},
        {"sftp with a folder among the names, its browser failing before the close time",
         {{"KELMO_SSH_VIEW", "sftp"}, {"KELMO_SFTP_OPEN", "app,deploy.sh,nginx.conf"}, {"KELMO_SFTP_CLOSE_AT", "3000"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             // The close time of 3000 ms is far enough off that both tabs are still open when the
             // check begins.
             const FileViewerState* files = find_file_viewer(f.ssh());
             ASSERT_TRUE(files);
             std::vector<std::string> names;
             for (const FileTab& tab : files->tabs) names.push_back(tab.name);
             EXPECT_EQ(names, (std::vector<std::string>{"deploy.sh", "nginx.conf"})) << "the folder \"app\" opens no tab";
             // Sets the failure directly on the browser, so that the pending close step meets a
             // failed one.
             f.read().ssh_workspace.update([](SshWorkspace& m, gui::Context<SshWorkspace>&) {
                 m.sftp->error = "connection lost";
             });
             // Moves past the 3000 ms in one go; the short steps after it play the closing of the
             // pane.
             f.t->advance(3s);
             w.draw();
             for (int i = 0; i < 10; ++i) {  // the pane slides shut, then its last tab goes
                 f.t->advance(50ms);
                 w.draw();
             }
             files = find_file_viewer(f.ssh());
             EXPECT_TRUE(!files || files->tabs.empty()) << "the close step closes the tabs of a failed browser too";
             ASSERT_TRUE(f.ssh().sftp);
             EXPECT_EQ(f.ssh().sftp->error, "connection lost") << "and changes nothing else";
         }},
        {"trust with the live host unreachable: no key question until one is queued",
         {{"KELMO_SSH_CONNECT", "127.0.0.1:1"}, {"KELMO_SSH_TRUST", "1"}, {"USER", "demo"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             using Cx = gui::Context<SshWorkspace>;
             // Calls the step by hand on an empty queue: it reports false and leaves the pending
             // mark alone. Port 1 on loopback is used because no server is expected there, so no
             // real key question comes up.
             f.read().ssh_workspace.update([](SshWorkspace& m, Cx& c) {
                 ASSERT_TRUE(m.prompt_queue.empty());
                 EXPECT_FALSE(demo_trust_step(m, c)) << "nothing waits";
                 EXPECT_FALSE(m.demo_trust_pending) << "and nothing is set";
             });
             // The task repeats the step every 100 ms; the empty queue does not end it, so a question that
             // comes later is still trusted.
             for (int i = 0; i < 10; ++i) {
                 f.t->advance(100ms);
                 w.draw();
             }
             EXPECT_TRUE(f.ssh().prompt_queue.empty());
             // Queues a first-connection question the way the view switch does. The repeating task
             // has to pick it up within its next 100 ms, with no click.
             f.read().ssh_workspace.update([](SshWorkspace& m, Cx& c) { m.queue_demo_host_key(false, c); });
             f.t->advance(100ms);
             w.draw();
             EXPECT_TRUE(f.ssh().prompt_queue.empty()) << "the next pass trusted it";
             EXPECT_FALSE(f.ssh().demo_trust_pending);
             // A waiting question: the step marks it and leaves the queue to the pass.
             f.read().ssh_workspace.update([](SshWorkspace& m, Cx& c) {
                 // Here the step runs inside the update, before any drawing, which makes its
                 // halfway state visible: pending is set and the question is still in the queue.
                 m.queue_demo_host_key(false, c);
                 EXPECT_TRUE(demo_trust_step(m, c));
                 EXPECT_TRUE(m.demo_trust_pending);
                 EXPECT_EQ(m.prompt_queue.size(), 1u);
             });
             // This draw carries out the marked answer and empties the queue.
             w.draw();
             EXPECT_TRUE(f.ssh().prompt_queue.empty());
         }},
        {"a changed host key",
         {{"KELMO_SSH_VIEW", "hostkey_changed"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             const SshWorkspace& s = f.ssh();
             EXPECT_EQ(s.view, SshView::Terminal);
             ASSERT_EQ(s.prompt_queue.size(), 1u);
             // A previous fingerprint is what makes this a changed key; the first-connection case
             // below has none. The dialog shows the new fingerprint.
             EXPECT_EQ(s.prompt_queue.front().question.previous, "SHA256:Hc4tR1wQx8pL6kN2vJ9cB3fD7sA0eZyU5iGoT1qWmXa");
             EXPECT_TRUE(w.has_text("SHA256:Qe7vB1nM4kL8pO2iU6yT0rE3wQ5aS9dF2gH7jK1lZxC"));
             // Taken before the click, so that the count afterwards shows whether the answer
             // opened or closed a tab.
             const std::size_t tabs = s.terminal_tabs.size();
             w.click("hk-reject");
             f.t->run_until_parked();
             EXPECT_TRUE(f.ssh().prompt_queue.empty());
             EXPECT_EQ(f.ssh().terminal_tabs.size(), tabs) << "answering it changes no connection";
         }},
        {"a first connection, to a host the known hosts do not list",
         {{"KELMO_SSH_VIEW", "hostkey"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             const SshWorkspace& s = f.ssh();
             ASSERT_EQ(s.prompt_queue.size(), 1u);
             const auto& q = s.prompt_queue.front();
             EXPECT_FALSE(q.question.previous);
             EXPECT_TRUE(w.has_text("Trust worker-1?"));
             EXPECT_TRUE(w.has_text("First connection. Compare the fingerprint with the server's.")) << w.dump();
             // The host is one of the demo's, and no known host names it.
             bool host = false, known = false;
             // Looks for both facts in one pass over the items: the host exists under the address
             // being asked about, and no known host carries that address.
             for (const auto& [id, item] : s.items) {
                 if (const auto* h = std::get_if<vault::Host>(&item.item))
                     host = host || (h->label == "worker-1" && h->address == q.question.host);
                 if (const auto* k = std::get_if<vault::KnownHost>(&item.item)) known = known || k->host == q.question.host;
             }
             EXPECT_TRUE(host);
             EXPECT_FALSE(known);
             // The question belongs to a tab that is not in the list, so trusting or rejecting it
             // touches no sample session.
             for (const TerminalTab& tab : s.terminal_tabs) EXPECT_NE(q.owner_tab, tab.id) << "no sample tab asks it";
             // Trusted, it joins the known hosts.
             w.click("hk-trust");
             // Storing the key goes through the vault and takes time, so the items are looked at
             // again after each draw. The fingerprint has to be the one shown in the question.
             ASSERT_TRUE(f.t->run_until(
                 [&] {
                     w.draw();
                     for (const auto& [id, item] : f.ssh().items)
                         if (const auto* k = std::get_if<vault::KnownHost>(&item.item); k && k->host == "10.0.2.21")
                             return k->fingerprint == "SHA256:Qe7vB1nM4kL8pO2iU6yT0rE3wQ5aS9dF2gH7jK1lZxC";
                     return false;
                 },
                 30s));
         }},
        {"the palette over a waiting host-key question takes the keys and answers nothing",
         {{"KELMO_SSH_VIEW", "hostkey"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             ASSERT_EQ(f.ssh().prompt_queue.size(), 1u);
             // start() binds no keys, so a case that sends shortcuts installs the keymap itself.
             // Without it Ctrl+K would not open the palette.
             install_key_bindings(f.t->app(), {});  // the program's keymap: Ctrl+K, Enter, Escape
             w.draw();
             // Checked before the palette opens, because the rest of the case is about the focus
             // leaving the question and coming back.
             ASSERT_TRUE(f.ssh().sheet_focus.contains_focused(w.window())) << "the question has the keys";
             ASSERT_TRUE(w.press("ctrl-k"));
             w.draw();
             ASSERT_TRUE(f.read().palette_open);
             // Letters that match no entry, so that Enter has nothing in the palette to run. If
             // Enter did something, it would have reached the question below.
             w.type_text("zzqq");
             w.draw();
             EXPECT_EQ(f.read().palette_query, "zzqq") << "typing reaches the palette's query";
             w.press("enter");  // no entry matches: nothing runs, and the key is not trusted unseen
             w.draw();
             EXPECT_EQ(f.ssh().prompt_queue.size(), 1u);
             w.press("escape");
             w.draw();
             EXPECT_FALSE(f.read().palette_open);
             ASSERT_EQ(f.ssh().prompt_queue.size(), 1u) << "Escape closed the palette, not the question under it";
             // Closed by its backdrop, the palette hands the keys back too.
             ASSERT_TRUE(w.press("ctrl-k"));
             w.draw();
             ASSERT_TRUE(f.read().palette_open);
             w.click_at({10, 10});  // the backdrop, clear of the box
             w.draw();
             w.draw();
             EXPECT_FALSE(f.read().palette_open);
             // The same key that closed the palette before now rejects the question. An empty
             // queue afterwards proves that the focus came back, which being visible alone would
             // not.
             w.press("escape");
             w.draw();
             EXPECT_TRUE(f.ssh().prompt_queue.empty()) << "the question, shown again, has the keys";
         }},
        {"the palette over an ordinary sheet hands the keys back to the sheet's input",
         {{"KELMO_SSH_VIEW", "snippets"}, {"KELMO_SSH_MODAL", "snippet"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             ASSERT_TRUE(f.ssh().sheet);
             install_key_bindings(f.t->app(), {});
             w.draw();
             w.type_text("ab");
             w.draw();
             ASSERT_EQ(f.ssh().field_text(SshField::SnippetName), "ab") << "the sheet's first input has the keys";
             // Closes the palette both ways in turn and types one letter after each. The sheet
             // stays open in between, so the field collects both letters.
             for (const bool by_backdrop : {false, true}) {
                 SCOPED_TRACE(by_backdrop ? "closed by its backdrop" : "closed by Escape");
                 ASSERT_TRUE(w.press("ctrl-k"));
                 w.draw();
                 ASSERT_TRUE(f.read().palette_open);
                 w.type_text("zz");
                 if (by_backdrop)
                     w.click_at({10, 10});
                 else
                     w.press("escape");
                 w.draw();
                 w.draw();
                 EXPECT_FALSE(f.read().palette_open);
                 ASSERT_TRUE(f.ssh().sheet) << "the sheet under the palette stays";
                 w.type_text("c");
                 w.draw();
             }
             // "ab" from the start and one "c" from each round make "abcc". The "zz" typed into
             // the palette must not show up here.
             EXPECT_EQ(f.ssh().field_text(SshField::SnippetName), "abcc");
         }},
        {"a sheet opened from a palette entry has the keys",
         {{"KELMO_SSH_VIEW", "snippets"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             // The palette closes and a sheet opens on the same Enter. The case makes sure the
             // focus ends up in the sheet and does not return to where it was before the palette.
             install_key_bindings(f.t->app(), {});
             w.draw();
             ASSERT_TRUE(w.press("ctrl-k"));
             w.draw();
             w.type_text("generate key");
             w.draw();
             ASSERT_TRUE(w.press("enter"));
             w.draw();
             w.draw();
             ASSERT_TRUE(f.ssh().sheet);
             ASSERT_EQ(f.ssh().sheet->kind, SshSheet::GenerateKey);
             f.t->advance(std::chrono::milliseconds(400));
             w.draw();
             // Checks the focus itself before typing, so a failure tells a missing focus apart
             // from text that got lost.
             EXPECT_TRUE(f.ssh().input(SshField::KeyName).read().focus_handle().is_focused(w.window()));
             w.type_text("k1");
             w.draw();
             EXPECT_EQ(f.ssh().field_text(SshField::KeyName), "k1") << "the sheet's first input took the keys";
         }},
        {"Tab goes through a sheet's inputs in order and stays inside the sheet",
         {{"KELMO_SSH_VIEW", "forwarding"}, {"KELMO_SSH_MODAL", "forward"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             ASSERT_TRUE(f.ssh().sheet);
             install_key_bindings(f.t->app(), {});
             w.draw();
             const auto focused = [&](SshField field) {
                 return f.ssh().input(field).read().focus_handle().is_focused(w.window());
             };
             // The five inputs in reading order with the first one repeated at the end, so the
             // walk also covers the wrap from the last back to the first.
             const SshField order[] = {SshField::TunnelName, SshField::TunnelBindAddress, SshField::TunnelLocalPort,
                                       SshField::TunnelTargetHost, SshField::TunnelTargetPort, SshField::TunnelName};
             for (std::size_t i = 0; i < std::size(order); ++i) {
                 EXPECT_TRUE(focused(order[i])) << "stop " << i;
                 // Six stops need five presses. No Tab follows the last stop, which leaves the
                 // focus on the name for the Shift+Tab below.
                 if (i + 1 < std::size(order)) {
                     ASSERT_TRUE(w.press("tab"));
                 }
                 w.draw();
             }
             ASSERT_TRUE(w.press("shift-tab"));
             w.draw();
             EXPECT_TRUE(focused(SshField::TunnelTargetPort)) << "Shift+Tab wraps back inside the sheet";
         }},
        {"Up and Down move the host picker's highlight under the program's keymap",
         {{"KELMO_SSH_VIEW", "terminal"}, {"KELMO_SSH_MODAL", "picker"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             ASSERT_TRUE(f.ssh().sheet);
             ASSERT_EQ(f.ssh().sheet->kind, SshSheet::ConnectionPicker);
             install_key_bindings(f.t->app(), {});
             w.draw();
             EXPECT_EQ(f.ssh().connect_selection, 0u);
             // From 0 the highlight goes to 1, 2, 3 and back to 2, which shows both directions and
             // no skipped rows.
             for (const char* key : {"down", "down", "down", "up"}) {
                 ASSERT_TRUE(w.press(key));
                 w.draw();
             }
             EXPECT_EQ(f.ssh().connect_selection, 2u);
             // Past the nine rows shown the list scrolls with the highlight, both ways.
             const std::size_t n = f.ssh().filtered_hosts().size();
             ASSERT_GT(n, 9u) << "the demo has more hosts than the list shows at once";
             // True when the highlighted row lies wholly inside the list's box, with half a pixel
             // allowed for rounding. If either element is not drawn the result is false.
             const auto in_view = [&w] {
                 const auto list = w.bounds("ssh-picker-list"), sel = w.bounds("ssh-picker-sel");
                 return list && sel && sel->origin.y >= list->origin.y - 0.5f &&
                        sel->origin.y + sel->size.height <= list->origin.y + list->size.height + 0.5f;
             };
             // Starts at 2, so n - 1 presses are more than needed: with 10 hosts, nine presses
             // would lead to 11, but the highlight has to stop at 9. It neither runs past the end
             // nor wraps to the top.
             for (std::size_t i = 0; i + 1 < n; ++i) {
                 ASSERT_TRUE(w.press("down"));
                 w.draw();
                 w.draw();
             }
             EXPECT_EQ(f.ssh().connect_selection, n - 1);
             // Lets time pass before the positions are measured, so that the check sees the list
             // where it comes to rest.
             f.t->advance(std::chrono::milliseconds(300));
             w.draw();
             EXPECT_TRUE(in_view()) << "the last host's row is shown";
             // Exactly n - 1 steps up lead from the last host to the first.
             for (std::size_t i = 0; i + 1 < n; ++i) {
                 ASSERT_TRUE(w.press("up"));
                 w.draw();
                 w.draw();
             }
             f.t->advance(std::chrono::milliseconds(300));
             w.draw();
             EXPECT_EQ(f.ssh().connect_selection, 0u);
             EXPECT_TRUE(in_view()) << "back at the first host";
         }},
        {"the editor on db-primary with the two-factor sheet",
         {{"KELMO_SSH_VIEW", "editor"}, {"KELMO_SSH_MODAL", "totp"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             const SshWorkspace& s = f.ssh();
             EXPECT_EQ(s.view, SshView::Hosts);
             ASSERT_TRUE(s.host_draft);
             EXPECT_EQ(s.host_draft->host_id, s.demo_seed->db_primary);
             // Compares with the number the first entry recorded. The editor's start may not
             // rebuild the host list more often than a plain start does.
             EXPECT_EQ(s.list_generation, f.plain_list_generation) << "the same page change as a plain start's";
             ASSERT_TRUE(s.sheet);
             EXPECT_EQ(s.sheet->kind, SshSheet::TwoFactorSetup);
             EXPECT_TRUE(w.has_text("MRQT 6ZAW 4NLU CKOE")) << "the demo secret is shown";
             // The link names the demo account and the secret; 70 characters with the demo's address.
             const auto* account = std::get_if<vault::StatusUnlocked>(&s.vault_status);
             ASSERT_TRUE(account);
             const auto* totp = std::get_if<TotpSubject>(&s.sheet->subject);
             ASSERT_TRUE(totp);
             // The sheet shows the secret in groups of four, while the link carries it without
             // spaces.
             EXPECT_EQ(totp->otpauth_url,
                       "otpauth://totp/Kelmo:" + account->email + "?secret=MREG7SOJ5FZCCTQS&issuer=Kelmo");
             // The fixed parts take 21 characters before the address and 37 after it, which leaves
             // 12 for the demo's address.
             EXPECT_EQ(totp->otpauth_url.size(), 70u) << totp->otpauth_url;
             EXPECT_EQ(account->email.substr(account->email.find('@')), "@nwd.dev") << "under the demo domain";
         }},
        {"the vault locked",
         {{"KELMO_SSH_VIEW", "unlock"}},
         [](SshDemoStartTest& f, gui::TestWindow&) {
             // Asks both the workspace's copy of the status and the vault itself, since a lock
             // that reached just one of them would leave the two apart.
             EXPECT_TRUE(std::holds_alternative<vault::StatusLocked>(f.ssh().vault_status));
             EXPECT_TRUE(std::holds_alternative<vault::StatusLocked>(f.ssh().vault->status()));
             EXPECT_EQ(f.ssh().view, SshView::Terminal) << "where the sample sessions opened";
         }},
        {"values outside the lists",
         {{"KELMO_SSH_VIEW", "nowhere"}, {"KELMO_SSH_MODAL", "identity"}, {"KELMO_SSH_DROPDOWN", "algorithm"}},
         [](SshDemoStartTest& f, gui::TestWindow&) {
             const SshWorkspace& s = f.ssh();
             // An unknown view falls back to the hosts page. "identity" and "algorithm" open
             // nothing here, and no notice complains about them.
             EXPECT_EQ(s.view, SshView::Hosts);
             EXPECT_FALSE(s.sheet);
             EXPECT_FALSE(s.dropdown);
         }},
        {"a new tunnel",
         {{"KELMO_SSH_MODAL", "forward"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             ASSERT_TRUE(f.ssh().sheet);
             EXPECT_EQ(f.ssh().sheet->kind, SshSheet::Tunnel);
             EXPECT_TRUE(w.has_text("New tunnel"));
         }},
        {"onboarding",
         {{"KELMO_SSH_VIEW", "onboarding"}},
         [](SshDemoStartTest& f, gui::TestWindow& w) {
             const SshWorkspace& s = f.ssh();
             // Without a seed there is no account, no host and no tab, and the SSH side still
             // reports that it is ready; start() would fail otherwise.
             EXPECT_FALSE(s.demo_seed);
             EXPECT_TRUE(s.terminal_tabs.empty());
             EXPECT_TRUE(std::holds_alternative<vault::StatusNoAccount>(s.vault_status)) << "no sample data at all";
             EXPECT_TRUE(w.find("ob-step-0").has_value()) << "the account onboarding shows";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Remembers how many guards the fixture had set, so that just this entry's switches are
        // undone after its check and the next one starts from the same environment.
        const std::size_t kept = env.size();
        for (const auto& [name, value] : c.env) set(name, value);
        gui::TestWindow w = start();
        // Gives short timed steps the chance to run before the check, among them the SFTP close
        // after 200 ms.
        t->advance(400ms);
        w.draw();
        EXPECT_TRUE(toasts().empty()) << toasts().front();
        // A failed ASSERT inside a check leaves that check alone. Control comes back here, the
        // switches are undone and the remaining entries still run.
        c.check(*this, w);
        while (env.size() > kept) env.pop_back();
    }
}

// A window that never shows the SSH mode seeds the demo all the same: the seed starts with the window and the
// root view applies the demo state, whichever mode it draws.
TEST_F(SshDemoStartTest, AKubernetesWindowSeedsTheDemoToo) {
    set("KELMO_APP_MODE", "kube");
    // start() waits for the SSH side to be ready, so returning without a failure already shows
    // that the seed ran in a window of the other mode.
    gui::TestWindow w = start();
    EXPECT_FALSE(read().ssh_mode);
    EXPECT_TRUE(toasts().empty()) << toasts().front();
    const SshWorkspace& s = ssh();
    ASSERT_TRUE(s.demo_seed);
    std::vector<std::string> tabs;
    for (const TerminalTab& tab : s.terminal_tabs) tabs.push_back(tab.label);
    EXPECT_EQ(tabs, (std::vector<std::string>{"api-1", "db-primary", "bastion"}));
    EXPECT_EQ(s.selected_host, s.demo_seed->hosts.front());
    // The state checked above is there, but no drawn text mentions it.
    EXPECT_FALSE(w.has_text("api-1")) << "the SSH pages were never drawn";
}

// KELMO_SSH_CONNECT adds the live host and connects it; KELMO_SSH_TRUST answers its key question, so the server's
// key is stored and the session signs in through the agent.
TEST_F(SshDemoStartTest, ConnectAndTrustTheLiveHostOnSshd) {
    ssh::test::Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    // The agent holds the key the server accepts. The session has to sign in with it, as the test
    // gives the app no password or key file.
    ssh::test::Agent agent;
    ASSERT_TRUE(agent.ok());
    ASSERT_TRUE(agent.add(sshd.key_path("ed25519")));
    // The connect switch names an address and a port but no user, so the user has to come from the
    // environment and match the account the server runs under.
    ScopedEnv user("USER", sshd.user().c_str());
    const std::string target = "127.0.0.1:" + std::to_string(sshd.port());
    set("KELMO_SSH_CONNECT", target.c_str());
    set("KELMO_SSH_TRUST", "1");
    gui::TestWindow w = start();
    // Looks the tab up anew on each call, because a pointer into the list may not outlive a change
    // to it. It gives null when there is no such tab.
    const auto live = [&]() -> const TerminalTab* {
        for (const TerminalTab& tab : ssh().terminal_tabs)
            if (tab.label == "local-sshd") return &tab;
        return nullptr;
    };
    ASSERT_TRUE(live()) << "the live host has a tab";
    // Known hosts are compared under the label made from address and port, not under the address
    // alone, as the server does not listen on a fixed port.
    const std::string stored = ssh::target_label("127.0.0.1", sshd.port());
    // Compares the whole public key with the server's own, which says more than that some entry
    // for this host exists.
    const auto trusted = [&] {
        for (const auto& [id, item] : ssh().items)
            if (const auto* k = std::get_if<vault::KnownHost>(&item.item); k && k->host == stored)
                return k->public_key == sshd.known_host().public_key;
        return false;
    };
    ASSERT_TRUE(t->run_until(
        [&] {
            t->advance(20ms);
            w.draw();
            // Both have to hold in the same round. The connection and the storing of the key
            // finish separately, so waiting for just one could end too early.
            return live()->status.kind == TabStatus::Kind::Connected && trusted();
        },
        60s))
        << live()->status.text << (trusted() ? "" : "; the server's key is not a known host of the demo vault");
    EXPECT_TRUE(ssh().prompt_queue.empty());
    EXPECT_TRUE(toasts().empty()) << toasts().front();
}

// The palette's host rows draw each host's mark as the host list does: from the picked icon, else from the system
// text ("ubuntu" gives the Ubuntu mark, not the server).
TEST_F(SshDemoStartTest, ThePalettesHostRowsShowTheHostsMarks) {
    gui::TestWindow w = start();
    // Opened through the workspace and not with Ctrl+K, so this test needs no keymap.
    act([&](Workspace& x, auto& cx) { x.open_palette(w.window(), cx); });
    t->advance(300ms);
    w.draw();
    std::size_t checked = 0;
    for (const PaletteItem& item : read().palette_entries()) {
        const auto* entry = std::get_if<palette::SshEntry>(&item);
        // Two variants lie inside each other: the palette entry has to be one of the SSH side, and
        // that in turn a host. Anything else is passed over.
        const auto* host_entry = entry ? std::get_if<ssh_palette::HostEntry>(&entry->item) : nullptr;
        if (!host_entry) continue;
        // Rebuilds the name the row was drawn under from the entry's id, which ties the drawn row
        // to the data.
        const std::string row = "pal-item#" + std::to_string(static_cast<std::int64_t>(palette_item_id(item)));
        if (!w.find(row)) continue;  // below the rows shown
        const vault::Host* host = nullptr;
        // Finds the stored host by id, since the expected mark comes from its icon and system text
        // and not from the palette entry.
        for (const auto& [id, stored] : ssh().items)
            if (id.bytes == host_entry->id) host = std::get_if<vault::Host>(&stored.item);
        ASSERT_TRUE(host) << host_entry->name;
        std::vector<std::string> icons;
        for (const auto& n : ui::testing::descendants(w, row))
            if (n.source) icons.push_back(*n.source);
        // Comparing whole lists also catches a second icon in the row, not just a wrong one.
        EXPECT_EQ(icons, std::vector<std::string>{"icons/" + std::string(host_icon_name(host->icon, host->os)) + ".svg"})
            << host->label;
        // Spells out one expected file name. The check above uses the same function to work out
        // its expectation, so it would not notice if that function itself changed its answer.
        if (host->label == "api-1") {
            EXPECT_FALSE(host->icon);
            EXPECT_EQ(icons, std::vector<std::string>{"icons/os-ubuntu.svg"});
        }
        ++checked;
    }
    // Rows that are not drawn are passed over, so without this count the loop could end having
    // checked nothing.
    EXPECT_GE(checked, 10u) << "every demo host has a row";
}

// A seed that fails says so with the vault client's own words after "Seeding the demo failed: ", and the SSH
// side still becomes ready, without the demo state.
TEST_F(SshDemoStartTest, AFailedSeedSaysWhyInTheClientsWords) {
    // Port 1 on loopback: nothing listens there.
    const std::string url = "http://127.0.0.1:1";
    set("KELMO_SSH_SERVER", url.c_str());
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // string constant.
    char pattern[] = "/tmp/kelmo-demo-seed-fail-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string cause;
    {
        // The inner block closes this vault before its folder is removed below.
        auto opened = vault::Vault::open(fs::path(pattern) / "vault");
        ASSERT_TRUE(opened) << opened.error().chain();
        // Makes the client fail against the same dead address, and takes its words as the expected
        // text. The test then holds on systems that phrase a refused connection differently.
        auto registered = vault::register_blocking(*opened, url, "Someone", "someone@example.org", "a-password-here");
        ASSERT_FALSE(registered);
        cause = registered.error().chain();
    }
    fs::remove_all(pattern);
    [[maybe_unused]] const gui::TestWindow w = start();
    // Comparing the whole list also rules out a second notice about the same failure.
    EXPECT_EQ(toasts(), std::vector<std::string>{"Seeding the demo failed: " + cause});
    EXPECT_FALSE(ssh().demo_seed);
    EXPECT_TRUE(ssh().terminal_tabs.empty());
}

// Lists loaded while the seed still ran are replaced once it is done: the policies page shows the two policies
// the seed wrote last, with the demo's members still topped up.
TEST_F(SshDemoStartTest, AnOrganisationPageShowsWhatTheSeedWroteLast) {
    kelmo::test::VaultService service(kelmo::test::VaultServiceOptions{false});
    const std::string url = service.url();
    set("KELMO_SSH_SERVER", url.c_str());
    set("KELMO_SSH_VIEW", "members");
    // The seed waits at its first write under the new organisation (its second vault) until the page has
    // loaded the organisation, as a sync finishing then would have it do.
    std::atomic<bool> release = false;
    // Holds back the answer to the first write under the organisation, which freezes the seed at a
    // known point. The time limit keeps a failing test from blocking the service for good.
    service.before_answer("POST", "/orgs/*", [&] {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    });
    // start() would wait for a ready state that cannot come while the seed is held, so the window
    // is opened and driven by hand.
    gui::TestWindow w = open();
    const auto ws_entity = read().ssh_workspace;
    using Cx = gui::Context<SshWorkspace>;
    const bool loaded_early = t->run_until(
        [&] {
            t->advance(50ms);
            w.draw();
            bool loaded = false;
            ws_entity.update([&](SshWorkspace& m, Cx& c) {
                const OrgState& o = org_state(m);
                loaded = o.loaded.has_value();
                // Asks for the organisations only when no load is under way and the vault is
                // unlocked. It is tried again each round, because the organisation does not exist
                // yet in the first ones.
                if (!loaded && !o.orgs_loading && !o.org_loading && m.vault && std::holds_alternative<vault::StatusUnlocked>(m.vault->status()))
                    load_organizations(m, c);
            });
            return loaded;
        },
        60s);
    // Released before the result is checked, so that a failure here does not leave the seed
    // waiting for its time limit.
    release = true;
    ASSERT_TRUE(loaded_early);
    // This makes sure the test means something: the early load has to have missed the policies, or
    // the later check would pass without any reload.
    EXPECT_TRUE(find_org_state(ssh())->policies.empty()) << "loaded before the seed wrote them";
    // Now the seed can finish, and its end is what has to mark the early lists as out of date.
    ASSERT_TRUE(t->run_until(
        [&] {
            t->advance(50ms);
            w.draw();
            return ssh().ready;
        },
        60s));
    EXPECT_TRUE(toasts().empty()) << toasts().front();
    w.click("ssh-nav#9");
    EXPECT_EQ(ssh().view, SshView::Policies);
    // The page may load again after it is opened, so both policy names are waited for and not
    // expected in the first drawing.
    EXPECT_TRUE(t->run_until(
        [&] {
            t->advance(50ms);
            w.draw();
            return w.has_text("Production on-call") && w.has_text("Engineers read-only");
        },
        60s))
        << w.dump();
    const OrgState& o = *find_org_state(ssh());
    EXPECT_EQ(o.policies.size(), 2u);
    EXPECT_EQ(o.members.size(), 6u) << "the owner and the demo's five";
    // After the reload nothing may still be marked for loading again.
    EXPECT_FALSE(o.details_stale);
}

// KELMO_SSH_SERVER: the demo's account is a server account at that service, with the organisation's vault.
TEST_F(SshDemoStartTest, ServerSwitchSeedsAServerAccount) {
    // Plain http on loopback: the demo's vault has no test CA.
    kelmo::test::VaultService service(kelmo::test::VaultServiceOptions{false});
    const std::string url = service.url();
    set("KELMO_SSH_SERVER", url.c_str());
    // Everything logged while the demo seeds its server account: the run's master password is never in it.
    LogRecords& records = log_records();
    // Without this check a logger set by someone else would leave the records empty, and the
    // search below would pass without having looked at anything.
    ASSERT_TRUE(records.installed) << "another logger was installed first";
    {
        // Lines of an earlier run are dropped and recording starts under one lock, so no record
        // falls between the two.
        std::lock_guard guard(records.lock);
        records.lines.clear();
        records.armed = true;
    }
    [[maybe_unused]] const gui::TestWindow w = start();
    {
        // Recording stops before the lines are read, and the lock is held meanwhile, so that no
        // thread adds to the vector during the loop.
        std::lock_guard guard(records.lock);
        records.armed = false;
        // Each line, target included, is lowered first, so "Password" and "PASSWORD" are caught as
        // well.
        for (const std::string& line : records.lines)
            EXPECT_EQ(core::ascii_lower(line).find("password"), std::string::npos) << "a secret in the log: " << line;
    }
    EXPECT_TRUE(toasts().empty()) << toasts().front();
    ASSERT_TRUE(ssh().demo_seed);
    const auto* account = std::get_if<vault::StatusUnlocked>(&ssh().vault_status);
    ASSERT_TRUE(account);
    // The address tells a server account from a local one and shows that it was made at the
    // service this test started.
    EXPECT_EQ(account->server_url, url);
    bool production = false;
    // The name alone is not enough: the vault also has to belong to an organisation, so a personal
    // one called "Production" would not count.
    for (const auto& info : ssh().vault->vaults()) production = production || (info.owner.org && info.name == "Production");
    EXPECT_TRUE(production) << "the organisation's vault";
}

}  // namespace
}  // namespace kelmo::app::test
