/*
 * Maps a free-form status to one of four theme colours by lower-casing it and testing it against
 * word lists. Whole-word matches come first, then substring searches in a fixed order, and the
 * first hit decides, so moving a test can change the colour of other statuses.
 */
#include "ui/status_tone.h"

#include <array>
#include <string>

#include "ui/theme.h"

namespace kelmo::ui {
namespace {

template <std::size_t N>
bool contains_any(const std::string& s, const std::array<std::string_view, N>& words) {
    for (auto w : words)
        if (s.find(w) != std::string::npos) return true;
    return false;
}

}  // namespace

gui::Hsla status_tone(std::string_view status, const KelmoTheme& theme) {
    std::string s(status);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Compared whole, because "healthy" as a substring would also match "unhealthy".
    if (s == "synced" || s == "healthy") return theme.success;
    if (s == "missing" || s == "degraded") return theme.danger;
    if (s == "outofsync" || s == "progressing") return theme.warning;
    // Before the good words: "notready" contains "ready".
    if (s.find("notready") != std::string::npos) return theme.danger;
    static constexpr std::array<std::string_view, 10> good = {
        "running", "ready", "active", "bound", "succeeded", "completed", "deployed", "normal", "available", "true"};
    if (contains_any(s, good)) return theme.success;
    static constexpr std::array<std::string_view, 8> bad = {"crash", "error", "fail",      "backoff",
                                                            "oom",   "evict", "unhealthy", "false"};
    // Tested before the in-between words: "Init:Error" is danger through "error" although it also
    // contains "init".
    if (contains_any(s, bad)) return theme.danger;
    static constexpr std::array<std::string_view, 6> between = {"pend", "init", "creating", "terminat", "warn",
                                                                "suspend"};
    if (contains_any(s, between)) return theme.warning;
    return theme.accent;
}

}  // namespace kelmo::ui
