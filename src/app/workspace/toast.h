#pragma once
// The workspace's short messages: the list, replacement by title or key, the
// limit of four live toasts and the expiry rule. Timers live in the
// workspace; this record only decides.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::app {

// What a toast reports, said by its raiser: a failure (a refusal too) is
// drawn as one, whatever its words.
enum class ToastKind : std::uint8_t { Done, Failure };

struct Toast {
    std::string title;
    std::optional<std::string> detail;
    std::optional<std::string_view> key;  // a fixed word such as "cluster-error"
    std::uint64_t id = 0;
    std::uint64_t generation = 0;
    bool copied = false;
    bool dismissing = false;
    bool error = false;
    // "Retry" repeats the operation that failed; the stack offers the button
    // only when there is one.
    std::function<void()> retry;

    bool offers_retry() const { return static_cast<bool>(retry); }
};

class ToastList {
public:
    static constexpr int kLifeSeconds = 5;
    static constexpr int kHoverRecheckSeconds = 1;
    static constexpr int kFadeMs = 240;
    static constexpr std::size_t kMaxLive = 4;

    struct Expiry {
        std::uint64_t id = 0;
        std::uint64_t generation = 0;
        int seconds = kLifeSeconds;
    };
    struct Shown {
        Expiry expiry;
        std::vector<std::uint64_t> dismiss;  // the oldest live toasts beyond the limit
    };

    // Replaces the first live toast with the same title (or the same key,
    // when the new one has a key) in place, else appends one.
    Shown show(std::string title, std::optional<std::string> detail, std::optional<std::string_view> key, bool error,
               std::function<void()> retry);
    // Marks the toast dismissing; false when there is none or it already is.
    bool begin_dismiss(std::uint64_t id);
    // Removes every toast with the id; clears the pointer flag once empty.
    void remove(std::uint64_t id);

    enum class ExpiryVerdict { Stale, Recheck, Dismiss };
    ExpiryVerdict on_expiry(std::uint64_t id, std::uint64_t generation) const;

    // Ids of the live toasts with this key.
    std::vector<std::uint64_t> live_with_key(std::string_view key) const;
    std::vector<std::uint64_t> live_ids() const;

    Toast* find(std::uint64_t id);
    const std::vector<Toast>& toasts() const { return toasts_; }
    bool empty() const { return toasts_.empty(); }
    bool pointer_over() const { return pointer_over_; }
    // True when the flag changed.
    bool set_pointer_over(bool over);

private:
    std::vector<Toast> toasts_;
    std::uint64_t counter_ = 0;
    bool pointer_over_ = false;
};

}  // namespace kelmo::app
