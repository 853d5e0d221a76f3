/*
 * Writes a vault item as one JSON object and reads it back from an object or an array. Writing
 * visits the held record and walks its field table, and the type of the member picks the
 * write_value overload. Reading first turns the tag word into a variant index, then fills a fresh
 * record of that alternative. Both directions use the same JsonRecord tables and name arrays, so
 * what is written under a key is read from that key.
 */
#include "vault/vault_item.h"

#include "vault/vault_item_json.h"

namespace kelmo::vault {
namespace {

using Names = core::JsonEnumNames<ItemKind>;

void write_value(JsonOut& o, const std::string& v) { o.string(v); }
void write_value(JsonOut& o, std::uint16_t v) { o.number(v); }
void write_value(JsonOut& o, std::uint32_t v) { o.number(v); }
void write_value(JsonOut& o, bool v) { o.boolean(v); }
void write_value(JsonOut& o, const std::optional<std::string>& v) {
    o.optional(v, [&](const std::string& s) { o.string(s); });
}
void write_value(JsonOut& o, const Ref& v) {
    o.optional(v, [&](const Uuid& u) { o.uuid(u); });
}
void write_value(JsonOut& o, const std::optional<Timestamp>& v) {
    o.optional(v, [&](const Timestamp& t) { o.time(t); });
}
void write_value(JsonOut& o, const std::vector<std::string>& v) {
    o.begin_array();
    for (const auto& s : v) o.string(s);
    o.end_array();
}
// Writes {"A","1"} as [["A","1"]], the shape the pair reader below takes back. An array keeps the
// order and repeated names.
void write_value(JsonOut& o, const EnvList& v) {
    o.begin_array();
    for (const auto& [k, val] : v) o.begin_array().string(k).string(val).end_array();
    o.end_array();
}
template <class E>
    requires std::is_enum_v<E>
void write_value(JsonOut& o, E v) {
    // The value indexes the name list directly, so it must be one of the enumerators: EcdsaP384 is
    // 2 and gives "ecdsa_p384".
    o.string(core::JsonEnumNames<E>::names[static_cast<std::size_t>(v)]);
}

template <class T>
void write_fields(JsonOut& o, const T& rec) {
    // The comma fold runs left to right, so a key comes right before its value and members follow
    // table order. Braces and tag are the caller's job.
    std::apply([&](const auto&... f) { ((o.key(f.key), write_value(o, rec.*(f.member))), ...); },
               core::JsonRecord<T>::fields);
}

// Reads the fields of T from an array after its tag word; missing trailing values keep defaults.
template <class T>
void read_array_fields(core::JsonReader& r, T& out) {
    constexpr std::size_t n = core::json_detail::field_count<T>();
    for (std::size_t i = 0; i < n; ++i) {
        // ["snippet","a"] sets label and returns here, leaving script and tags empty.
        if (r.array_ends()) return;
        core::json_detail::field_at<T>(i, [&](const auto& f) { core::json_detail::read_field(r, out, f); },
                                       std::make_index_sequence<n>{});
    }
    // The reported length counts the tag and the first surplus element: Snippet has 3 fields, so a
    // fourth value gives 3 + 2 = 5, however many follow.
    if (!r.array_ends())
        r.fail("invalid length " + std::to_string(n + 2) + ", expected fewer elements in sequence");
}

template <std::size_t I = 0>
void read_variant(core::JsonReader& r, std::size_t index, VaultItem& out, bool array_form) {
    if constexpr (I < std::variant_size_v<VaultItem>) {
        if (index != I) return read_variant<I + 1>(r, index, out, array_form);
        using T = std::variant_alternative_t<I, VaultItem>;
        // Filled apart from out, which changes only once the whole record has been read.
        T rec{};
        if (array_form) read_array_fields(r, rec);
        else core::JsonRead<T>::read(r, rec);
        out = std::move(rec);
    }
}

std::size_t tag_index(core::JsonReader& r, std::string_view word) {
    for (std::size_t i = 0; i < Names::names.size(); ++i)
        if (Names::names[i] == word) return i;
    // No return follows, so this call must not come back.
    r.unknown_variant(word, std::vector<std::string_view>(Names::names.begin(), Names::names.end()));
}

}  // namespace

std::string_view item_kind_word(ItemKind k) { return Names::names[static_cast<std::size_t>(k)]; }

std::optional<ItemKind> item_kind_from_word(std::string_view w) {
    for (std::size_t i = 0; i < Names::names.size(); ++i)
        if (Names::names[i] == w) return static_cast<ItemKind>(i);
    return std::nullopt;
}

void write_json(JsonOut& o, const VaultItem& item) {
    o.begin_object();
    o.key("type").string(item_kind_word(item_kind(item)));
    std::visit([&](const auto& rec) { write_fields(o, rec); }, item);
    o.end_object();
}

std::string item_json(const VaultItem& item) {
    std::string s;
    JsonOut o(s);
    write_json(o, item);
    return s;
}

Result<VaultItem> read_item_json(std::string_view text) { return core::read_json<VaultItem>(text); }

}  // namespace kelmo::vault

namespace kelmo::core {

void JsonRead<std::pair<std::string, std::string>>::read(JsonReader& r, std::pair<std::string, std::string>& out) {
    r.begin_array(expecting());
    std::string* parts[2] = {&out.first, &out.second};
    for (int i = 0; i < 2; ++i) {
        // ["A"] fails here with i = 1: "invalid length 1".
        if (r.array_ends()) r.fail("invalid length " + std::to_string(i) + ", expected " + expecting());
        JsonRead<std::string>::read(r, *parts[i]);
    }
    if (!r.array_ends()) r.fail("invalid length 3, expected " + expecting());
}

void JsonRead<vault::VaultItem>::read(JsonReader& r, vault::VaultItem& out) {
    if (r.peek_kind() == JsonTokenKind::BeginArray) {
        r.next();
        if (r.array_ends()) r.fail("missing field `type`");
        if (r.peek_kind() != JsonTokenKind::String) r.invalid_type("variant identifier");
        std::size_t index = vault::tag_index(r, r.text_of(r.next()));
        vault::read_variant(r, index, out, true);
        return;
    }
    if (r.peek_kind() != JsonTokenKind::BeginObject) r.invalid_type(expecting());
    // Find "type" anywhere among the members, then read the record from the start.
    const std::size_t start = r.mark();
    r.next();
    std::optional<std::size_t> index;
    while (!r.object_ends()) {
        std::string_view k = r.key();
        if (k != "type") {
            r.skip_value();
            continue;
        }
        // A second tag fails even when it repeats the same word.
        if (index) r.fail("duplicate field `type`");
        if (r.peek_kind() != JsonTokenKind::String) r.invalid_type("variant identifier");
        index = vault::tag_index(r, r.text_of(r.next()));
    }
    if (!index) r.fail("missing field `type`");
    const std::size_t end = r.mark();
    r.reset(start);
    vault::read_variant(r, *index, out, false);
    // Leaves the reader just past the object, wherever the record reader stopped.
    r.reset(end);
}

}  // namespace kelmo::core
