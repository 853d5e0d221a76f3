#pragma once
// A JSON value shared between copies and never changed once shared: copying
// it copies a pointer, so rows can cross threads and snapshots cheaply. A
// change goes to a copy of its own unless this is the value's only holder.
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kelmo::core {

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

    const Json& get() const { return value_ ? *value_ : null_json(); }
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
        return a.value_ == b.value_ || a.get() == b.get();
    }
    friend bool operator==(const SharedJson& a, const Json& b) { return a.get() == b; }

private:
    static const Json& null_json();

    // Never changed while another holder shares it.
    std::shared_ptr<Json> value_;
};

}  // namespace kelmo::core
