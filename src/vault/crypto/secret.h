/*
 * Holds keys, buffers and text in objects that clear their own storage. SecretArray keeps a fixed
 * number of bytes inside the object, SecretBytes a heap buffer sized at run time, and SecretString
 * wraps a std::string. Copies are separate owners that wipe themselves. Spans, views and pointers
 * handed out only borrow the storage and must not outlive the object.
 */
#pragma once
// Owners of secret bytes: zeroed with sodium_memzero whenever they are
// released or overwritten. They have no stream operators, so they cannot
// end up in a log line by accident.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kelmo::vault::crypto {

template <std::size_t N>
class SecretArray {
public:
    SecretArray() = default;
    explicit SecretArray(std::span<const std::uint8_t, N> bytes) { std::memcpy(b_.data(), bytes.data(), N); }
    // Declaring the copy operations suppresses implicit moves, so moving a SecretArray copies it
    // and the source keeps its bytes until it is destroyed.
    SecretArray(const SecretArray&) = default;
    SecretArray& operator=(const SecretArray&) = default;
    // A plain memset of a dying object may be optimised away; sodium_memzero is not.
    ~SecretArray() { sodium_memzero(b_.data(), N); }

    std::uint8_t* data() { return b_.data(); }
    const std::uint8_t* data() const { return b_.data(); }
    static constexpr std::size_t size() { return N; }
    std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(b_); }
    std::span<const std::uint8_t, N> span() const { return std::span<const std::uint8_t, N>(b_); }
    operator std::span<const std::uint8_t, N>() const { return span(); }
    operator std::span<const std::uint8_t>() const { return span(); }
    std::uint8_t& operator[](std::size_t i) { return b_[i]; }
    std::uint8_t operator[](std::size_t i) const { return b_[i]; }

    // Constant-time comparison.
    friend bool operator==(const SecretArray& a, const SecretArray& b) {
        return sodium_memcmp(a.b_.data(), b.b_.data(), N) == 0;
    }

private:
    std::array<std::uint8_t, N> b_{};
};

using Key32 = SecretArray<32>;

// A heap buffer of secret bytes with a fixed size once made.
class SecretBytes {
public:
    SecretBytes() = default;
    // Size zero allocates nothing and leaves a null pointer; otherwise make_unique zero-fills the
    // buffer.
    explicit SecretBytes(std::size_t n) : p_(n ? std::make_unique<std::uint8_t[]>(n) : nullptr), n_(n) {}
    explicit SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size()) {
        if (n_) std::memcpy(p_.get(), bytes.data(), n_);
    }
    SecretBytes(const SecretBytes& o) : SecretBytes(o.span()) {}
    SecretBytes& operator=(const SecretBytes& o) {
        // The copy is made first, so a failed allocation leaves the old bytes in place; the move
        // assignment then wipes them.
        if (this != &o) *this = SecretBytes(o);
        return *this;
    }
    SecretBytes(SecretBytes&& o) noexcept : p_(std::move(o.p_)), n_(o.n_) { o.n_ = 0; }
    SecretBytes& operator=(SecretBytes&& o) noexcept {
        if (this != &o) {
            // unique_ptr frees the old buffer without clearing it, so the wipe comes first, while
            // n_ still holds its length.
            wipe();
            p_ = std::move(o.p_);
            n_ = o.n_;
            o.n_ = 0;
        }
        return *this;
    }
    ~SecretBytes() { wipe(); }

    std::uint8_t* data() { return p_.get(); }
    const std::uint8_t* data() const { return p_.get(); }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    std::span<std::uint8_t> span() { return {p_.get(), n_}; }
    std::span<const std::uint8_t> span() const { return {p_.get(), n_}; }
    operator std::span<const std::uint8_t>() const { return span(); }

    friend bool operator==(const SecretBytes& a, const SecretBytes& b) {
        // sodium_memcmp needs equal lengths, so the sizes are compared first; only the contents
        // are compared in constant time.
        return a.n_ == b.n_ && (a.n_ == 0 || sodium_memcmp(a.p_.get(), b.p_.get(), a.n_) == 0);
    }

private:
    void wipe() {
        if (p_) sodium_memzero(p_.get(), n_);
    }
    std::unique_ptr<std::uint8_t[]> p_;
    std::size_t n_ = 0;
};

// Wipes a std::string (e.g. a serialised secret) including its spare capacity.
inline void wipe_string(std::string& s) {
    // Growing to the capacity does not reallocate and makes the spare bytes writable: 5 characters
    // with a capacity of 22 clear 22 bytes.
    s.resize(s.capacity());
    sodium_memzero(s.data(), s.size());
    s.clear();
}

// A text secret (a session token): wiped when it is released, overwritten
// or moved from, so no copy stays behind in freed memory.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text) : s_(text) {}
    SecretString(const SecretString&) = default;
    SecretString& operator=(const SecretString& o) {
        if (this != &o) {
            // Assignment may free the old buffer for a larger one, so it is wiped beforehand.
            wipe_string(s_);
            s_ = o.s_;
        }
        return *this;
    }
    // A short string can live inside the object, where a move merely copies it, so the source
    // needs its own wipe.
    SecretString(SecretString&& o) noexcept : s_(std::move(o.s_)) { wipe_string(o.s_); }
    SecretString& operator=(SecretString&& o) noexcept {
        if (this != &o) {
            wipe_string(s_);
            s_ = std::move(o.s_);
            wipe_string(o.s_);
        }
        return *this;
    }
    ~SecretString() { wipe_string(s_); }

    std::string_view view() const { return s_; }
    bool empty() const { return s_.empty(); }

    friend bool operator==(const SecretString& a, std::string_view b) { return a.view() == b; }

private:
    std::string s_;
};

}  // namespace kelmo::vault::crypto
