/*
 * Writes the request structs out as JSON text. Each to_json hands a lambda to object, which opens
 * the outer braces, lets the lambda append its pairs, closes them and returns the string. Records
 * inside a body go through write_json, which writes a whole object and so has to follow a key or
 * stand as an array element. Everything is appended to one string through one JsonOut, so the
 * order of the calls is the order of the keys.
 */
#include "vault/api/requests.h"

#include "vault/json_text.h"
#include "vault/vault_item.h"

namespace kelmo::vault::api {
namespace {

// Calls each once per element, in vector order. The callback has to write exactly one value per
// call; an empty vector gives [].
template <class T, class F>
void array(JsonOut& o, const std::vector<T>& items, F&& each) {
    o.begin_array();
    for (const auto& v : items) each(v);
    o.end_array();
}

// The callback writes pairs only and must close whatever it opens, because the outer braces are
// added here. A TotpConfirmRequest with code 123456 gives {"code":"123456"}.
template <class F>
std::string object(F&& fill) {
    std::string out;
    // The writer fills out, so the string has to be declared before it and outlive it.
    JsonOut o(out);
    o.begin_object();
    fill(o);
    o.end_object();
    return out;
}

void write_strings(JsonOut& o, const std::vector<std::string>& v) {
    array(o, v, [&](const std::string& s) { o.string(s); });
}

// The KeyGrant writer is defined further down; its declaration in requests.h is what lets this
// call compile.
void write_grants(JsonOut& o, const std::vector<KeyGrant>& grants) {
    array(o, grants, [&](const KeyGrant& g) { write_json(o, g); });
}

}  // namespace

// Key names match the HybridSignature table in records_json.h, which reads the same record back.
void write_json(JsonOut& o, const HybridSignature& v) {
    o.begin_object().key("ed25519").string(v.ed25519).key("mldsa65").string(v.mldsa65).end_object();
}

void write_json(JsonOut& o, const KeyGrant& v) {
    o.begin_object();
    o.key("vault_id").uuid(v.vault_id);
    o.key("user_id").uuid(v.user_id);
    o.key("key_generation").number(v.key_generation);
    o.key("granted_by").uuid(v.granted_by);
    o.key("kem_ct_x25519").string(v.kem_ct_x25519);
    o.key("kem_ct_mlkem768").string(v.kem_ct_mlkem768);
    o.key("wrapped_key").string(v.wrapped_key);
    // The value comes from another overload, so key and value are two statements. Nothing may be
    // written between them, or it would become the value of "signature".
    o.key("signature");
    write_json(o, v.signature);
    o.end_object();
}

// Shared by registration, organisation creation and vault creation, so a key added here changes
// all three bodies.
void write_json(JsonOut& o, const NewVaultBody& v) {
    o.begin_object();
    o.key("id").uuid(v.id);
    o.key("name").string(v.name);
    o.key("grants");
    write_grants(o, v.grants);
    o.end_object();
}

void write_json(JsonOut& o, const AccessPolicy& v) {
    o.begin_object();
    o.key("id").uuid(v.id);
    o.key("org_id").uuid(v.org_id);
    o.key("name").string(v.name);
    o.key("roles");
    // Roles go out as words, so the numeric values of OrgRole are not part of the wire format.
    array(o, v.roles, [&](OrgRole r) { o.string(org_role_word(r)); });
    o.key("principals");
    write_strings(o, v.principals);
    o.key("host_patterns");
    write_strings(o, v.host_patterns);
    o.key("max_ttl_secs").number(v.max_ttl_secs);
    o.end_object();
}

std::string to_json(const PreloginRequest& r) {
    return object([&](JsonOut& o) { o.key("email").string(r.email); });
}

std::string to_json(const LoginRequest& r) {
    return object([&](JsonOut& o) {
        o.key("email").string(r.email);
        o.key("auth_key").string(r.auth_key);
        // The lambda runs only when a value is held; without one the body has "totp":null. An
        // empty string is a value and is written as "".
        o.key("totp").optional(r.totp, [&](const std::string& s) { o.string(s); });
        o.key("device").optional(r.device, [&](const std::string& s) { o.string(s); });
    });
}

// The account's keys and its first vault go in one body, so there is no separate
// CreateVaultRequest for the personal vault.
std::string to_json(const RegisterRequest& r) {
    return object([&](JsonOut& o) {
        o.key("user_id").uuid(r.user_id);
        o.key("email").string(r.email);
        o.key("name").string(r.name);
        o.key("kdf_salt").string(r.kdf_salt);
        o.key("kdf");
        write_json(o, r.kdf);
        o.key("auth_key").string(r.auth_key);
        o.key("wrapped_user_key").string(r.wrapped_user_key);
        o.key("recovery_wrapped_user_key").string(r.recovery_wrapped_user_key);
        o.key("recovery_auth").string(r.recovery_auth);
        o.key("public_keys");
        write_json(o, r.public_keys);
        o.key("encrypted_private_keys").string(r.encrypted_private_keys);
        o.key("personal_vault");
        write_json(o, r.personal_vault);
    });
}

std::string to_json(const RecoverStartRequest& r) {
    return object([&](JsonOut& o) {
        o.key("email").string(r.email);
        o.key("recovery_auth").string(r.recovery_auth);
    });
}

// Email and recovery_auth are sent again, so this body stands on its own. The salt, KDF settings,
// auth_key and wrapped_user_key are replaced together; the recovery-wrapped key and the private
// keys are not part of it.
std::string to_json(const RecoverFinishRequest& r) {
    return object([&](JsonOut& o) {
        o.key("email").string(r.email);
        o.key("recovery_auth").string(r.recovery_auth);
        o.key("kdf_salt").string(r.kdf_salt);
        o.key("kdf");
        write_json(o, r.kdf);
        o.key("auth_key").string(r.auth_key);
        o.key("wrapped_user_key").string(r.wrapped_user_key);
    });
}

std::string to_json(const TotpConfirmRequest& r) {
    return object([&](JsonOut& o) { o.key("code").string(r.code); });
}

std::string to_json(const CreateOrgRequest& r) {
    return object([&](JsonOut& o) {
        o.key("id").uuid(r.id);
        o.key("name").string(r.name);
        o.key("vault");
        write_json(o, r.vault);
    });
}

// The vault sits under its own key, as in CreateOrgRequest, and is not spread over the outer
// object.
std::string to_json(const CreateVaultRequest& r) {
    return object([&](JsonOut& o) {
        o.key("vault");
        write_json(o, r.vault);
    });
}

std::string to_json(const CreateInviteRequest& r) {
    return object([&](JsonOut& o) {
        o.key("email").string(r.email);
        o.key("role").string(org_role_word(r.role));
    });
}

std::string to_json(const RoleRequest& r) {
    return object([&](JsonOut& o) { o.key("role").string(org_role_word(r.role)); });
}

std::string to_json(const AcceptInviteRequest& r) {
    return object([&](JsonOut& o) { o.key("token").string(r.token); });
}

std::string to_json(const ConfirmMemberRequest& r) {
    return object([&](JsonOut& o) {
        o.key("grants");
        write_grants(o, r.grants);
    });
}

// Nests three levels: rotations, then grants and items within each. A rotation to generation 3
// with empty lists still writes "new_generation":3,"grants":[],"items":[].
std::string to_json(const RemoveMemberRequest& r) {
    return object([&](JsonOut& o) {
        o.key("rotations");
        array(o, r.rotations, [&](const KeyRotation& k) {
            o.begin_object();
            o.key("vault_id").uuid(k.vault_id);
            o.key("new_generation").number(k.new_generation);
            o.key("grants");
            write_grants(o, k.grants);
            o.key("items");
            array(o, k.items, [&](const RotatedItem& i) {
                o.begin_object().key("id").uuid(i.id).key("ciphertext").string(i.ciphertext).end_object();
            });
            o.end_object();
        });
    });
}

std::string to_json(const PolicyRequest& r) {
    return object([&](JsonOut& o) {
        o.key("policy");
        write_json(o, r.policy);
    });
}

std::string to_json(const IssueCertificateRequest& r) {
    return object([&](JsonOut& o) {
        o.key("public_key").string(r.public_key);
        o.key("principal").string(r.principal);
        o.key("host").string(r.host);
        o.key("ttl_secs").optional(r.ttl_secs, [&](std::uint32_t v) { o.number(v); });
    });
}

// Cursors form an object keyed by vault id, not an array. One vault at 41 and a limit of 100 give
// "cursors":{...:41},"limit":100; with no cursors the object is {}.
std::string to_json(const PullRequest& r) {
    return object([&](JsonOut& o) {
        o.key("cursors").begin_object();
        // The id text is the key itself. The map holds each id once, so no key is repeated.
        for (const auto& [vault, seq] : r.cursors) o.key(vault.text()).number(seq);
        o.end_object();
        o.key("limit").optional(r.limit, [&](std::uint32_t v) { o.number(v); });
    });
}

// A deletion is an ordinary change with deleted set to true and carries the same seven keys,
// ciphertext included.
std::string to_json(const PushRequest& r) {
    return object([&](JsonOut& o) {
        o.key("changes");
        array(o, r.changes, [&](const ItemChange& c) {
            o.begin_object();
            o.key("id").uuid(c.id);
            o.key("vault_id").uuid(c.vault_id);
            o.key("kind").string(item_kind_word(c.kind));
            o.key("base_revision").number(c.base_revision);
            o.key("key_generation").number(c.key_generation);
            o.key("ciphertext").string(c.ciphertext);
            // Written for live items too, as false.
            o.key("deleted").boolean(c.deleted);
            o.end_object();
        });
    });
}

}  // namespace kelmo::vault::api
