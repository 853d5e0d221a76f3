/*
 * Drives the transfer list and the browser's state directly, with no window and no server.
 * Transfers run as scripted coroutines that stop at gates the test opens, on an executor whose
 * clock moves only when the test advances it, so the 50 ms and 6 s limits are checked without real
 * waiting. Reports pass from the work through the pump into the list's rows. The browser tests
 * hand made-up listings to the state functions and check which answers are accepted and what
 * remains selected.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "app/ssh/sftp/sftp_browser.h"
#include "app/ssh/sftp/sftp_transfers.h"
#include "app/ssh/tasks/progress_pump.h"
#include "core/manual_executor.h"
#include "core/oneshot.h"

namespace kelmo::app {
namespace {

using namespace std::chrono_literals;
using kelmo::testing::ManualExecutor;

// A one-time signal that holds a coroutine until the test sends. Both ends are shared, so the test
// and the work can each hold on to them; a gate may be opened before the work reaches it.
struct Gate {
    std::shared_ptr<core::OneshotSender<bool>> open;
    std::shared_ptr<core::OneshotReceiver<bool>> wait;
    static Gate make() {
        auto p = core::oneshot<bool>();
        return Gate{std::make_shared<core::OneshotSender<bool>>(std::move(p.first)),
                    std::make_shared<core::OneshotReceiver<bool>>(std::move(p.second))};
    }
};

// Reports 0 of 100, waits for the first gate, reports 10, 20 and 30 in one go, sets step, waits
// for the second gate, then fails with the given text or succeeds if that is empty. The arguments
// are taken by value because the coroutine goes on using them after the caller has returned.
core::Task<Status> scripted_work(ssh::ProgressSender tx, std::shared_ptr<core::OneshotReceiver<bool>> first,
                                 std::shared_ptr<core::OneshotReceiver<bool>> second, std::shared_ptr<std::atomic<int>> step,
                                 std::string fail) {
    tx.send({0, 100});
    (void)co_await *first;
    // Nothing suspends between the three sends, so they fall within one progress interval.
    for (uint64_t d : {10, 20, 30}) tx.send({d, 100});
    *step = 1;
    (void)co_await *second;
    if (!fail.empty()) co_return Error(fail);
    co_return Status{};
}

// The executor is declared first and so outlives the list that works on it. The callbacks hold
// this, so a Fixture must stay where it was built.
struct Fixture {
    ManualExecutor fg;
    int changes = 0;
    std::vector<std::string> relisted;
    // The pump the workspace starts, applying to the list alone.
    std::shared_ptr<SftpTransferList> list = std::make_shared<SftpTransferList>(
        fg, [this] { ++changes; }, [this](const std::string& d) { relisted.push_back(d); },
        [this](std::uint64_t id, core::Receiver<TransferReport> reports) {
            core::spawn(fg, pump_progress<TransferReport>(std::move(reports), [this, id](TransferReport r) {
                            list->apply_progress(id, r.first, r.second);
                            return true;
                        })).detach();
        });
    // The pointer leads into the list's own records, which change as rows come and go, so the
    // tests look a row up again each time instead of keeping it.
    const SftpTransfer* find(uint64_t id) const {
        for (const auto& r : list->records())
            if (r.id == id) return &r;
        return nullptr;
    }
};

TEST(SftpTransfers, ProgressEvery50msAndDoneGoneAfter6s) {
    Fixture f;
    auto g1 = Gate::make(), g2 = Gate::make();
    auto step = std::make_shared<std::atomic<int>>(0);
    const auto id = f.list->start("report.txt", true, "/srv", {}, [&](ssh::ProgressSender tx) {
        return scripted_work(std::move(tx), g1.wait, g2.wait, step, "");
    });
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(f.fg.run_until([&] { return f.find(id)->total == 100; }));
    EXPECT_EQ(f.find(id)->done, 0u);
    g1.open->send(true);
    ASSERT_TRUE(f.fg.run_until([&] { return step->load() == 1; }));
    // step only tells that the reports were sent; this gives the pump its turn without moving the
    // clock, so the unchanged 0 below is due to the interval.
    f.fg.run_ready();
    EXPECT_EQ(f.find(id)->done, 0u);  // within the 50 ms nothing more is applied
    f.fg.advance(50ms);
    EXPECT_EQ(f.find(id)->done, 30u);  // the last of the three, once
    g2.open->send(true);
    ASSERT_TRUE(f.fg.run_until([&] { return f.find(id)->finished; }));
    // The last report said 30 of 100, so the full count comes from the successful ending, not from
    // the work.
    EXPECT_EQ(f.find(id)->done, 100u);
    EXPECT_EQ(f.find(id)->total, 100u);
    EXPECT_FALSE(f.find(id)->error);
    EXPECT_EQ(f.relisted, std::vector<std::string>{"/srv"});
    // Stops 1 ms short of the 6 s, and the next step goes to 6001 ms, which brackets the limit
    // from both sides.
    f.fg.advance(5999ms);
    EXPECT_NE(f.find(id), nullptr);
    f.fg.advance(2ms);
    EXPECT_EQ(f.find(id), nullptr);
}

TEST(SftpTransfers, CancelFailureAndIds) {
    Fixture f;
    auto never = Gate::make();
    auto step = std::make_shared<std::atomic<int>>(0);
    auto work = [&](std::string fail) {
        // The work waits on a gate that is not opened in this test, so a row started with it keeps
        // running until it is cancelled.
        return [&, fail](ssh::ProgressSender tx) { return scripted_work(std::move(tx), never.wait, never.wait, step, fail); };
    };
    const auto a = f.list->start("a", false, "", {}, work(""));
    f.list->cancel(a);
    ASSERT_TRUE(f.fg.run_until([&] { return f.find(a) == nullptr; }));

    // A failure stays listed; a done one goes when the next starts; ids count from the largest.
    auto g1 = Gate::make(), g2 = Gate::make();
    const auto b = f.list->start("b", false, "", {}, [&](ssh::ProgressSender tx) {
        return scripted_work(std::move(tx), g1.wait, g2.wait, step, "Cannot open /x: No such file");
    });
    // The cancelled row is gone and the list is empty, so counting starts again at 1.
    EXPECT_EQ(b, 1u);
    g1.open->send(true);
    g2.open->send(true);
    ASSERT_TRUE(f.fg.run_until([&] { return f.find(b) && f.find(b)->finished; }));
    EXPECT_EQ(f.find(b)->error, "Cannot open /x: No such file");
    // Well past the 6 s after which a done row would be removed; a failed one has no such end.
    f.fg.advance(7000ms);
    EXPECT_NE(f.find(b), nullptr);

    auto g3 = Gate::make(), g4 = Gate::make();
    const auto c = f.list->start("c", false, "", {}, [&](ssh::ProgressSender tx) {
        return scripted_work(std::move(tx), g3.wait, g4.wait, step, "");
    });
    EXPECT_EQ(c, 2u);
    g3.open->send(true);
    g4.open->send(true);
    ASSERT_TRUE(f.fg.run_until([&] { return f.find(c)->finished; }));
    const auto d = f.list->start("d", false, "", {}, work(""));
    // "c" had id 2 and is removed by this very start, yet the new id is 3 and not 2: the largest
    // id is taken while the done row still counts.
    EXPECT_EQ(d, 3u);
    EXPECT_EQ(f.find(c), nullptr);   // done: gone when the next started
    EXPECT_NE(f.find(b), nullptr);   // failed: stays until dismissed
    // On a row that has already ended, cancel takes it off the list at once, without the executor
    // having to run.
    f.list->cancel(b);
    EXPECT_EQ(f.find(b), nullptr);
    EXPECT_EQ(transfer_title({"x"}), "x");
    EXPECT_EQ(transfer_title({"x", "y"}), "2 items");
}

// The gate comes before the throw, so the failure happens inside the running work and not while
// the transfer is being started.
core::Task<Status> throwing_work(std::shared_ptr<core::OneshotReceiver<bool>> go) {
    (void)co_await *go;
    throw std::runtime_error("the copy broke");
}

// Work that ends without a result (here it throws) still ends its row, with the cancelled text, while the
// cancel signal is still held: the row does not sit there running until the user cancels it.
TEST(SftpTransfers, WorkThatEndsWithoutAResultEndsItsRow) {
    Fixture f;
    auto go = Gate::make();
    const auto id = f.list->start("broken", false, "", {}, [&](ssh::ProgressSender) { return throwing_work(go.wait); });
    go.open->send(true);
    ASSERT_TRUE(f.fg.run_until([&] { return f.find(id) && f.find(id)->finished; }));
    // The row carries the general text, not the exception's own "the copy broke".
    EXPECT_EQ(f.find(id)->error, "the task was cancelled");
}

// A transfer's ending and a done row's removal run inside the owner's update, where the redraw and the relist
// are asked for; an owner gone by then gets neither, and the row is left as it stood.
TEST(SftpTransfers, EndingsRunInsideTheOwnersUpdate) {
    // Builds its own list, because this one takes a further callback through which changes run as
    // the owner's update. The inside flag sorts redraws by whether they came during such an
    // update. The pump starter is left empty, as progress plays no part here.
    ManualExecutor fg;
    bool owner_alive = true, inside = false;
    int asked = 0, updates = 0, changes_inside = 0, changes_outside = 0;
    std::vector<std::string> relisted;
    auto list = std::make_shared<SftpTransferList>(
        fg, [&] { ++(inside ? changes_inside : changes_outside); }, [&](const std::string& d) { relisted.push_back(d); },
        TransferPumpStarter{}, [&](std::function<void()> change) {
            // Counted before the owner is looked at, so asked also includes requests that come to
            // nothing, while updates counts those carried out.
            ++asked;
            if (!owner_alive) return;
            ++updates;
            inside = true;
            change();
            inside = false;
        });
    const auto find = [&](std::uint64_t id) -> const SftpTransfer* {
        for (const auto& r : list->records())
            if (r.id == id) return &r;
        return nullptr;
    };
    auto step = std::make_shared<std::atomic<int>>(0);
    // Opens both gates right after the start, so the work can run to its end as soon as the
    // executor does. The gates are passed by reference and belong to the caller.
    const auto run = [&](Gate& g1, Gate& g2) {
        const auto id = list->start("report.txt", true, "/srv", {}, [&](ssh::ProgressSender tx) {
            return scripted_work(std::move(tx), g1.wait, g2.wait, step, "");
        });
        g1.open->send(true);
        g2.open->send(true);
        return id;
    };

    auto a1 = Gate::make(), a2 = Gate::make();
    const auto a = run(a1, a2);
    ASSERT_TRUE(fg.run_until([&] { return find(a)->finished; }));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(changes_inside, 1);
    EXPECT_EQ(relisted, std::vector<std::string>{"/srv"});
    fg.advance(6001ms);
    EXPECT_EQ(find(a), nullptr);
    EXPECT_EQ(updates, 2) << "the removal runs inside an update too";

    // Starting a row asks for a redraw outside any update, so the count is taken first and the
    // check below allows for exactly one more.
    const int outside = changes_outside;
    auto b1 = Gate::make(), b2 = Gate::make();
    const auto b = run(b1, b2);
    // The owner goes after the start but before the executor runs, so the ending of "b" is what
    // finds it gone.
    owner_alive = false;
    // The third request is the ending of "b"; the first two were the ending and the removal of
    // "a". Waiting on finished would not work, since that change is refused.
    ASSERT_TRUE(fg.run_until([&] { return asked == 3; }));
    ASSERT_NE(find(b), nullptr);
    EXPECT_FALSE(find(b)->finished);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(changes_outside, outside + 1) << "only the start's own redraw";
    EXPECT_EQ(relisted.size(), 1u);
}

// Both flags may be set at once, which stands for a link that leads to a folder.
ssh::SftpEntry entry(const char* name, bool dir = false, bool link = false) {
    ssh::SftpEntry e;
    e.name = name;
    e.is_dir = dir;
    e.is_symlink = link;
    return e;
}

TEST(SftpBrowserState, ListingsByGenerationSelectionAndTexts) {
    SftpBrowser b(7, "web");
    EXPECT_TRUE(b.loading);
    EXPECT_EQ(b.pane_width, 560.0f);
    // Without a session nothing is listed.
    EXPECT_FALSE(begin_sftp_listing(b, "/x"));
    // Only a pointer that isn't null is needed to count as connected. It points to no object, so
    // nothing here may dereference it, and the empty deleter keeps it from being freed.
    b.session = std::shared_ptr<ssh::SftpSession>(reinterpret_cast<ssh::SftpSession*>(1), [](ssh::SftpSession*) {});
    b.path = "/home";
    auto g1 = begin_sftp_listing(b, "/srv");
    // Two requests for the same folder differ only in their generation, so the path could not tell
    // the late answer from the current one.
    auto g2 = begin_sftp_listing(b, "/srv");
    ASSERT_TRUE(g1 && g2);
    EXPECT_EQ(b.pending_path, "/srv");
    using R = Result<std::vector<ssh::SftpEntry>>;
    EXPECT_FALSE(apply_sftp_listing(b, 7, *g1, "/srv", R(std::vector<ssh::SftpEntry>{entry("old")})));
    EXPECT_TRUE(b.loading);  // the older answer is dropped
    b.selected = {"gone"};
    EXPECT_FALSE(apply_sftp_listing(b, 7, *g2, "/srv", R(std::vector<ssh::SftpEntry>{entry("a"), entry("b", true)})));
    EXPECT_EQ(b.path, "/srv");
    EXPECT_TRUE(b.selected.empty());
    // One, not two: the dropped answer did not count as a settled listing.
    EXPECT_EQ(b.settle_count, 1u);
    // A refresh keeps the names still there; a failed refresh keeps the listing and only toasts.
    b.selected = {"a", "zz"};
    // "a" is in the new listing and stays selected, "zz" is not and goes, which leaves {"a"}.
    auto g3 = begin_sftp_listing(b, "/srv");
    apply_sftp_listing(b, 7, *g3, "/srv", R(std::vector<ssh::SftpEntry>{entry("a"), entry("c")}));
    EXPECT_EQ(b.selected, (std::unordered_set<std::string>{"a"}));
    auto g4 = begin_sftp_listing(b, "/srv");
    auto toast = apply_sftp_listing(b, 7, *g4, "/srv", R(Error("Cannot list /srv").with_cause("Timeout")));
    EXPECT_EQ(toast, "Opening /srv failed: Cannot list /srv: Timeout");
    EXPECT_FALSE(b.error);
    // Still "a" and "c" from the refresh before the failed one.
    EXPECT_EQ(b.entries.size(), 2u);

    // Selection helpers.
    b.entries = {entry("f"), entry("d", true), entry("l", true, true)};
    // "missing" is not among the entries, so four selected names give three items.
    b.selected = {"f", "d", "l", "missing"};
    auto items = delete_items(b);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].path, "/srv/f");
    EXPECT_TRUE(items[1].is_dir);
    EXPECT_FALSE(items[2].is_dir);  // a link goes as a link
    EXPECT_EQ(delete_sheet_texts(items).first, "Delete 3 items?");
    EXPECT_EQ(delete_sheet_texts({items[1]}), (std::pair<std::string, std::string>{
                                                  "Delete d?", "The folder and everything in it is removed from the server."}));
    // The paths follow the order of the listing; the selection is an unordered set and has no
    // order to offer.
    auto [text, note] = copied_paths(b);
    EXPECT_EQ(text, "/srv/f\n/srv/d\n/srv/l");
    EXPECT_EQ(note, "Copied 3 paths");
    b.selected = {"missing"};
    EXPECT_EQ(copied_paths(b), (std::pair<std::string, std::string>{"", "Copied 0 paths"}));

    // The result is the message to show, so a value means the name is refused and an empty result
    // means it is accepted.
    for (const char* bad : {"", "   ", "a/b", ".", ".."}) EXPECT_TRUE(validate_file_name(bad)) << bad;
    EXPECT_EQ(validate_file_name("  "), "Enter a name.");
    EXPECT_EQ(validate_file_name("a/b"), "Names can't contain / or be . or ..");
    // A leading dot, or two, is fine as long as more follows; only the exact names "." and ".."
    // are refused.
    for (const char* good : {"  logs ", ".hidden", "..x"}) EXPECT_FALSE(validate_file_name(good)) << good;

    SftpBrowser demo(3, "demo");
    // A fixed time makes the listing's dates predictable: the first entry is 12 minutes older,
    // 1,000,000 - 720 = 999,280 seconds.
    demo_sftp_listing(demo, 3, std::chrono::sys_seconds(std::chrono::seconds(1'000'000)));
    EXPECT_EQ(demo.entries.size(), 9u);
    EXPECT_EQ(demo.path, "/home/deploy");
    EXPECT_EQ(demo.entries[0].modified, std::chrono::sys_seconds(std::chrono::seconds(1'000'000 - 12 * 60)));
    // No generation is returned as there is no session to ask, but the demo browser still moves:
    // the path changes and the old entries are cleared.
    EXPECT_FALSE(begin_sftp_listing(demo, "/home/deploy/app"));
    EXPECT_TRUE(demo.entries.empty());
    EXPECT_EQ(demo.path, "/home/deploy/app");
}

}  // namespace
}  // namespace kelmo::app
