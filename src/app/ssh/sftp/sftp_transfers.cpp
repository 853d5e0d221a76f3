/*
 * Keeps the rows of running and ended SFTP transfers and drives each from start to removal. start
 * adds a record and spawns transfer_task in the background, where the work races against a cancel
 * signal. completion_task waits on the foreground executor for the outcome and hands it to finish,
 * which updates or drops the row; a successful one is removed later by removal_task. The tasks
 * find their row by id and hold the list weakly, so it must be owned by a shared_ptr, and a result
 * that arrives after its end is dropped.
 */
#include "app/ssh/sftp/sftp_transfers.h"

#include <algorithm>

#include "core/channel.h"
#include "core/sleep.h"

namespace kelmo::app {

namespace {

// How long a successful row stays visible. Failed rows get no timer and stay until they are
// dismissed through cancel.
constexpr auto kDoneStays = std::chrono::milliseconds(6000);

// Work that ends without a result still answers: the cancel branch holds a sender of its own, so a
// silent end would leave the row running until the user cancels.
core::Task<void> run_work(core::Task<Status> work, core::Sender<std::optional<Status>> tx) {
    // Set beforehand so that work which throws still reports an error.
    Status st = Error("the task was cancelled");
    try {
        st = co_await std::move(work);
    } catch (...) {
    }
    tx.send(std::optional<Status>(std::move(st)));
}

core::Task<void> wait_cancel(core::OneshotReceiver<bool> rx, core::Sender<std::optional<Status>> tx) {
    (void)co_await rx;
    // The received value is ignored: the end of the wait is itself the signal, sent on as an empty
    // status.
    tx.send(std::nullopt);
}

// The work raced against the cancel signal; whichever ends first decides.
core::Task<void> transfer_task(core::Task<Status> work, core::OneshotReceiver<bool> cancel,
                               core::OneshotSender<Status> result) {
    auto channel = core::channel<std::optional<Status>>();
    auto rx = std::move(channel.second);
    auto w = core::spawn(core::background_executor(), run_work(std::move(work), channel.first));
    auto c = core::spawn(core::background_executor(), wait_cancel(std::move(cancel), channel.first));
    { auto drop = std::move(channel.first); }
    // There are two layers of optional: the outer is empty when the channel closed without a
    // message, the inner when the cancel branch won. Both count as cancelled below.
    auto first = co_await rx.recv();
    // Dropping the handles abandons the other branch (a cancelled work is destroyed here).
    w.abort();
    c.abort();
    if (first && *first) {
        result.send(std::move(**first));
    } else {
        // finish recognises a cancelled transfer by exactly this message; with another text the
        // row would stay as a failed one.
        result.send(Status(Error("Cancelled")));
    }
}

// Runs `change(list)` inside the owner's update, while both the list and its owner live.
void change_list(const std::weak_ptr<SftpTransferList>& list, const TransferUpdate& update,
                 std::function<void(SftpTransferList&)> change) {
    // The weak pointer is locked when the step runs, not when it is made, because the list may end
    // in between.
    auto step = [list, change = std::move(change)] {
        if (auto l = list.lock()) change(*l);
    };
    if (update) update(step);
    else step();
}

core::Task<void> completion_task(std::weak_ptr<SftpTransferList> list, TransferUpdate update,
                                 core::OneshotReceiver<Status> rx, std::uint64_t id) {
    auto got = co_await rx;
    std::optional<Error> error;
    // No value means the sender went away without a result; the row must still be finished, so
    // this becomes an error.
    if (!got) error = Error("the task was cancelled");
    else if (!*got) error = got->error();
    change_list(list, update, [id, error = std::move(error)](SftpTransferList& l) { l.finish(id, error); });
}

core::Task<void> removal_task(std::weak_ptr<SftpTransferList> list, TransferUpdate update, std::uint64_t id) {
    // The row may be gone after the wait, in which case remove_done finds nothing to erase.
    co_await core::sleep_for(kDoneStays);
    change_list(list, update, [id](SftpTransferList& l) { l.remove_done(id); });
}

}  // namespace

// One name is shown as it is; three names give "3 items".
std::string transfer_title(const std::vector<std::string>& names) {
    if (names.size() == 1) return names.front();
    return std::to_string(names.size()) + " items";
}

SftpTransferList::SftpTransferList(core::Executor& foreground, std::function<void()> changed,
                                   std::function<void(const std::string&)> relist, TransferPumpStarter pump,
                                   TransferUpdate update)
    : foreground_(foreground),
      changed_(std::move(changed)),
      relist_(std::move(relist)),
      pump_(std::move(pump)),
      update_(std::move(update)) {}

std::uint64_t SftpTransferList::start(std::string name, bool upload, std::string remote_dir,
                                      std::vector<std::filesystem::path> local_paths, SftpTransferWork work,
                                      std::shared_ptr<std::vector<std::filesystem::path>> created) {
    std::uint64_t id = 1;
    // Counted before the finished rows are erased below. With row 3 running and row 4 done the new
    // id is 5; counting afterwards would give 4, and the pending removal timer of the old row
    // could then hit the new one.
    for (const auto& r : records_) id = std::max(id, r.id + 1);
    auto cancel = core::oneshot<bool>();
    // Successful rows make way at once for a new transfer; failed ones keep showing their error.
    std::erase_if(records_, [](const SftpTransfer& r) { return r.finished && !r.error; });
    SftpTransfer rec;
    rec.id = id;
    rec.name = std::move(name);
    rec.upload = upload;
    rec.remote_dir = std::move(remote_dir);
    rec.local_paths = std::move(local_paths);
    rec.created = std::move(created);
    rec.started = std::chrono::steady_clock::now();
    // The record holds the sending half, and its presence marks a transfer that can still be
    // cancelled.
    rec.cancel.emplace(std::move(cancel.first));
    records_.push_back(std::move(rec));

    auto progress = core::channel<TransferReport>();
    // The pump receives its end of the progress channel before the work is created, together with
    // the id under which it reports.
    if (pump_) pump_(id, std::move(progress.second));
    auto result = core::oneshot<Status>();
    core::spawn(core::background_executor(),
                transfer_task(work(std::move(progress.first)), std::move(cancel.second), std::move(result.first)))
        .detach();
    // The outcome returns through the foreground executor and `update_`, so the record isn't
    // changed from the background task.
    core::spawn(foreground_, completion_task(weak_from_this(), update_, std::move(result.second), id)).detach();
    if (changed_) changed_();
    return id;
}

// Reports for an id that is no longer listed are ignored. `changed_` isn't called here, so
// redrawing is up to the caller.
void SftpTransferList::apply_progress(std::uint64_t id, std::uint64_t done, std::uint64_t total) {
    for (auto& r : records_) {
        if (r.id != id) continue;
        r.done = done;
        r.total = total;
        return;
    }
}

void SftpTransferList::finish(std::uint64_t id, std::optional<Error> error) {
    auto it = std::find_if(records_.begin(), records_.end(), [&](const SftpTransfer& r) { return r.id == id; });
    // A row that is already gone needs neither a relisting nor a redraw.
    if (it == records_.end()) return;
    const bool cancelled = error && error->message() == "Cancelled";
    it->finished = true;
    // Without the sender, a later cancel only dismisses the row.
    it->cancel.reset();
    // A download's partial targets are removed by the download itself, which knows what it created;
    // removing `local_paths` here could take a file that was there before.
    if (error) {
        it->error = error->chain();
    } else {
        // Brings the bar to its end whichever number is behind: 90 of 100 becomes 100 of 100, and
        // 90 with a total of 0 becomes 90 of 90.
        it->done = it->total = std::max(it->done, it->total);
        // A planned name taken meanwhile was written under the next free one.
        if (it->created && it->created->size() == it->local_paths.size()) it->local_paths = *it->created;
    }
    // Copied because the erase below invalidates `it`, while both values are needed after it.
    const bool upload = it->upload;
    const std::string remote_dir = it->remote_dir;
    // A cancelled row goes at once, a successful one gets its timer, and a failed one stays with
    // its error.
    if (cancelled) {
        records_.erase(it);
    } else if (!error) {
        core::spawn(foreground_, removal_task(weak_from_this(), update_, id)).detach();
    }
    // The target folder is listed again after a failed or cancelled upload too, not just after a
    // success.
    if (upload && relist_) relist_(remote_dir);
    if (changed_) changed_();
}

// Serves two cases: a running transfer is told to stop, and an ended one is dismissed. The running
// row stays until finish receives the outcome and erases it.
void SftpTransferList::cancel(std::uint64_t id) {
    for (auto& r : records_) {
        if (r.id != id) continue;
        if (r.cancel) {
            // The sender is taken out of the record before use, so a second call finds none and
            // sends nothing.
            auto c = std::move(*r.cancel);
            r.cancel.reset();
            c.send(true);
        }
        break;
    }
    // Requires `finished`, so a transfer that was only just signalled keeps its row here.
    std::erase_if(records_, [&](const SftpTransfer& r) { return r.id == id && r.finished; });
    if (changed_) changed_();
}

// Adds a ready-made record without starting any task. Its id is kept as given, and start numbers
// on from the highest one present.
void SftpTransferList::append(SftpTransfer record) {
    records_.push_back(std::move(record));
    if (changed_) changed_();
}

// Checks the state again rather than trusting the id alone, so running and failed rows are left in
// place.
void SftpTransferList::remove_done(std::uint64_t id) {
    std::erase_if(records_, [&](const SftpTransfer& r) { return r.id == id && r.finished && !r.error; });
    if (changed_) changed_();
}

}  // namespace kelmo::app
