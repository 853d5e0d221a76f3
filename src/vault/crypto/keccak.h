#pragma once
// Keccak-f[1600] sponge with the SHA3 and SHAKE parameter sets. SHAKE can be
// absorbed and squeezed incrementally, which the lattice schemes need for
// their rejection sampling.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelmo::vault::crypto {

void keccak_f1600(std::array<std::uint64_t, 25>& state);

// One sponge with rate `rate` bytes and domain byte `domain` (0x06 for SHA3,
// 0x1f for SHAKE). absorb() may be called until the first squeeze().
class KeccakSponge {
public:
    KeccakSponge(std::size_t rate, std::uint8_t domain) : rate_(rate), domain_(domain) {}
    ~KeccakSponge();
    KeccakSponge(const KeccakSponge&) = default;
    KeccakSponge& operator=(const KeccakSponge&) = default;

    void absorb(std::span<const std::uint8_t> data);
    void squeeze(std::span<std::uint8_t> out);
    void reset();

private:
    void pad_and_switch();

    std::array<std::uint64_t, 25> state_{};
    std::size_t rate_;
    std::size_t pos_ = 0;
    std::uint8_t domain_;
    bool squeezing_ = false;
};

class Shake128 : public KeccakSponge {
public:
    static constexpr std::size_t rate = 168;
    Shake128() : KeccakSponge(rate, 0x1f) {}
};

class Shake256 : public KeccakSponge {
public:
    static constexpr std::size_t rate = 136;
    Shake256() : KeccakSponge(rate, 0x1f) {}
};

class Sha3_256 : public KeccakSponge {
public:
    Sha3_256() : KeccakSponge(136, 0x06) {}
    std::array<std::uint8_t, 32> finish() {
        std::array<std::uint8_t, 32> out{};
        squeeze(out);
        return out;
    }
};

class Sha3_512 : public KeccakSponge {
public:
    Sha3_512() : KeccakSponge(72, 0x06) {}
    std::array<std::uint8_t, 64> finish() {
        std::array<std::uint8_t, 64> out{};
        squeeze(out);
        return out;
    }
};

std::array<std::uint8_t, 32> sha3_256(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 64> sha3_512(std::span<const std::uint8_t> data);

}  // namespace kelmo::vault::crypto
