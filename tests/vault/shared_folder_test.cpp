// Writers of one data folder: two vault handles in one process, and two
// processes, making the account of the folder or saving items at the same
// moment, while a watcher keeps reading vault.json.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/process.h"
#include "support/vault_service.h"
#include "temp_dir.h"
#include "vault/account_ops.h"
#include "vault/item_crypto.h"
#include "vault/sync_pass.h"

namespace kelmo::vault {
namespace {

using test::TempDir;

constexpr const char* kRacePassword = "correct horse battery";
// The losing side must report exactly this text. The two-process test compares it with the whole
// error chain, so a cause added to the error would fail there even if this message stayed the
// same.
constexpr const char* kAccountTaken = "an account already exists on this device; sign out first";
constexpr int kRaceRounds = 20;

// Reads vault.json over and over until stopped; every read must find no
// file or a whole one.
class FileWatcher {
public:
    // The thread starts reading while the constructor runs. thread_ is declared last so that stop_
    // and problems_ already exist when its loop first touches them; moving it above them would
    // break that.
    explicit FileWatcher(std::filesystem::path dir)
        : thread_([this, dir = std::move(dir)] {
              while (!stop_) {
                  auto read = read_store_file(dir);
                  // Only this thread touches problems_ until finish() has joined it, so the vector
                  // needs no lock. An absent file is a successful read and adds nothing here.
                  if (!read) problems_.push_back(read.error().chain());
              }
          }) {}
    // Must run before the watcher is destroyed, since destroying a std::thread that was not joined
    // ends the process. The join also makes it sound to read problems_ here.
    std::vector<std::string> finish() {
        stop_ = true;
        thread_.join();
        return problems_;
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::string> problems_;
    std::thread thread_;
};

std::string email_in_file(const std::filesystem::path& dir) {
    auto file = read_store_file(dir);
    // A failed read and an absent file both give an empty string, so a comparison with a real
    // address fails instead of dereferencing nothing.
    if (!file || !*file) return {};
    return (*file)->header.email;
}

TEST(SharedFolder, TwoHandlesRegisteringAtOnceMakeOneAccount) {
    kelmo::test::VaultService service;
    for (int round = 0; round < kRaceRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        // Both handles open while the folder is still empty, so neither can learn of an account at
        // opening. The refusal has to come from a check made during registration.
        Vault handles[] = {*Vault::open(dir.path(), {service.ca_pem()}), *Vault::open(dir.path(), {service.ca_pem()})};
        const std::string emails[] = {"a" + std::to_string(round) + "@example.com",
                                      "b" + std::to_string(round) + "@example.com"};
        // Each thread fills only its own slot, and the slots are read after both joins, so no lock
        // is needed.
        std::optional<Result<Registration>> results[2];
        FileWatcher watcher(dir.path());
        // Neither thread passes the latch until both have arrived, so the time taken to start the
        // second thread does not give the first one a lead.
        std::latch start(2);
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                results[i] = register_blocking(handles[i], service.url(), "Racer", emails[i], kRacePassword);
            });
        }
        for (auto& t : threads) t.join();
        // The watcher is stopped only after both writers are joined, so its reads go on for as
        // long as anyone may be writing.
        EXPECT_EQ(watcher.finish(), std::vector<std::string>{});

        int created = 0;
        for (int i = 0; i < 2; ++i) {
            if (*results[i]) {
                ++created;
                continue;
            }
            EXPECT_EQ(results[i]->error().message(), kAccountTaken) << results[i]->error().chain();
        }
        // Everything below relies on one winner and one loser: with exactly one success, 1 - won
        // is the index of the handle that was refused.
        ASSERT_EQ(created, 1);
        // The loser stopped before asking the service: no account was made there for a device without it.
        std::size_t registrations = 0;
        for (const auto& r : service.requests())
            registrations += r.path == "/api/v1/auth/register" && r.body.find(emails[0]) != std::string::npos;
        for (const auto& r : service.requests())
            registrations += r.path == "/api/v1/auth/register" && r.body.find(emails[1]) != std::string::npos;
        EXPECT_EQ(registrations, 1u);
        const int won = *results[0] ? 0 : 1;
        EXPECT_EQ(email_in_file(dir.path()), emails[won]);
        // The other handle took the file in: it shows the account, locked.
        EXPECT_EQ(handles[1 - won].status(), (VaultStatus{StatusLocked{emails[won], service.url()}}));
        EXPECT_EQ(std::get<StatusUnlocked>(handles[won].status()).email, emails[won]);
    }
}

// The labels of the hosts that vault.json holds, opened with the account's key.
std::set<std::string> labels_in_file(const std::filesystem::path& dir, const Key32& user_key) {
    auto file = read_store_file(dir);
    // An unreadable file or a body that does not open gives an empty set. The caller expects at
    // least ten labels, so such a failure shows up as a mismatch.
    if (!file || !*file) return {};
    auto body = decrypt_body((*file)->header, user_key, (*file)->body);
    if (!body) return {};
    std::set<std::string> out;
    for (const auto& [id, item] : body->items)
        if (const auto* h = std::get_if<Host>(&item.item)) out.insert(h->label);
    return out;
}

TEST(SharedFolder, TwoHandlesSavingAtOnceKeepEveryItem) {
    TempDir dir;
    // The second handle opens before the account exists, so its unlock below can succeed only by
    // taking in the file that the first handle wrote.
    Vault handles[] = {*Vault::open(dir.path()), *Vault::open(dir.path())};
    ASSERT_TRUE(handles[0].create_local_account_blocking("Racer", "racer@example.com", kRacePassword));
    ASSERT_TRUE(handles[1].unlock_blocking(kRacePassword));
    const Uuid personal = handles[0].vaults().at(0).id;
    // The key is returned by value, so the file can later be decrypted on its own, without asking
    // either handle what it believes is stored.
    const Key32 user_key = handles[0].with_state([](const VaultState& st) { return st.unlocked->user_key; });
    constexpr int kSavesPerHandle = 5;
    // Kept across rounds, so an item lost from an earlier round is noticed too. Each round adds 2
    // x 5 labels: 10 after the first round and 200 after the twentieth.
    std::set<std::string> expected;
    for (int round = 0; round < kRaceRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        FileWatcher watcher(dir.path());
        std::latch start(2);
        // One list for each thread, so failures are gathered without a lock.
        std::vector<std::string> failures[2];
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            for (int n = 0; n < kSavesPerHandle; ++n)
                expected.insert(fmt::format("r{} h{} n{}", round, i, n));
            // i and round are captured by value because the loop changes i while the threads run.
            // The set of expected labels is filled by the main thread alone.
            threads.emplace_back([&, i, round] {
                start.arrive_and_wait();
                for (int n = 0; n < kSavesPerHandle; ++n) {
                    Host h;
                    h.label = fmt::format("r{} h{} n{}", round, i, n);
                    // No item id is passed, so each save adds a host of its own. A save that
                    // overwrote the other handle's file would lose labels without reporting any
                    // error, which is why the file is compared as well.
                    if (auto saved = handles[i].save_item_blocking(std::nullopt, personal, h); !saved)
                        failures[i].push_back(saved.error().chain());
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(watcher.finish(), std::vector<std::string>{});
        for (const auto& f : failures) EXPECT_EQ(f, std::vector<std::string>{});
        // Each write took in the other handle's before adding its own.
        ASSERT_EQ(labels_in_file(dir.path(), user_key), expected);
    }
}

// One line of the child's standard output that starts with "race: ", within 60 seconds.
std::optional<std::string> race_line(int fd, std::string& buffer) {
    // The deadline is set once for the whole call, so a child that keeps printing other lines
    // cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // The child is a full test program, so its output also holds the test framework's lines.
        // They are dropped here, while text after a matching line stays in the caller's buffer for
        // the next call.
        for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            // Six is the length of the prefix: "race: ready" comes back as "ready".
            if (line.starts_with("race: ")) return line.substr(6);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline check above then
        // decides whether to give up.
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // Zero means that the child closed its output, so no further line can come.
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, std::size_t(n));
    }
}

// The child: opens the folder, says it is ready, waits for the word, then
// makes a local account and tells how it went.
int race_child(const std::filesystem::path& dir, const std::string& email) {
    // Opening comes before the ready line, so both children hold an open, empty folder before the
    // parent lets either of them create an account.
    auto opened = Vault::open(dir);
    if (!opened) return 3;
    std::printf("race: ready\n");
    // Output to a pipe is buffered in blocks. Without the flush the parent would wait for this
    // line while the child waits for the parent's byte.
    std::fflush(stdout);
    char go = 0;
    // If the parent closes the pipe without writing, read returns 0 and the child ends with code 4
    // instead of going on alone.
    if (::read(STDIN_FILENO, &go, 1) != 1) return 4;
    auto made = opened->create_local_account_blocking("Racer", email, kRacePassword);
    std::printf("race: %s\n", made ? "created" : made.error().chain().c_str());
    std::fflush(stdout);
    return 0;
}

TEST(SharedFolder, TwoProcessesCreatingAtOnceMakeOneAccount) {
    // This test is also the child's entry point. With the variable set, the process runs
    // race_child and exits with its code, so a child never gets as far as spawning children
    // itself.
    if (const char* dir = std::getenv("KELMO_VAULT_RACE_DIR")) std::exit(race_child(dir, std::getenv("KELMO_VAULT_RACE_EMAIL")));
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (int round = 0; round < kRaceRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const std::string emails[] = {"a@example.com", "b@example.com"};
        std::vector<platform::Child> children;
        std::string buffers[2];
        for (const auto& email : emails) {
            platform::ProcessSpec spec;
            // The filter limits the child to this one test; otherwise it would run the rest of the
            // suite as well.
            spec.argv = {self, "--gtest_filter=SharedFolder.TwoProcessesCreatingAtOnceMakeOneAccount"};
            spec.env = {{"KELMO_VAULT_RACE_DIR", dir.path().string()}, {"KELMO_VAULT_RACE_EMAIL", email}};
            spec.pipe_stderr = false;
            auto child = platform::Child::spawn(spec);
            ASSERT_TRUE(child) << child.error().chain();
            children.push_back(std::move(*child));
        }
        // Both children must be ready before either gets its byte, or the time a process takes to
        // start would decide the race.
        for (int i = 0; i < 2; ++i) ASSERT_EQ(race_line(children[i].stdout_fd(), buffers[i]), "ready");
        FileWatcher watcher(dir.path());
        for (auto& c : children) ASSERT_EQ(::write(c.stdin_fd(), "g", 1), 1);
        std::optional<std::string> said[2];
        // Reading one child after the other is enough: the second one's line waits in its pipe.
        for (int i = 0; i < 2; ++i) said[i] = race_line(children[i].stdout_fd(), buffers[i]);
        // A refused child also exits with 0, so this shows only that both ran to the end. Who won
        // is told by their lines.
        for (auto& c : children) EXPECT_TRUE(c.wait().success());
        EXPECT_EQ(watcher.finish(), std::vector<std::string>{});

        ASSERT_TRUE(said[0] && said[1]);
        // If neither line says "created", won becomes 1 and the next check fails, so that case
        // needs no branch of its own.
        const int won = *said[0] == "created" ? 0 : 1;
        EXPECT_EQ(*said[won], "created");
        EXPECT_EQ(*said[1 - won], kAccountTaken);
        EXPECT_EQ(email_in_file(dir.path()), emails[won]);
    }
}

// The child of the next test: unlocks the folder's account and saves one host.
int save_child(const std::filesystem::path& dir) {
    auto opened = Vault::open(dir);
    // The exit code is all the parent learns: 3 for a failed open or unlock, 4 for a failed save.
    if (!opened || !opened->unlock_blocking(kRacePassword)) return 3;
    Host h;
    h.label = "from the other process";
    return opened->save_item_blocking(std::nullopt, opened->vaults().at(0).id, h) ? 0 : 4;
}

// What another process saves in the folder is seen here without a write of
// this handle: the synchronisation the user starts (Ctrl+R) takes it in, as
// the workspace's look at the file does, and wakes the views once.
TEST(SharedFolder, WhatAnotherProcessSavesIsSeenWithoutAWriteHere) {
    if (const char* dir = std::getenv("KELMO_VAULT_SAVE_DIR")) std::exit(save_child(dir));
    TempDir dir;
    Vault here = *Vault::open(dir.path());
    ASSERT_TRUE(here.create_local_account_blocking("Racer", "racer@example.com", kRacePassword));
    // The account's creation may already have marked a change. Marking it as seen below means that
    // has_changed() later reports only what came after.
    ChangeWatcher changes = here.subscribe_changes();
    (void)changes.borrow_and_update();
    EXPECT_EQ(*here.reload_if_changed(), false) << "its own write is no change";

    platform::ProcessSpec spec;
    spec.argv = {std::filesystem::read_symlink("/proc/self/exe").string(),
                 "--gtest_filter=SharedFolder.WhatAnotherProcessSavesIsSeenWithoutAWriteHere"};
    spec.env = {{"KELMO_VAULT_SAVE_DIR", dir.path().string()}};
    spec.pipe_stdout = spec.pipe_stderr = false;
    auto child = platform::Child::spawn(spec);
    ASSERT_TRUE(child) << child.error().chain();
    // The child has finished before anything is checked, so its host is already in the file and
    // the empty list below shows what the handle holds in memory.
    ASSERT_TRUE(child->wait().success());
    EXPECT_TRUE(here.items().empty()) << "not read yet";
    EXPECT_FALSE(changes.has_changed());

    // The account is a local one and no service runs in this test, so the host can only have come
    // from the file.
    auto synced = sync_blocking(here);
    ASSERT_TRUE(synced) << synced.error().chain();
    ASSERT_EQ(here.items().size(), 1u);
    EXPECT_EQ(std::get<Host>(here.items().at(0).second.item).label, "from the other process");
    EXPECT_TRUE(changes.has_changed());
    // The synchronisation already took the file in, so another look finds nothing new.
    EXPECT_EQ(*here.reload_if_changed(), false);
    EXPECT_TRUE(std::holds_alternative<StatusUnlocked>(here.status()));
}

}  // namespace
}  // namespace kelmo::vault
