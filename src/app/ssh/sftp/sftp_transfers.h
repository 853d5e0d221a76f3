#pragma once
// The SSH workspace's transfer list: one record per upload or download, the
// background work raced against its cancel signal, progress applied at most
// once per 50 ms by the workspace's progress pump, a done transfer dismissed 6 s later. Only the foreground
// executor's thread touches the list.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/executor.h"
#include "core/oneshot.h"
#include "core/result.h"
#include "core/task.h"
#include "ssh/sftp/sftp_transfer.h"

namespace kelmo::app {

struct SftpTransfer {
    std::string name;                                // the one entry's name, or "{} items"
    std::vector<std::filesystem::path> local_paths;  // downloads: the top-level targets
    std::string remote_dir;  // uploads: the folder written into
    std::optional<std::string> error;
    std::chrono::steady_clock::time_point started;
    std::uint64_t id = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::optional<core::OneshotSender<bool>> cancel;
    bool upload = false;
    bool finished = false;
    // Beyond the list's own fields, so last. Downloads: the targets as really created, which replace
    // `local_paths` on success. A planned name taken meanwhile is written under the next free one, and
    // revealing the planned path would show another file than the one downloaded.
    std::shared_ptr<std::vector<std::filesystem::path>> created;
};

// The work of one transfer, handed the progress sender.
using SftpTransferWork = std::function<core::Task<Status>(ssh::ProgressSender)>;
// (done, total) bytes of a whole transfer.
using TransferReport = std::pair<std::uint64_t, std::uint64_t>;
// Starts the progress pump of transfer `id` over its reports; the pump calls
// apply_progress and redraws.
using TransferPumpStarter = std::function<void(std::uint64_t id, core::Receiver<TransferReport>)>;
// Runs a change the list makes on its own (a transfer's ending, a done row's removal) inside one
// update of the list's owner, which redraws; skips it when the owner is gone. Unset, the change
// runs at once.
using TransferUpdate = std::function<void(std::function<void()> change)>;

class SftpTransferList : public std::enable_shared_from_this<SftpTransferList> {
public:
    // `changed` asks for a redraw; `relist(remote_dir)` lists the browser's folder again after an
    // upload into it (the caller checks that the browser still shows it); `pump` starts each
    // transfer's progress pump; `update` wraps the list's own changes.
    SftpTransferList(core::Executor& foreground, std::function<void()> changed,
                     std::function<void(const std::string&)> relist, TransferPumpStarter pump,
                     TransferUpdate update = {});

    const std::vector<SftpTransfer>& records() const { return records_; }

    std::uint64_t start(std::string name, bool upload, std::string remote_dir,
                        std::vector<std::filesystem::path> local_paths, SftpTransferWork work,
                        std::shared_ptr<std::vector<std::filesystem::path>> created = {});
    void finish(std::uint64_t id, std::optional<Error> error);
    // Cancels a running transfer; dismisses a finished one.
    void cancel(std::uint64_t id);
    // The pump's apply step; it redraws itself afterwards.
    void apply_progress(std::uint64_t id, std::uint64_t done, std::uint64_t total);
    void remove_done(std::uint64_t id);
    // A record as it stands, with no work behind it (the demo's samples).
    void append(SftpTransfer record);

private:
    core::Executor& foreground_;
    std::function<void()> changed_;
    std::function<void(const std::string&)> relist_;
    TransferPumpStarter pump_;
    TransferUpdate update_;
    std::vector<SftpTransfer> records_;
};

// "{name}" of one item, else "{n} items".
std::string transfer_title(const std::vector<std::string>& names);

}  // namespace kelmo::app
