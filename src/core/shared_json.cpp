#include "core/shared_json.h"

#include <utility>

namespace kelmo::core {

SharedJson::SharedJson(Json value) : value_(std::make_shared<Json>(std::move(value))) {}

SharedJson& SharedJson::operator=(Json value) {
    value_ = std::make_shared<Json>(std::move(value));
    return *this;
}

// A holder count of one cannot rise behind our back: only a copy of this
// holder could share the value, and that copy would be made on this thread.
SharedJson::Json& SharedJson::edit() {
    if (!value_) value_ = std::make_shared<Json>();
    else if (value_.use_count() > 1) value_ = std::make_shared<Json>(*value_);
    return *value_;
}

SharedJson::Json SharedJson::take() && {
    auto held = std::exchange(value_, nullptr);
    if (!held) return Json();
    if (held.use_count() > 1) return *held;
    return std::move(*held);
}

const SharedJson::Json& SharedJson::operator[](std::string_view key) const {
    const Json& value = get();
    if (!value.is_object()) return null_json();
    const auto it = value.find(key);
    return it == value.end() ? null_json() : *it;
}

const SharedJson::Json& SharedJson::null_json() {
    static const Json null;
    return null;
}

}  // namespace kelmo::core
