/*
 * Turns connection progress into tab states and works out the geometry of the strip. A label's
 * character count gives a chip's natural width, widths give left edges 2 px apart, and a drag is
 * resolved against the widths into a slot and a clamped position. Nothing is kept between calls.
 */
#include "app/ssh/terminal/terminal_tab.h"

#include <algorithm>

#include "app/ssh/terminal/tab_chip_width.h"

namespace kelmo::app {

namespace {

// Skips UTF-8 continuation bytes (10xxxxxx), so "é" counts once though it takes two bytes.
std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string_view tab_status_label(TabStatus::Kind kind) {
    switch (kind) {
        case TabStatus::Kind::Resolving: return "Resolving";
        case TabStatus::Kind::Connecting: return "Connecting";
        case TabStatus::Kind::VerifyingHostKey: return "Verifying host key";
        case TabStatus::Kind::Authenticating: return "Authenticating";
        case TabStatus::Kind::Connected: return "";
        case TabStatus::Kind::Disconnected: return "Disconnected";
    }
    return "";
}

TabStatus tab_status_from(const ssh::ConnectProgress& progress) {
    using S = ssh::ConnectStage;
    switch (progress.stage) {
        case S::Resolving: return {TabStatus::Kind::Resolving, {}};
        case S::Connecting: return {TabStatus::Kind::Connecting, {}};
        case S::VerifyingHostKey: return {TabStatus::Kind::VerifyingHostKey, {}};
        case S::Authenticating: return {TabStatus::Kind::Authenticating, {}};
        case S::Connected: return {TabStatus::Kind::Connected, {}};
        case S::Disconnected: return TabStatus::disconnected(progress.reason);
    }
    return {};
}

// Ten characters give 166; three give 117, raised to 120.
float terminal_tab_width(std::string_view label) {
    return std::clamp(7.0f * static_cast<float>(scalar_count(label)) + 96.0f, 120.0f, 196.0f);
}

std::vector<float> terminal_tab_lefts(const std::vector<TerminalTab>& tabs) {
    std::vector<float> lefts;
    float x = 0;
    for (const auto& t : tabs) {
        lefts.push_back(x);
        x += terminal_tab_width(t) + 2;
    }
    return lefts;
}

// Counts the other chips whose middle lies left of the dragged one's. With widths 120, 150, 120
// and the first dragged to 100, its centre is 160: past 75 but not 212, so the index is 1.
// `dragged` must be a valid index, or at() throws.
TabDrop tab_drop_place(const std::vector<float>& widths, std::size_t dragged, float x) {
    float total = 0;
    for (float w : widths) total += w + 2;
    const float w = widths.at(dragged);
    const float left = std::min(std::max(total - 2 - w, 0.0f), std::max(x, 0.0f));
    const float centre = left + w / 2;
    TabDrop drop{0, left};
    float slot = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i == dragged) continue;
        if (slot + widths[i] / 2 < centre) ++drop.index;
        slot += widths[i] + 2;
    }
    return drop;
}

}  // namespace kelmo::app
