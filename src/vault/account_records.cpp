/*
 * Writes the account records as JSON and reads back the one record whose shape varies, the vault
 * owner. The other records are read through the field tables in account_records_json.h, so a key
 * renamed here must be renamed there too.
 */
#include "vault/account_records.h"

#include "vault/account_records_json.h"
#include "vault/json_text.h"

namespace kelmo::vault {

// Indexes the table by the enumerator's value, so ReadOnly = 3 gives "read_only". The names are
// string literals, which makes data() a terminated C string.
const char* org_role_word(OrgRole r) {
    return core::JsonEnumNames<OrgRole>::names[static_cast<std::size_t>(r)].data();
}

void write_json(JsonOut& o, const KdfParams& v) {
    o.begin_object();
    o.key("algorithm").string(v.algorithm);
    o.key("memory_kib").number(v.memory_kib);
    o.key("iterations").number(v.iterations);
    o.key("parallelism").number(v.parallelism);
    o.end_object();
}

void write_json(JsonOut& o, const PublicKeys& v) {
    o.begin_object();
    o.key("kem_x25519").string(v.kem_x25519);
    o.key("kem_mlkem768").string(v.kem_mlkem768);
    o.key("sig_ed25519").string(v.sig_ed25519);
    o.key("sig_mldsa65").string(v.sig_mldsa65);
    o.end_object();
}

// Two shapes: the bare string "personal", or an object such as {"org": id}.
void write_json(JsonOut& o, const VaultOwner& v) {
    if (v.personal()) {
        o.string("personal");
        return;
    }
    o.begin_object().key("org").uuid(*v.org).end_object();
}

void write_json(JsonOut& o, const VaultInfo& v) {
    o.begin_object();
    o.key("id").uuid(v.id);
    o.key("name").string(v.name);
    // The key is written alone, then the overload for VaultOwner supplies its value, string or
    // object.
    o.key("owner");
    write_json(o, v.owner);
    o.key("key_generation").number(v.key_generation);
    o.key("item_count").number(v.item_count);
    o.key("my_role").string(org_role_word(v.my_role));
    o.end_object();
}

void write_json(JsonOut& o, const Org& v) {
    o.begin_object();
    o.key("id").uuid(v.id);
    o.key("name").string(v.name);
    o.key("my_role").string(org_role_word(v.my_role));
    o.key("member_count").number(v.member_count);
    o.key("created_at").time(v.created_at);
    o.end_object();
}

}  // namespace kelmo::vault

namespace kelmo::core {

// Accepts "personal", {"personal": null} and {"org": id}. The fail calls have no return after
// them: the code relies on their not coming back.
void JsonRead<vault::VaultOwner>::read(JsonReader& r, vault::VaultOwner& out) {
    static const std::vector<std::string_view> words = {"personal", "org"};
    if (r.peek_kind() == JsonTokenKind::String) {
        std::string_view w = r.text_of(r.peek());
        if (w == "personal") {
            r.next();
            out = {};
            return;
        }
        // A known word, but it needs an id, so it gets its own message rather than the one for
        // unknown variants.
        if (w == "org") {
            r.next();
            r.fail("invalid type: unit variant, expected newtype variant");
        }
        r.next();
        r.unknown_variant(w, words);
    }
    if (r.peek_kind() != JsonTokenKind::BeginObject) r.fail_at_next("expected value");
    r.next();
    if (r.peek_kind() != JsonTokenKind::Key) r.fail_at_next("expected value");
    std::string_view k = r.key();
    if (k == "org") {
        vault::Uuid id;
        JsonRead<vault::Uuid>::read(r, id);
        out.org = id;
    } else if (k == "personal") {
        if (r.peek_kind() != JsonTokenKind::Null) r.invalid_type("unit variant");
        r.next();
        out = {};
    } else {
        r.unknown_variant(k, words);
    }
    // Exactly one key is allowed; a second one after a valid owner is an error.
    if (!r.object_ends()) r.fail("expected value");
}

}  // namespace kelmo::core
