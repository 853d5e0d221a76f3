#pragma once
// SSH wire encoding (RFC 4251): uint32, string, mpint; and base64.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::ssh {

class WireWriter {
public:
    void u32(uint32_t v);
    void u64(uint64_t v);
    void byte(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void string(std::string_view s);
    // Big-endian magnitude, a leading zero added when the high bit is set.
    void mpint(std::string_view magnitude);
    void raw(std::string_view s) { out_.append(s); }
    std::string& data() { return out_; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

class WireReader {
public:
    explicit WireReader(std::string_view data) : d_(data) {}
    std::optional<uint32_t> u32();
    std::optional<uint64_t> u64();
    std::optional<std::string_view> string();
    std::optional<std::string_view> raw(size_t n);
    size_t remaining() const { return d_.size() - pos_; }
    bool done() const { return pos_ == d_.size(); }

private:
    std::string_view d_;
    size_t pos_ = 0;
};

std::string base64_encode(std::string_view data, bool pad = true);
std::optional<std::string> base64_decode(std::string_view text);

// Overwrites a buffer with zeros in a way the compiler keeps.
void wipe(std::string& s);

}  // namespace kelmo::ssh
