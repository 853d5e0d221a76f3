// deps: kelmo_vault kelmo_test_support
// The vault service's client against the test service on loopback (TLS):
// sign-in (Argon2id at the new-account settings dominates, shown beside the
// derivation alone and the `argon2` program), pulling 1,000 items and pushing
// 1,000 edits (and 1,000 new items), with the
// growth of the resident set while the pull or push runs.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench_folder.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"
#include "vault/crypto/base64.h"
#include "vault/sync_pass.h"

namespace {

using namespace kelmo::vault;

// The argon2 command line below spells the same password out, so a change here has to be made
// there too.
constexpr const char* kPassword = "bench master password";

using kelmo::bench::Folder;

// The second number in statm is the resident set in pages. With 4,096-byte pages, 25,600 of them
// give 100.
double resident_mb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The order of the members matters: the vault's initializer uses the folder's path and the
// service's certificate, so both must exist first. Destruction runs the other way, so the vault
// goes before the folder and the service it uses.
struct Account {
    kelmo::test::VaultService service;
    Folder dir;
    Vault vault = *Vault::open(dir.path, {service.ca_pem()});
    Uuid personal;

    explicit Account(int items) {
        // Registration has to leave the vault unlocked, since the steps below go straight into the
        // unlocked body. A failed setup ends the program rather than producing a meaningless
        // figure.
        if (!register_blocking(vault, service.url(), "Bench", "bench@example.com", kPassword)) std::abort();
        personal = vault.with_state([](const VaultState& st) { return st.header->personal_vault_id; });
        // One body write for all the items rather than one per item.
        vault.with_state([&](VaultState& st) {
            Body& b = st.unlocked->body;
            for (int i = 0; i < items; ++i) {
                Host h;
                h.label = "host " + std::to_string(i);
                // Splitting at 250 keeps both octets in range: item 999 gets 3 and 249.
                h.address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
                h.notes = std::string(200, 'n');
                const Uuid id = Uuid::random();
                b.items[id] = LocalItem{personal, ItemKind::Host, 0, {}, h};
                // Revision 0 marks an item the service has not seen yet. The counter goes up
                // before use, so each pending edit carries its own number.
                b.pending[id] = Pending{personal, ItemKind::Host, 0, false, ++b.edit_counter};
            }
        });
    }
};

void BM_Argon2idDerivation(benchmark::State& state) {
    const Bytes salt(16, 7);
    for (auto _ : state) benchmark::DoNotOptimize(derive_account_keys(kPassword, salt, KdfParams::defaults()));
}
BENCHMARK(BM_Argon2idDerivation)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The reference `argon2` program at the same settings, for comparison.
void BM_Argon2Program(benchmark::State& state) {
    for (auto _ : state) {
        // printf '%s' adds no line feed, which argon2 would otherwise take as part of the
        // password. The settings are 3 passes, 65,536 KiB, 4 lanes and 32 bytes of output; they
        // are written by hand and have to follow KdfParams::defaults(). The time includes starting
        // the shell and the program.
        FILE* p = ::popen("printf '%s' 'bench master password' | argon2 saltsaltsaltsalt -id -t 3 -k 65536 -p 4 -l 32 -r",
                          "r");
        if (!p) {
            state.SkipWithError("cannot start argon2");
            break;
        }
        char out[128];
        // Reads to the end of the output so that the program can finish writing before pclose
        // collects its exit status.
        while (std::fgets(out, sizeof out, p)) {
        }
        // popen only starts a shell, so it succeeds even when argon2 is not installed. That case
        // shows here, as the pipeline's status is that of its last command.
        if (::pclose(p) != 0) {
            state.SkipWithError("argon2 failed (scripts/setup installs it)");
            break;
        }
    }
}
// Real time is needed because the work happens in child processes, which this process's own CPU
// time would leave out.
BENCHMARK(BM_Argon2Program)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SignIn(benchmark::State& state) {
    Account account(0);
    for (auto _ : state) {
        // Each iteration signs in from an empty folder, as a new device would; setting that up is
        // kept off the clock.
        state.PauseTiming();
        Folder dir;
        Vault device = *Vault::open(dir.path, {account.service.ca_pem()});
        state.ResumeTiming();
        if (!sign_in_blocking(device, account.service.url(), "bench@example.com", kPassword, std::nullopt))
            state.SkipWithError("sign-in failed");
    }
}
BENCHMARK(BM_SignIn)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Every item of the account edited once more, each edit on the revision the
// service holds.
void edit_all(Account& account, int round) {
    account.vault.with_state([&](VaultState& st) {
        Body& b = st.unlocked->body;
        for (auto& [id, local] : b.items) {
            // The letter changes with every round, so each edit really alters the notes: round 1
            // writes 'b', round 26 'a'. std::get relies on the account holding hosts only.
            std::get<Host>(local.item).notes = std::string(200, char('a' + round % 26));
            b.pending[id] = Pending{local.vault_id, local.kind, local.revision, false, ++b.edit_counter};
        }
    });
}

void BM_Push1000(benchmark::State& state) {
    Account account(1000);
    // Uploads the new items before the loop, so that the timed passes push edits of items the
    // service already has.
    if (auto first = sync_blocking(account.vault); !first || first->pushed != 1000) std::abort();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edit_all(account, ++round);
        const double before = resident_mb();
        state.ResumeTiming();
        auto r = sync_blocking(account.vault);
        state.PauseTiming();
        if (!r || r->pushed != 1000 || r->conflicts != 0) state.SkipWithError("push failed");
        // The difference between two readings around the pass, not a peak. Each round overwrites
        // the value, so the report shows the last one.
        state.counters["rss_growth_mb"] = resident_mb() - before;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Push1000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The first pass of an account holding 1,000 items the service has never seen.
void BM_PushNew1000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A new account for every iteration, because after one pass its items are no longer new to
        // the service.
        Account account(1000);
        const double before = resident_mb();
        state.ResumeTiming();
        auto r = sync_blocking(account.vault);
        state.PauseTiming();
        if (!r || r->pushed != 1000) state.SkipWithError("push failed");
        state.counters["rss_growth_mb"] = resident_mb() - before;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PushNew1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Pull1000(benchmark::State& state) {
    Account account(1000);
    // Puts the 1,000 items on the service, so that there is something to pull.
    if (!sync_blocking(account.vault)) std::abort();
    for (auto _ : state) {
        state.PauseTiming();
        account.vault.with_state([](VaultState& st) {
            // Items and cursors go together: the next pass has to start from the beginning and
            // fetch all 1,000 again, which the check below expects.
            st.unlocked->body.items.clear();
            st.unlocked->body.cursors.clear();
        });
        const double before = resident_mb();
        state.ResumeTiming();
        auto r = sync_blocking(account.vault);
        state.PauseTiming();
        if (!r || r->pulled != 1000) state.SkipWithError("pull failed");
        state.counters["rss_growth_mb"] = resident_mb() - before;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Pull1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One write of vault.json holding 1,000 items: a pass makes a few.
void BM_WriteVault1000(benchmark::State& state) {
    Account account(1000);
    for (auto _ : state) {
        auto w = account.vault.with_state([](VaultState& st) {
            // Encryption and the file write are timed together. If encryption fails nothing is
            // written, and its error comes back as a Status like the write's own. No pass has run,
            // so the body also holds 1,000 pending edits.
            auto text = encrypt_body(*st.header, st.unlocked->user_key, st.unlocked->body);
            return text ? write_store_file(st.dir, *st.header, std::move(*text)) : kelmo::Status(text.error());
        });
        if (!w) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteVault1000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
