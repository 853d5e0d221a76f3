// deps: kelmo_ssh
// One passphrase try of a key file at the largest key derivation settings we
// take: PuTTY's Argon2 work bound at its three corners and OpenSSH's bcrypt
// rounds. Each should stay about a second.
#include <benchmark/benchmark.h>

#include <string>

#include "ssh/lib.h"
#include "ssh/openssh_key.h"
#include "../tests/support/key_files.h"

namespace {

using namespace kelmo::ssh;

std::string putty_key(const std::string& memory, const std::string& passes) {
    return kelmo::test::putty_argon2_key({{"Argon2-Memory", memory}, {"Argon2-Passes", passes}});
}

// With a sealed part, so a try derives the key and decrypts.
std::string openssh_key(std::uint32_t rounds) { return kelmo::test::openssh_bcrypt_key(rounds, 64); }

void try_passphrase(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto key = import_private_key("bench", text, std::string("wrong"));
        if (key.ok() || key.error().message().find("wrong passphrase") == std::string::npos)
            state.SkipWithError(key.ok() ? "the key opened" : key.error().message().c_str());
    }
}

void BM_PuttyLargestMemory(benchmark::State& state) { try_passphrase(state, putty_key("524288", "1")); }
void BM_PuttyMiddle(benchmark::State& state) { try_passphrase(state, putty_key("131072", "7")); }
void BM_PuttyMostPasses(benchmark::State& state) { try_passphrase(state, putty_key("8", "131071")); }
void BM_OpensshMostRounds(benchmark::State& state) { try_passphrase(state, openssh_key(kMaxBcryptRounds)); }

BENCHMARK(BM_PuttyLargestMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PuttyMiddle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PuttyMostPasses)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpensshMostRounds)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
