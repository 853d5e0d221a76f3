/*
 * Shows a container's CPU, memory and disk use as meters, and its warnings as a row of chips.
 * Requests and limits are first turned into optional numbers, in cores and bytes, where an unset
 * or non-positive quantity becomes no value. render_container_usage draws the meters from a
 * ContainerLimits it is given, while render_container_resources works out the limits itself and
 * compares usage with them. The pod's JSON is read defensively: a missing or wrongly typed field
 * gives no value and not an exception.
 */
#include "app/views/usage/container_usage_card.h"

#include <fmt/format.h>

#include "app/views/overview/overview_style.h"
#include "gui/text.h"
#include "app/views/usage/usage_meter.h"
#include "core/rfc3339.h"
#include "ui/chips.h"
#include "ui/pill.h"
#include "ui/skeleton.h"

namespace kelmo::app {

using namespace gui;
using namespace overview;
using Json = nlohmann::ordered_json;

namespace {
// Bytes in one GiB; the memory parser yields GiB while the meters work in bytes.
constexpr double kGiB = 1073741824.0;
constexpr Hsla kThrottleOrange = hsla(0.069869f, 1.0f, 0.550980f, 1.0f);
constexpr Hsla kOomRed = hsla(0.0f, 0.693989f, 0.358824f, 1.0f);

// An empty text and a lone dash both count as not set.
bool quantity_set(const std::string& text) { return !text.empty() && text != "\u2014"; }

// Zero, negative numbers and NaN all fail the comparison and become no value. Code that divides by
// a limit can therefore rely on it being above zero.
std::optional<double> positive(double v) { return v > 0 ? std::optional<double>(v) : std::nullopt; }

std::optional<double> cores(const std::string& text) {
    return quantity_set(text) ? positive(kube::parse_cpu_cores(text)) : std::nullopt;
}
std::optional<double> bytes(const std::string& text) {
    return quantity_set(text) ? positive(kube::parse_memory_gib(text) * kGiB) : std::nullopt;
}

// The first object of the array at `pointer` whose "name" is `name`.
const Json* named_entry(const Json& pod, const char* pointer, const std::string& name) {
    Json::json_pointer p(pointer);
    // The path is checked before it is read, because at() throws when a step is missing.
    if (!pod.is_object() || !pod.contains(p) || !pod.at(p).is_array()) return nullptr;
    for (const auto& e : pod.at(p))
        if (e.is_object() && e.contains("name") && e["name"].is_string() && e["name"].get_ref<const std::string&>() == name)
            return &e;
    return nullptr;
}

// `which` is "requests" or "limits". A null spec, meaning the container wasn't found, gives no
// value, and so does a quantity that isn't a JSON string.
std::optional<double> ephemeral_storage_quantity(const Json* spec, const char* which) {
    if (!spec) return std::nullopt;
    Json::json_pointer p(std::string("/resources/") + which + "/ephemeral-storage");
    if (!spec->contains(p) || !spec->at(p).is_string()) return std::nullopt;
    return positive(kube::parse_memory_gib(spec->at(p).get<std::string>()) * kGiB);
}

// Stands in for one meter: the label with a grey line where the reading goes, and an empty track
// below.
Div placeholder_row(const char* label, float width, Hsla color) {
    return div()
        .flex_col()
        .gap(rem(0.375f))
        .child(div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .text_size(rem(0.75f))
                   .child(std::string(label))
                   .child(ui::skeleton_line(width, 8, color)))
        .child(div().w_full().h(rem(0.375f)).rounded(ui::pill_radius()).bg(color));
}
}  // namespace

// CPU and memory come from the parsed entry, disk from the pod's JSON. Only /spec/containers is
// searched, so a name found elsewhere, such as among init containers, gets no disk values.
ContainerLimits container_limits(const kube::ContainerInfo& entry, const Json& pod) {
    ContainerLimits l;
    l.cpu_request = cores(entry.cpu_request);
    l.cpu_limit = cores(entry.cpu_limit);
    l.memory_request = bytes(entry.memory_request);
    l.memory_limit = bytes(entry.memory_limit);
    const Json* spec = named_entry(pod, "/spec/containers", entry.name);
    l.disk_request = ephemeral_storage_quantity(spec, "requests");
    l.disk_limit = ephemeral_storage_quantity(spec, "limits");
    return l;
}

// Looks only at the last terminated state, so a container that is terminated right now isn't
// counted until that state moves to lastState.
std::optional<std::int64_t> last_oom_kill_age(const Json& pod, const std::string& container,
                                              std::chrono::system_clock::time_point now) {
    const Json* status = named_entry(pod, "/status/containerStatuses", container);
    if (!status) return std::nullopt;
    Json::json_pointer at("/lastState/terminated");
    if (!status->contains(at) || !status->at(at).is_object()) return std::nullopt;
    const Json& t = status->at(at);
    // The order matters: each key is tested before it is read, since the const operator[] of the
    // JSON type requires the key to exist.
    if (!t.contains("reason") || t["reason"] != "OOMKilled" || !t.contains("finishedAt") || !t["finishedAt"].is_string())
        return std::nullopt;
    auto finished = core::parse_rfc3339(t["finishedAt"].get<std::string>());
    if (!finished) return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *finished).count();
    // A finish time ahead of the local clock counts as zero seconds and not as a negative age.
    return std::max<std::int64_t>(seconds, 0);
}

// Whole units, rounded down: 59 s gives "0m ago", 7199 s "1h ago" and 86400 s "1d ago".
std::string kill_age_text(std::int64_t s) {
    if (s > 86399) return fmt::format("{}d ago", s / 86400);
    if (s > 3599) return fmt::format("{}h ago", s / 3600);
    return fmt::format("{}m ago", s / 60);
}

Div usage_mark_chip(const std::string& text, Hsla color) {
    return div()
        .id("usage-mark")
        .p_x(rem(0.4375f))
        .p_y(rem(0.125f))
        .rounded(ui::pill_radius())
        .bg(color)
        .font_family(kFont)
        .font_weight(700)
        .text_size(rem(0.65625f))
        .text_color(hsla(0, 0, 1, 1))
        .child(std::string(text));
}

// CPU and memory rows are added even without a reading; the disk row needs one and is given an
// empty history.
Div render_container_usage(const kube::ContainerUsage& u, const ContainerLimits& l, const ui::KelmoTheme& th) {
    auto card = div().id("container-usage").w_full().flex_col().gap(rem(0.5f)).p_t(rem(0.125f));
    card.child(div().id("usage-cpu").w_full().child(usage_meter("CPU", u.cpu, l.cpu_request, l.cpu_limit, format_cpu_cores,
                                                       u.cpu_history, th.color(kAccentSoft), th)));
    card.child(div().id("usage-memory").w_full().child(usage_meter("Memory", u.memory, l.memory_request, l.memory_limit,
                                                          format_bytes, u.memory_history, th.color(kAccent), th)));
    if (u.ephemeral_storage)
        card.child(div().id("usage-disk").w_full().child(usage_meter("Disk", u.ephemeral_storage, l.disk_request, l.disk_limit,
                                                            format_bytes, {}, th.color(kCaution), th)));
    return card;
}

// One set side is enough: a request of 100m without a limit gives "CPU 100m/" followed by the
// missing mark. With neither there is no text.
std::optional<std::string> request_limit_text(std::string_view label, const std::string& request, const std::string& limit) {
    if (!quantity_set(request) && !quantity_set(limit)) return std::nullopt;
    const auto side = [](const std::string& q) { return quantity_set(q) ? q : std::string(kube::kMissing); };
    return fmt::format("{} {}/{}", label, side(request), side(limit));
}

std::optional<Div> render_container_resources(const kube::ContainerInfo& entry, const kube::ContainerUsage& u,
                                              const kube::ResourceRow& pod, bool meters_shown, const ui::KelmoTheme& th,
                                              std::chrono::system_clock::time_point now) {
    const ContainerLimits l = container_limits(entry, pod.object);
    // Throttling below 1 % is left out.
    const bool throttled = u.cpu_throttled && *u.cpu_throttled >= 0.01;
    // Needs both a reading and a limit: 950 MiB of 1000 MiB is 0.95 and raises the mark, while a
    // container without a limit never does.
    const bool oom_risk = u.memory && l.memory_limit && *u.memory / *l.memory_limit >= 0.9;
    const auto killed = last_oom_kill_age(pod.object, entry.name, now);
    std::vector<std::string> quantities;
    // The meters already draw the requests and limits on their tracks.
    if (!meters_shown)
        for (auto text : {request_limit_text("CPU", entry.cpu_request, entry.cpu_limit),
                          request_limit_text("MEM", entry.memory_request, entry.memory_limit)})
            if (text) quantities.push_back(std::move(*text));
    // Returns nothing instead of an empty row, so the caller has no blank element to place.
    if (!throttled && !oom_risk && !killed && quantities.empty()) return std::nullopt;
    auto marks = div().id("usage-marks").flex_row().flex_wrap().items_center().gap(rem(0.3125f));
    if (throttled) {
        const double r = *u.cpu_throttled;
        // The tone rises with the ratio: 0.03 is muted, 0.05 to just under 0.25 orange, and from
        // 0.25 on it is the danger colour.
        const Hsla tone = r >= 0.25 ? th.color(kDanger) : r >= 0.05 ? kThrottleOrange : th.color(kTextMuted);
        marks.child(usage_mark_chip(fmt::format("Throttled {:.0f}%", r * 100), tone));
    }
    if (oom_risk) marks.child(usage_mark_chip("OOM risk", th.color(kDanger)));
    if (killed) marks.child(usage_mark_chip("OOMKilled " + kill_age_text(*killed), kOomRed));
    for (auto& q : quantities) marks.child(ui::tag_chip(std::move(q), th));
    return marks;
}

// Uses the same gap and top padding as the loaded card, so the rows hardly move when readings
// arrive. There is no disk row, as that one depends on a reading.
Div render_container_usage_loading(const ui::KelmoTheme& th) {
    const Hsla color = ui::skeleton_color(th);
    return div()
        .id("container-usage-loading")
        .w_full()
        .flex_col()
        .gap(rem(0.5f))
        .p_t(rem(0.125f))
        .text_color(th.color(kTextMuted))
        .child(placeholder_row("CPU", 84, color))
        .child(placeholder_row("Memory", 104, color));
}

}  // namespace kelmo::app
