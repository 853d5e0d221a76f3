#include "ssh/openssh_key.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "ssh/bcrypt_pbkdf.h"
#include "ssh/wire.h"

namespace kelmo::ssh {
namespace {

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kMagic{"openssh-key-v1\0", 15};

struct CipherInfo {
    const char* name;
    const EVP_CIPHER* (*cipher)();
    size_t key_len;
    size_t iv_len;
    size_t block;
};

const CipherInfo* find_cipher(const std::string& name) {
    static const CipherInfo table[] = {
        {"aes256-ctr", EVP_aes_256_ctr, 32, 16, 16}, {"aes192-ctr", EVP_aes_192_ctr, 24, 16, 16},
        {"aes128-ctr", EVP_aes_128_ctr, 16, 16, 16}, {"aes256-cbc", EVP_aes_256_cbc, 32, 16, 16},
        {"aes192-cbc", EVP_aes_192_cbc, 24, 16, 16}, {"aes128-cbc", EVP_aes_128_cbc, 16, 16, 16},
    };
    for (const auto& c : table) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

bool run_cipher(const CipherInfo& ci, const std::string& keyiv, const std::string& in, std::string& out,
                bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto* k = reinterpret_cast<const unsigned char*>(keyiv.data());
    if (!EVP_CipherInit_ex(ctx.get(), ci.cipher(), nullptr, k, k + ci.key_len, encrypt ? 1 : 0)) return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    out.assign(in.size() + ci.block, '\0');
    int n1 = 0, n2 = 0;
    if (!EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())))
        return false;
    if (!EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2)) return false;
    out.resize(static_cast<size_t>(n1 + n2));
    return true;
}

// Number of encoded fields after the key type in the private section.
std::optional<int> private_field_count(const std::string& type) {
    if (type == "ssh-ed25519") return 2;
    if (type == "ssh-rsa") return 6;
    if (type == "ssh-dss") return 5;
    if (type.rfind("ecdsa-sha2-", 0) == 0) return 3;
    return std::nullopt;
}

std::string armour(const std::string& blob) {
    std::string b64 = base64_encode(blob);
    std::string out(kBegin);
    out += '\n';
    for (size_t i = 0; i < b64.size(); i += 70) {
        out.append(b64, i, 70);
        out += '\n';
    }
    out += kEnd;
    out += '\n';
    wipe(b64);
    return out;
}

}  // namespace

PlainKey::~PlainKey() { wipe(private_fields); }

bool looks_like_openssh_key(const std::string& text) { return text.find(kBegin) != std::string::npos; }

Result<OpensshContainer> parse_openssh_container(const std::string& text) {
    auto b = text.find(kBegin);
    auto e = text.find(kEnd);
    if (b == std::string::npos || e == std::string::npos || e < b) {
        return make_error("not an OpenSSH private key");
    }
    auto body = text.substr(b + kBegin.size(), e - b - kBegin.size());
    auto blob = base64_decode(body);
    if (!blob) return make_error("invalid base64 data");
    if (blob->compare(0, kMagic.size(), kMagic) != 0) return make_error("missing openssh-key-v1 header");
    WireReader r(std::string_view(*blob).substr(kMagic.size()));
    OpensshContainer c;
    auto cipher = r.string();
    auto kdf = r.string();
    auto kdfopts = r.string();
    auto nkeys = r.u32();
    if (!cipher || !kdf || !kdfopts || !nkeys) return make_error("truncated key data");
    if (*nkeys != 1) return make_error("key files with more than one key are not supported");
    auto pub = r.string();
    auto priv = r.string();
    if (!pub || !priv) return make_error("truncated key data");
    c.cipher = std::string(*cipher);
    c.kdf = std::string(*kdf);
    c.public_blob = std::string(*pub);
    c.private_data = std::string(*priv);
    if (c.kdf == "bcrypt") {
        WireReader kr(*kdfopts);
        auto salt = kr.string();
        auto rounds = kr.u32();
        if (!salt || !rounds) return make_error("invalid key derivation options");
        // OpenSSH takes no fewer than one round; many more would run for minutes or for ever.
        if (*rounds < kMinBcryptRounds || *rounds > kMaxBcryptRounds)
            return make_error("unsupported key derivation settings (rounds " + std::to_string(*rounds) + ")");
        c.salt = std::string(*salt);
        c.rounds = *rounds;
    } else if (c.kdf != "none") {
        return make_error("unsupported key derivation " + c.kdf);
    }
    if (c.encrypted() && c.kdf == "none") return make_error("encrypted key without key derivation");
    wipe(*blob);
    return c;
}

std::variant<PlainKey, DecryptFailure> open_openssh_container(const OpensshContainer& c,
                                                              const std::optional<std::string>& passphrase) {
    std::string section;
    if (c.encrypted()) {
        const CipherInfo* ci = find_cipher(c.cipher);
        if (!ci) return DecryptFailure{DecryptError::Unsupported, "unsupported cipher " + c.cipher};
        if (c.private_data.size() % ci->block != 0)
            return DecryptFailure{DecryptError::Damaged, "invalid encrypted key length"};
        if (c.rounds < kMinBcryptRounds || c.rounds > kMaxBcryptRounds)
            return DecryptFailure{DecryptError::Unsupported,
                                  "unsupported key derivation settings (rounds " + std::to_string(c.rounds) + ")"};
        std::string keyiv = bcrypt_pbkdf(passphrase.value_or(""), c.salt, ci->key_len + ci->iv_len, c.rounds);
        bool ok = run_cipher(*ci, keyiv, c.private_data, section, false);
        wipe(keyiv);
        if (!ok) return DecryptFailure{DecryptError::Damaged, "decryption failed"};
    } else {
        section = c.private_data;
    }
    WireReader r(section);
    auto check1 = r.u32();
    auto check2 = r.u32();
    if (!check1 || !check2 || *check1 != *check2) {
        wipe(section);
        if (c.encrypted()) return DecryptFailure{DecryptError::WrongPassphrase, "incorrect passphrase"};
        return DecryptFailure{DecryptError::Damaged, "check numbers do not match"};
    }
    auto type = r.string();
    if (!type) {
        wipe(section);
        return DecryptFailure{DecryptError::Damaged, "truncated private key"};
    }
    PlainKey key;
    key.key_type = std::string(*type);
    key.public_blob = c.public_blob;
    auto count = private_field_count(key.key_type);
    if (!count) {
        wipe(section);
        return DecryptFailure{DecryptError::Unsupported, "unsupported key type " + key.key_type};
    }
    size_t start = section.size() - r.remaining();
    for (int i = 0; i < *count; ++i) {
        if (!r.string()) {
            wipe(section);
            return DecryptFailure{DecryptError::Damaged, "truncated private key"};
        }
    }
    size_t end = section.size() - r.remaining();
    key.private_fields = section.substr(start, end - start);
    auto comment = r.string();
    if (!comment) {
        wipe(section);
        return DecryptFailure{DecryptError::Damaged, "truncated private key"};
    }
    key.comment = std::string(*comment);
    wipe(section);
    return key;
}

Result<std::string> write_openssh_private_key(const PlainKey& key, const std::optional<std::string>& passphrase,
                                              unsigned rounds) {
    const bool encrypt = passphrase && !passphrase->empty();
    const CipherInfo* ci = find_cipher("aes256-ctr");
    const size_t block = encrypt ? ci->block : 8;
    uint32_t check = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check) != 1) {
        return make_error("random source failed");
    }
    WireWriter sec;
    sec.u32(check);
    sec.u32(check);
    sec.string(key.key_type);
    sec.raw(key.private_fields);
    sec.string(key.comment);
    for (uint8_t pad = 1; sec.data().size() % block != 0; ++pad) sec.byte(pad);
    std::string section = sec.take();

    WireWriter out;
    out.raw(kMagic);
    std::string priv;
    if (encrypt) {
        std::string salt(16, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), 16) != 1) {
            wipe(section);
            return make_error("random source failed");
        }
        std::string keyiv = bcrypt_pbkdf(*passphrase, salt, ci->key_len + ci->iv_len, rounds);
        bool ok = run_cipher(*ci, keyiv, section, priv, true);
        wipe(keyiv);
        wipe(section);
        if (!ok) return make_error("encryption failed");
        WireWriter opts;
        opts.string(salt);
        opts.u32(rounds);
        out.string("aes256-ctr");
        out.string("bcrypt");
        out.string(opts.take());
    } else {
        priv = std::move(section);
        out.string("none");
        out.string("none");
        out.string("");
    }
    out.u32(1);
    out.string(key.public_blob);
    out.string(priv);
    wipe(priv);
    std::string blob = out.take();
    std::string text = armour(blob);
    wipe(blob);
    return text;
}

}  // namespace kelmo::ssh
