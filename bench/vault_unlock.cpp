// deps: kelmo_vault
// Unlock time (Argon2id at the new-account settings dominates) and the
// throughput of item decryption.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

#include "bench_folder.h"
#include "vault/item_crypto.h"
#include "vault/vault.h"

namespace {

using namespace kelmo::vault;

using kelmo::bench::Folder;

// The argument is the number of saved items. Comparing 0 with 200 separates the fixed cost of
// deriving the key from the cost that grows with the vault.
void BM_Unlock(benchmark::State& state) {
    Folder dir;
    Vault vault = std::move(*Vault::open(dir.path));
    if (!vault.create_local_account_blocking("Bench", "bench@example.com", "bench master password").ok()) {
        state.SkipWithError("cannot create the account");
        return;
    }
    // Relies on a new account starting with at least one vault.
    const Uuid personal = vault.vaults()[0].id;
    for (int i = 0; i < state.range(0); ++i) {
        Host h;
        h.label = "host " + std::to_string(i);
        h.address = "10.0.0." + std::to_string(i % 250);
        (void)vault.save_item_blocking(std::nullopt, personal, h);
    }
    for (auto _ : state) {
        // Every iteration has to start locked, so locking is part of the measured time.
        vault.lock();
        if (!vault.unlock_blocking("bench master password").ok()) state.SkipWithError("unlock failed");
    }
}
BENCHMARK(BM_Unlock)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_DecryptItem(benchmark::State& state) {
    Key32 key = random_key32();
    Uuid id = Uuid::random(), vault = Uuid::random();
    Host h;
    h.label = "web server";
    h.address = "web.example.com";
    h.tags = {"prod", "eu-west"};
    h.notes = std::string(static_cast<std::size_t>(state.range(0)), 'n');
    // Encrypted once, outside the loop. The envelope carries the same id, vault and revision 1
    // that were given to encrypt_item.
    ItemEnvelope env{id, vault, ItemKind::Host, 1, *encrypt_item(key, id, vault, 1, h), false};
    for (auto _ : state) {
        auto item = decrypt_item(key, env);
        benchmark::DoNotOptimize(item);
    }
    state.SetItemsProcessed(state.iterations());
    // Counts ciphertext, not just the notes, so the rate is meaningful even for the argument 0,
    // where the notes are empty.
    state.SetBytesProcessed(state.iterations() * std::int64_t(env.ciphertext.size()));
}
BENCHMARK(BM_DecryptItem)->Arg(0)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
