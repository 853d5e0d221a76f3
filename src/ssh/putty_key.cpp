#include "ssh/putty_key.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>
#include <memory>
#include <sstream>

#include "ssh/wire.h"

namespace kelmo::ssh {
namespace {

struct PpkFile {
    int version = 0;
    std::string algorithm;
    std::map<std::string, std::string> headers;
    std::string public_blob;
    std::string private_blob;
};

// Argon2 settings a key file may ask for: one passphrase try costs at most
// about a second. PuTTY tunes the passes to a time budget (its default is
// 8 MiB for 100 ms), so a small memory cost comes with many passes; what is
// bounded is the work, memory times passes plus one pass for first touching
// the memory: 512 MiB x 1, 128 MiB x 7 or 8 KiB x 131,071 each take about a
// second of one core.
constexpr std::uint32_t kMaxArgon2MemoryKib = 512 * 1024;
constexpr std::uint64_t kMaxArgon2Work = 1024 * 1024;  // KiB x passes
constexpr std::uint32_t kMaxArgon2Parallelism = 16;

// A whole decimal text, without sign or white space.
std::optional<std::uint32_t> decimal_u32(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::string strip_cr(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

DecryptFailure damaged(std::string text) { return DecryptFailure{DecryptError::Damaged, std::move(text)}; }

std::variant<PpkFile, DecryptFailure> parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    PpkFile f;
    auto read_lines = [&](std::uint32_t n, std::string& out) -> bool {
        std::string b64;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!std::getline(in, line)) return false;
            b64 += strip_cr(line);
        }
        auto d = base64_decode(b64);
        if (!d) return false;
        out = std::move(*d);
        return true;
    };
    while (std::getline(in, line)) {
        line = strip_cr(line);
        if (line.empty()) continue;
        auto colon = line.find(": ");
        if (colon == std::string::npos) return damaged("malformed PuTTY key line");
        std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        if (name.rfind("PuTTY-User-Key-File-", 0) == 0) {
            const auto version = decimal_u32(std::string_view(name).substr(20));
            f.version = version && *version <= 3 ? static_cast<int>(*version) : 0;
            f.algorithm = value;
        } else if (name == "Public-Lines") {
            const auto n = decimal_u32(value);
            if (!n || !read_lines(*n, f.public_blob)) return damaged("invalid public key lines");
        } else if (name == "Private-Lines") {
            const auto n = decimal_u32(value);
            if (!n || !read_lines(*n, f.private_blob)) return damaged("invalid private key lines");
        } else {
            f.headers[name] = value;
        }
    }
    if (f.version != 2 && f.version != 3) return DecryptFailure{DecryptError::Unsupported, "unsupported PuTTY key version"};
    return f;
}

std::optional<std::string> unhex(std::string_view h) {
    if (h.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < h.size(); i += 2) {
        unsigned v = 0;
        auto [ptr, ec] = std::from_chars(h.data() + i, h.data() + i + 2, v, 16);
        if (ec != std::errc() || ptr != h.data() + i + 2) return std::nullopt;
        out.push_back(static_cast<char>(v));
    }
    return out;
}

struct Argon2Settings {
    std::string salt;
    std::uint32_t memory_kib = 0, passes = 0, parallelism = 0;
};

DecryptFailure unsupported_kdf(std::string_view field, std::string_view value) {
    if (value.size() > 40) value = value.substr(0, 40);
    return DecryptFailure{DecryptError::Unsupported,
                          "unsupported key derivation settings (" + std::string(field) + " " + std::string(value) + ")"};
}

// The header's Argon2 numbers, each refused before any work when it is no
// number or asks for more than kMaxArgon2*.
std::variant<Argon2Settings, DecryptFailure> argon2_settings(std::map<std::string, std::string>& headers) {
    Argon2Settings a;
    struct Field {
        const char* name;
        std::uint32_t* out;
        std::uint32_t max;
    };
    for (const Field& f : {Field{"Argon2-Memory", &a.memory_kib, kMaxArgon2MemoryKib},
                           Field{"Argon2-Passes", &a.passes, std::numeric_limits<std::uint32_t>::max()},
                           Field{"Argon2-Parallelism", &a.parallelism, kMaxArgon2Parallelism}}) {
        const std::string& text = headers[f.name];
        const auto n = decimal_u32(text);
        if (!n || *n == 0 || *n > f.max) return unsupported_kdf(f.name, text.empty() ? "missing" : text);
        *f.out = *n;
    }
    if (std::uint64_t(a.memory_kib) * (std::uint64_t(a.passes) + 1) > kMaxArgon2Work)
        return unsupported_kdf("Argon2-Passes", headers["Argon2-Passes"]);
    auto salt = unhex(headers["Argon2-Salt"]);
    if (!salt || salt->empty()) return unsupported_kdf("Argon2-Salt", headers["Argon2-Salt"].empty() ? "missing" : headers["Argon2-Salt"]);
    a.salt = std::move(*salt);
    return a;
}

std::string hex(const unsigned char* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string sha1(std::string_view a) {
    unsigned char md[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(a.data()), a.size(), md);
    return std::string(reinterpret_cast<char*>(md), sizeof md);
}

bool aes256_cbc_decrypt(const std::string& key, const std::string& iv, std::string& data) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (data.size() % 16) return false;
    if (!EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                            reinterpret_cast<const unsigned char*>(iv.data())))
        return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(data.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    if (!EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                           reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())))
        return false;
    if (!EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2)) return false;
    out.resize(static_cast<size_t>(n1 + n2));
    wipe(data);
    data = std::move(out);
    return true;
}

// OpenSSH private fields from PuTTY's public and private blobs.
std::optional<std::string> to_openssh_fields(const std::string& alg, const std::string& pub, const std::string& priv) {
    WireReader pr(pub), vr(priv);
    auto type = pr.string();
    if (!type || *type != alg) return std::nullopt;
    WireWriter w;
    if (alg == "ssh-rsa") {
        auto e = pr.string(), n = pr.string();
        auto d = vr.string(), p = vr.string(), q = vr.string(), iqmp = vr.string();
        if (!e || !n || !d || !p || !q || !iqmp) return std::nullopt;
        w.mpint(*n), w.mpint(*e), w.mpint(*d), w.mpint(*iqmp), w.mpint(*p), w.mpint(*q);
    } else if (alg.rfind("ecdsa-sha2-", 0) == 0) {
        auto curve = pr.string(), q = pr.string();
        auto d = vr.string();
        if (!curve || !q || !d) return std::nullopt;
        w.string(*curve), w.string(*q), w.mpint(*d);
    } else if (alg == "ssh-ed25519") {
        auto pk = pr.string();
        auto sk = vr.string();
        if (!pk || pk->size() != 32 || !sk || sk->size() > 32) return std::nullopt;
        std::string seed(*sk);
        seed.resize(32, '\0');  // little-endian integer form: zeros at the end
        std::string both = seed + std::string(*pk);
        w.string(*pk), w.string(both);
        wipe(seed);
        wipe(both);
    } else {
        return std::nullopt;
    }
    return w.take();
}

}  // namespace

bool looks_like_putty_key(const std::string& text) { return text.rfind("PuTTY-User-Key-File-", 0) == 0; }

bool putty_key_encrypted(const std::string& text) {
    auto p = text.find("\nEncryption: ");
    if (p == std::string::npos) return false;
    return text.compare(p + 13, 4, "none") != 0;
}

std::variant<PlainKey, DecryptFailure> read_putty_key(const std::string& text,
                                                      const std::optional<std::string>& passphrase) {
    auto parsed = parse(text);
    if (auto* f = std::get_if<DecryptFailure>(&parsed)) return *f;
    auto& f = std::get<PpkFile>(parsed);
    const std::string enc = f.headers["Encryption"];
    const std::string comment = f.headers["Comment"];
    const bool encrypted = enc != "none";
    if (encrypted && enc != "aes256-cbc") return DecryptFailure{DecryptError::Unsupported, "unsupported PuTTY cipher " + enc};
    const std::string pass = passphrase.value_or("");
    std::string mac_key;
    const EVP_MD* md = f.version == 2 ? EVP_sha1() : EVP_sha256();
    if (f.version == 2) {
        mac_key = sha1("putty-private-key-file-mac-key" + pass);
        if (encrypted) {
            std::string k = sha1(std::string("\0\0\0\0", 4) + pass) + sha1(std::string("\0\0\0\1", 4) + pass);
            k.resize(32);
            bool ok = aes256_cbc_decrypt(k, std::string(16, '\0'), f.private_blob);
            wipe(k);
            if (!ok) return damaged("invalid encrypted key length");
        }
    } else if (encrypted) {
        const std::string kdf = f.headers["Key-Derivation"];
        if (kdf != "Argon2i" && kdf != "Argon2d" && kdf != "Argon2id") return unsupported_kdf("Key-Derivation", kdf);
        argon2_type type = kdf == "Argon2i" ? Argon2_i : kdf == "Argon2d" ? Argon2_d : Argon2_id;
        auto settings = argon2_settings(f.headers);
        if (auto* failure = std::get_if<DecryptFailure>(&settings)) return *failure;
        const auto& a = std::get<Argon2Settings>(settings);
        const auto* salt = &a.salt;
        const std::uint32_t mem = a.memory_kib, passes = a.passes, par = a.parallelism;
        std::string out(80, '\0');
        int rc = argon2_hash(passes, mem, par, pass.data(), pass.size(), salt->data(), salt->size(), out.data(),
                             out.size(), nullptr, 0, type, ARGON2_VERSION_13);
        if (rc != ARGON2_OK) return damaged(std::string("key derivation failed: ") + argon2_error_message(rc));
        bool ok = aes256_cbc_decrypt(out.substr(0, 32), out.substr(32, 16), f.private_blob);
        mac_key = out.substr(48, 32);
        wipe(out);
        if (!ok) return damaged("invalid encrypted key length");
    }
    WireWriter macdata;
    macdata.string(f.algorithm);
    macdata.string(enc);
    macdata.string(comment);
    macdata.string(f.public_blob);
    macdata.string(f.private_blob);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int maclen = 0;
    HMAC(md, mac_key.data(), static_cast<int>(mac_key.size()), reinterpret_cast<const unsigned char*>(macdata.data().data()),
         macdata.data().size(), mac, &maclen);
    wipe(mac_key);
    wipe(macdata.data());
    if (hex(mac, maclen) != f.headers["Private-MAC"]) {
        wipe(f.private_blob);
        if (encrypted) return DecryptFailure{DecryptError::WrongPassphrase, "incorrect passphrase"};
        return damaged("PuTTY key MAC check failed");
    }
    auto fields = to_openssh_fields(f.algorithm, f.public_blob, f.private_blob);
    wipe(f.private_blob);
    if (!fields) return DecryptFailure{DecryptError::Unsupported, "unsupported PuTTY key type " + f.algorithm};
    PlainKey key;
    key.key_type = f.algorithm;
    key.public_blob = f.public_blob;
    key.private_fields = std::move(*fields);
    key.comment = comment;
    return key;
}

}  // namespace kelmo::ssh
