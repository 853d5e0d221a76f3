/*
 * Turns bytes into hex text and back, and loads JSON test vectors from the source tree.
 */
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelmo::vault::test {

// Two digits make one byte, so "0aff" gives 10 and 255. An odd last digit is dropped by the
// division.
inline std::vector<std::uint8_t> unhex(const std::string& s) {
    std::vector<std::uint8_t> out(s.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::uint8_t(std::stoi(s.substr(2 * i, 2), nullptr, 16));
    return out;
}

inline std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        // The high half comes first: 63 is written as "3f".
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
template <class C>
std::string hex(const C& c) {
    return hex(c.data(), c.size());
}

// Reads one of the committed vector files under tests/vault/vectors.
inline nlohmann::json load_vectors(const std::string& name) {
    // Without the variable the path starts at the current folder, so the tests must then run from
    // the source root.
    const char* root = std::getenv("KELMO_SOURCE_DIR");
    std::string path = std::string(root ? root : ".") + "/tests/vault/vectors/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    return nlohmann::json::parse(in);
}

}  // namespace kelmo::vault::test
