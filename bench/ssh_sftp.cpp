// deps: kelmo_ssh
// 256 MiB down and up over SFTP against a throw-away loopback sshd, ours beside
// OpenSSH's sftp in the same run; throughput ratios and peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "../tests/ssh/sshd_fixture.cpp"  // the test fixture's sshd, shared with the bench
#include "core/channel.h"
#include "core/task.h"
#include "ssh/sftp/sftp_session.h"
#include "ssh/sftp/sftp_transfer.h"

namespace {

using namespace kelmo;
using namespace kelmo::ssh;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A whole number of make_file's 1 MiB blocks, so the file comes out at exactly this size.
constexpr size_t kSize = 256u * 1024 * 1024;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Linux gives ru_maxrss in KiB. It is a high-water mark that never falls; for RUSAGE_CHILDREN it
// is that of the largest child already waited for, not a sum.
long peak_rss_kib(int who) {
    rusage ru{};
    getrusage(who, &ru);
    return ru.ru_maxrss;
}

void make_file(const fs::path& p) {
    // The fixed seed gives the same bytes on every run, and random data leaves compression nothing
    // to gain.
    std::mt19937_64 rng(7);
    std::ofstream out(p, std::ios::binary);
    // 131072 words of 8 bytes are 1 MiB, so 256 writes make the file and it never sits in memory
    // whole, which would raise our own peak.
    std::vector<uint64_t> block(1 << 17);
    for (size_t done = 0; done < kSize; done += block.size() * 8) {
        for (auto& v : block) v = rng();
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
    }
}

double openssh(const test::Sshd& sshd, const std::string& batch_line) {
    const std::string batch = sshd.dir() + "/batch";
    test::write_file(batch, batch_line + "\n");
    const std::vector<std::string> args = {"sftp", "-q", "-F", "/dev/null", "-i", sshd.key_path("ed25519"), "-P",
                                           std::to_string(sshd.port()), "-o", "BatchMode=yes", "-o",
                                           "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-b", batch,
                                           sshd.user() + "@127.0.0.1"};
    // The time spans the whole sftp process, so its start-up and login count along with the copy.
    auto t = Clock::now();
    auto r = test::run_program(args);
    const double s = seconds_since(t);
    if (r.status != 0) std::printf("sftp failed: %s\n", r.output.c_str());
    return s;
}

}  // namespace

int main() {
    // sshd offers SFTP only when its configuration names a subsystem for it.
    test::Sshd sshd(test::Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}, false});
    if (!sshd.ok()) {
        std::printf("skipped: no usable OpenSSH sshd: %s\n", sshd.why_not().c_str());
        return 0;
    }
    const fs::path dir = sshd.dir();
    make_file(dir / "source.bin");
    auto pair = core::block_on(connect_sftp(sshd.spec({KeyCredential{sshd.private_key("ed25519"), std::nullopt, std::nullopt}})));
    if (!pair.ok()) {
        std::printf("connect failed: %s\n", pair.error().chain().c_str());
        return 1;
    }
    auto session = pair->first;
    const double mib = double(kSize) / (1024 * 1024);
    // The source already lies in dir, so the upload gets a directory of its own, made before the
    // clock starts.
    fs::create_directories(dir / "up");

    // The receiving end stays in the pair, unread, and keeps the channel open for both transfers.
    auto progress = core::channel<std::pair<uint64_t, uint64_t>>();
    // Starts once the session is open: our two times hold the transfers alone.
    auto t = Clock::now();
    auto down = core::block_on(download_remote_dir(
        session, {TransferJob{(dir / "source.bin").string(), dir / "ours-down.bin", false}}, progress.first));
    const double ours_down = seconds_since(t);
    t = Clock::now();
    auto up = core::block_on(upload_local_paths(session, {dir / "source.bin"}, (dir / "up").string(), progress.first));
    const double ours_up = seconds_since(t);
    if (!down.ok() || !up.ok()) {
        std::printf("transfer failed: %s\n", (!down.ok() ? down.error() : up.error()).chain().c_str());
        return 1;
    }
    const long our_rss = peak_rss_kib(RUSAGE_SELF);

    const double theirs_down = openssh(sshd, "get " + (dir / "source.bin").string() + " " + (dir / "theirs-down.bin").string());
    const double theirs_up = openssh(sshd, "put " + (dir / "source.bin").string() + " " + (dir / "theirs-up.bin").string());
    const long their_rss = peak_rss_kib(RUSAGE_CHILDREN);

    // The ratio is their time over ours, so above 1 means ours is faster: 2 s against 4 s prints
    // 128 MiB/s, 64 MiB/s and ratio 2.00.
    std::printf("download 256 MiB: ours %.0f MiB/s, sftp %.0f MiB/s, ratio %.2f\n", mib / ours_down, mib / theirs_down,
                theirs_down / ours_down);
    std::printf("upload   256 MiB: ours %.0f MiB/s, sftp %.0f MiB/s, ratio %.2f\n", mib / ours_up, mib / theirs_up,
                theirs_up / ours_up);
    std::printf("peak RSS: ours %ld KiB (whole process), largest child %ld KiB\n", our_rss, their_rss);
    return 0;
}
