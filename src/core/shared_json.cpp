/*
 * Implements a copy-on-write JSON holder that is null, a shared value, or a shared text parsed on
 * first read. Reads go through get(), which parses once under a mutex for all holders of that
 * text. edit() and take() first turn a text into a value of this holder's own, then copy only if
 * another holder shares that value.
 */
#include "core/shared_json.h"

#include <utility>

namespace kelmo::core {

SharedJson::SharedJson(Json value) : value_(std::make_shared<Json>(std::move(value))) {}

SharedJson& SharedJson::operator=(Json value) {
    value_ = std::make_shared<Json>(std::move(value));
    text_.reset();
    return *this;
}

SharedJson SharedJson::from_text(std::string text, std::shared_ptr<const JsonTextReader> reader) {
    auto block = std::make_shared<const std::string>(std::move(text));
    // The view is taken once the string has settled in its block; moving the shared_ptr below
    // leaves the characters where they are.
    const std::string_view whole = *block;
    return from_text(TextPiece{std::move(block), whole}, std::move(reader));
}

SharedJson SharedJson::from_text(TextPiece text, std::shared_ptr<const JsonTextReader> reader) {
    auto held = std::make_shared<Text>();
    held->text = std::move(text);
    held->reader = std::move(reader);
    SharedJson json;
    json.text_ = std::move(held);
    return json;
}

bool SharedJson::unread() const { return text_ && !text_->read.load(std::memory_order_acquire); }

const SharedJson::Json& SharedJson::get() const {
    if (value_) return *value_;
    if (!text_) return null_json();
    const Text& held = *text_;
    if (held.read.load(std::memory_order_acquire)) return held.value;
    std::lock_guard lock(held.mutex);
    // Another thread may have parsed while this one waited for the lock. The flag is set last, so
    // a thread that sees it without locking also sees the finished value.
    if (!held.read.load(std::memory_order_relaxed)) {
        held.value = held.reader->read(held.text.text);
        held.text = {};
        held.read.store(true, std::memory_order_release);
    }
    return held.value;
}

bool SharedJson::holds_text(std::string_view text) const {
    if (!text_ || text_->read.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(text_->mutex);
    // Checked again under the lock: a read finishing in between empties the text, which would then
    // equal an empty argument.
    return !text_->read.load(std::memory_order_relaxed) && text_->text.text == text;
}

void SharedJson::own_text_value() {
    if (!text_) return;
    get();
    // get() has filled text_->value by now; it is null until the first read.
    value_ = text_.use_count() > 1 ? std::make_shared<Json>(text_->value) : std::make_shared<Json>(std::move(text_->value));
    text_.reset();
}

// A holder count of one cannot rise behind our back: only a copy of this
// holder could share the value, and that copy would be made on this thread.
SharedJson::Json& SharedJson::edit() {
    own_text_value();
    if (!value_) value_ = std::make_shared<Json>();
    else if (value_.use_count() > 1) value_ = std::make_shared<Json>(*value_);
    return *value_;
}

SharedJson::Json SharedJson::take() && {
    own_text_value();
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
