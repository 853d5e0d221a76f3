#pragma once
// A JSON value shared between copies and never changed once shared: copying
// it copies a pointer, so rows can cross threads and snapshots cheaply. A
// change goes to a copy of its own unless this is the value's only holder.
// A value can also be held as its text, parsed on its first read: a listed
// object's text is a fraction of its parsed members, and most rows of a big
// list are never opened.
#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kelmo::core {

// Reads a held text back into the value it was parsed into before.
class JsonTextReader {
public:
    virtual ~JsonTextReader() = default;
    virtual nlohmann::ordered_json read(std::string_view text) const = 0;
};

// A piece of a text block that the pieces cut from it share: a list's
// entries keep their answer's text in a few large blocks, not one small
// allocation each.
struct TextPiece {
    std::shared_ptr<const std::string> block;
    std::string_view text;
};

class SharedJson {
public:
    using Json = nlohmann::ordered_json;

    // Null JSON, as a default-made value is.
    SharedJson() = default;
    // Takes the value over (pass it moved in to avoid a copy).
    SharedJson(Json value);  // NOLINT(google-explicit-constructor): a row's object is assigned from JSON
    SharedJson& operator=(Json value);
    // `object = {{"kind", "Pod"}}` builds the JSON, as it would for a Json.
    SharedJson& operator=(Json::initializer_list_t init) { return *this = Json(init); }

    // The value `reader` gives for `text`, read on the first use from any
    // thread; the text goes once read.
    static SharedJson from_text(TextPiece text, std::shared_ptr<const JsonTextReader> reader);
    static SharedJson from_text(std::string text, std::shared_ptr<const JsonTextReader> reader);
    // Held as text and not read yet.
    bool unread() const;
    // Held as exactly `text`, not read yet: a list loaded again can take this
    // value over for an object that did not change, from any thread.
    bool holds_text(std::string_view text) const;

    const Json& get() const;
    operator const Json&() const { return get(); }  // NOLINT(google-explicit-constructor): read in place
    const Json& operator*() const { return get(); }
    const Json* operator->() const { return &get(); }
    // A member read in place; a missing member (or no object) reads as null.
    const Json& operator[](std::string_view key) const;

    // The value to change in place: copied first when another holder shares it.
    Json& edit();
    // The value itself, moved out when this is its only holder; this becomes null.
    Json take() &&;

    friend bool operator==(const SharedJson& a, const SharedJson& b) {
        return (a.value_ == b.value_ && a.text_ == b.text_) || a.get() == b.get();
    }
    friend bool operator==(const SharedJson& a, const Json& b) { return a.get() == b; }

private:
    struct Text {
        // Guards the text, which the first read lets go.
        mutable std::mutex mutex;
        mutable TextPiece text;
        mutable Json value;
        mutable std::atomic<bool> read{false};
        std::shared_ptr<const JsonTextReader> reader;
    };

    static const Json& null_json();
    // The value of a held text as this holder's own (moved when no other holder shares the text).
    void own_text_value();

    // Never changed while another holder shares it.
    std::shared_ptr<Json> value_;
    // Set only while `value_` is not.
    std::shared_ptr<const Text> text_;
};

}  // namespace kelmo::core
