// deps: kelmo_ssh
// One passphrase try of a key file at the largest key derivation settings we
// take: PuTTY's Argon2 work bound at its three corners and OpenSSH's bcrypt
// rounds. Each should stay about a second.
#include <benchmark/benchmark.h>

#include <string>

#include "ssh/lib.h"
#include "ssh/openssh_key.h"
#include "ssh/wire.h"

namespace {

using namespace kelmo::ssh;

std::string putty_key(const std::string& memory, const std::string& passes) {
    std::string text = "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: aes256-cbc\nComment: bench\n";
    text += "Public-Lines: 1\n" + base64_encode(std::string("\0\0\0\x0bssh-ed25519", 15)) + "\n";
    text += "Key-Derivation: Argon2id\nArgon2-Memory: " + memory + "\nArgon2-Passes: " + passes +
            "\nArgon2-Parallelism: 1\nArgon2-Salt: 00112233445566778899aabbccddeeff\n";
    return text + "Private-Lines: 1\n" + base64_encode(std::string(16, 'x')) + "\nPrivate-MAC: 00\n";
}

std::string openssh_key(std::uint32_t rounds) {
    WireWriter opts;
    opts.string(std::string(16, 's'));
    opts.u32(rounds);
    WireWriter w;
    w.raw(std::string("openssh-key-v1", 15));
    w.string("aes256-ctr");
    w.string("bcrypt");
    w.string(opts.data());
    w.u32(1);
    w.string("public");
    w.string(std::string(32, 'p'));
    w.string(std::string(64, 'e'));
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    const std::string b64 = base64_encode(w.data());
    for (size_t i = 0; i < b64.size(); i += 70) text += b64.substr(i, 70) + "\n";
    return text + "-----END OPENSSH PRIVATE KEY-----\n";
}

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
