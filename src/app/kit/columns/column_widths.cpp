/*
 * Holds the widths users set, the widths cells were last laid out at, and the drag in progress. A
 * press on a grip fixes the drag's starting point, moves change the width in memory, and the
 * release writes it to the preferences. Only user widths are saved; natural widths serve as the
 * start of a drag.
 */
#include "app/kit/columns/column_widths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/records/app_prefs_file.h"

namespace kelmo::app {
namespace {

constexpr const char* kKey = "column_widths";

bool snapshot_mode() { return std::getenv("KELMO_SNAPSHOT") != nullptr; }

}  // namespace

std::string ColumnWidths::column_key(std::string_view table, std::string_view column) {
    std::string key(table);
    key += '/';
    key += column;
    return key;
}

std::optional<std::map<std::string, float>> ColumnWidths::widths_from_json(const nlohmann::ordered_json& value) {
    // An empty object is valid and gives an empty map, unlike a value of the wrong type.
    if (!value.is_object()) return std::nullopt;
    std::map<std::string, float> out;
    for (const auto& [k, v] : value.items()) {
        if (!v.is_number()) return std::nullopt;
        out[k] = static_cast<float>(v.get<double>());
    }
    return out;
}

ColumnWidths ColumnWidths::load() {
    ColumnWidths cw;
    if (snapshot_mode()) return cw;
    if (auto v = read_app_prefs_key(kKey))
        if (auto w = widths_from_json(*v)) cw.widths_ = std::move(*w);
    return cw;
}

nlohmann::ordered_json ColumnWidths::to_json() const {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    for (const auto& [k, w] : widths_) o[k] = static_cast<double>(w);
    return o;
}

void ColumnWidths::save() const {
    if (snapshot_mode()) return;
    write_app_prefs_key(kKey, to_json());
}

std::optional<float> ColumnWidths::width(std::string_view table, std::string_view column) const {
    auto it = widths_.find(column_key(table, column));
    if (it == widths_.end()) return std::nullopt;
    return it->second;
}

void ColumnWidths::press_grip(std::string_view key, float pointer_x, int click_count) {
    const std::string k(key);
    if (click_count >= 2) {
        widths_.erase(k);
        // The first press of a double click has its own drag, dropped here so that later moves
        // can't set the width again.
        drag_.reset();
        save();
        return;
    }
    float start = kFallbackWidth;
    if (auto it = widths_.find(k); it != widths_.end()) start = it->second;
    else if (auto n = natural_.find(k); n != natural_.end()) start = n->second;
    drag_ = ColumnDrag{k, pointer_x, start, -1};
}

bool ColumnWidths::clear(std::string_view table, const std::vector<std::string>& columns) {
    bool any = false;
    // erase stands before any, as the reverse order would short-circuit and skip the columns after
    // the first hit.
    for (const auto& c : columns) any = widths_.erase(column_key(table, c)) > 0 || any;
    if (any) save();
    return any;
}

bool ColumnWidths::drag_to(float pointer_x, float rem_px) {
    if (!drag_ || rem_px <= 0) return false;
    // Measured from the press, not the last move, so rounding doesn't add up. From width 120, 20
    // pixels left gives 140 at rem 16 and 130 at rem 32.
    float w = (pointer_x - drag_->start_x) * drag_->direction / (rem_px / 16) + drag_->start_width;
    w = std::round(std::clamp(w, kMinWidth, kMaxWidth));
    auto it = widths_.find(drag_->key);
    // Widths are whole units, so moves smaller than that usually end here without a redraw.
    if (it != widths_.end() && it->second == w) return false;
    widths_[drag_->key] = w;
    return true;
}

bool ColumnWidths::release(std::string_view key) {
    // Another column's key leaves the drag running.
    if (!drag_ || drag_->key != key) return false;
    drag_.reset();
    save();
    return true;
}

bool ColumnWidths::record_natural_width(std::string_view key, float width_px, float rem_px) {
    if (rem_px <= 0) return false;
    // 240 pixels at rem 32 are stored as 120.
    const float w = width_px / (rem_px / 16);
    auto [it, inserted] = natural_.try_emplace(std::string(key), w);
    if (inserted) return true;
    if (it->second == w) return false;
    it->second = w;
    return true;
}

}  // namespace kelmo::app
