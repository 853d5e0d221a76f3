/*
 * Turns a usage figure with its optional request and limit into a labelled meter.
 * usage_meter_looks works out the texts and shares without touching the GUI, and usage_meter lays
 * them out, adding a strip of history bars when there are at least two samples. Bytes and CPU go
 * through the same path, told apart only by the format function passed in. Nothing is kept between
 * calls.
 */
#include "app/views/usage/usage_meter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/views/overview/overview_style.h"
#include "gui/text.h"
#include "ui/pill.h"

namespace kelmo::app {

using namespace gui;
using namespace overview;

namespace {
constexpr double kGiB = 1073741824.0;
constexpr double kMiB = 1048576.0;
// The share at which a meter turns red: 0.9 as a 32-bit real.
constexpr double kDangerShare = 0.8999999463558197;
constexpr std::size_t kMaxHistoryBars = 60;

// Multiplies the alpha the colour already has, so a translucent colour stays proportionally
// fainter; the clamp keeps the result within 0 to 1.
Hsla scaled_alpha(Hsla c, float factor) {
    c.a = std::clamp(c.a * factor, 0.f, 1.f);
    return c;
}
}  // namespace

// Below one core the figure is in millicores, with a decimal only under 1m so tiny loads do not
// read as zero: 0.0004 gives "0.4m", 0.25 gives "250m" and 1.5 gives "1.50".
std::string format_cpu_cores(double cores) {
    if (cores < 0.001) return fmt::format("{:.1f}m", cores * 1000);
    if (cores < 1) return fmt::format("{:.0f}m", cores * 1000);
    return fmt::format("{:.2f}", cores);
}

// Units step by 1024, and only GiB keeps decimals: 52428800 gives "50 MiB" and 1610612736 gives
// "1.50 GiB".
std::string format_bytes(double bytes) {
    if (bytes >= kGiB) return fmt::format("{:.2f} GiB", bytes / kGiB);
    if (bytes >= kMiB) return fmt::format("{:.0f} MiB", bytes / kMiB);
    if (bytes >= 1024) return fmt::format("{:.0f} KiB", bytes / 1024);
    return fmt::format("{:.0f} B", bytes);
}

UsageMeterLooks usage_meter_looks(std::optional<double> value, std::optional<double> request,
                                  std::optional<double> limit, UsageFormat format) {
    UsageMeterLooks m;
    // The limit wins over the request as the full width of the bar. With a value of 0.5, a request
    // of 0.25 and a limit of 1, the share is 0.5, not 2.
    const std::optional<double> reference = limit ? limit : request;
    double share = 0;
    // A reference of zero is skipped to avoid dividing by it; the meter then has no percentage and
    // cannot turn red.
    if (value && reference && *reference > 0) {
        share = *value / *reference;
        m.share = float(share);
        m.danger = share >= kDangerShare;
        m.percent = fmt::format("{:.0f}%", float(share) * 100.f);
    }
    if (value && limit)
        m.amount = format(*value) + " of " + format(*limit);
    else if (value && request)
        m.amount = format(*value) + " of " + format(*request) + " req";
    else if (value)
        m.amount = format(*value);
    else
        m.amount = "\u2014";
    // The marker shows where the request lies along the limit: 0.25 of 1 puts it at a quarter. A
    // request equal to the limit or above it gets none, as it would sit at the end of the track.
    if (request && limit && *request < *limit) m.marker = float(std::clamp(*request / *limit, 0.0, 1.0));
    m.bar = request || limit;
    // The fill is held to the track while the percentage is not: a share of 1.4 fills it fully and
    // reads "140%". Any share above zero fills at least 2%, so a small load stays visible.
    m.fill = share > 0 ? float(std::max(std::clamp(share, 0.0, 1.0), 0.02)) : 0.f;
    return m;
}

// Picks at most 60 evenly spaced samples, oldest first, and none for fewer than two. With 150
// samples the step is 2.5, giving 0, 2, 5, 7 and so on up to 147; with 60 or fewer the step is 1
// and each is taken. The index stays below count because i stays below n.
std::vector<std::size_t> usage_history_indices(std::size_t count) {
    std::vector<std::size_t> out;
    if (count < 2) return out;
    const std::size_t n = std::min(count, kMaxHistoryBars);
    const double step = double(count) / double(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::size_t(std::floor(double(i) * step)));
    return out;
}

Div usage_meter(const std::string& label, std::optional<double> value, std::optional<double> request,
                std::optional<double> limit, UsageFormat format, const std::vector<double>& history, Hsla color,
                const ui::KelmoTheme& th) {
    const UsageMeterLooks m = usage_meter_looks(value, request, limit, format);
    // The figures keep their width, so a long label is the part that gets truncated.
    auto figures = div().flex_shrink_0().flex_row().gap(rem(0.375f)).child(
        div().id("usage-amount").text_color(th.color(kText)).child(std::string(m.amount)));
    if (m.percent) figures.child(div().id("usage-percent").text_color(th.color(kTextMuted)).child(std::string(*m.percent)));
    auto column = div().w_full().flex_col().gap(rem(0.25f)).child(div()
                                                              .flex_row()
                                                              .items_center()
                                                              .justify_between()
                                                              .gap(rem(0.5f))
                                                              .text_size(rem(0.75f))
                                                              .child(div()
                                                                         .id("usage-label")
                                                                         .min_w(px(0))
                                                                         .truncate()
                                                                         .text_color(th.color(kTextMuted))
                                                                         .child(std::string(label)))
                                                              .child(std::move(figures)));
    if (m.bar) {
        auto track = div()
                         .id("usage-track")
                         .w_full()
                         .h(rem(0.3125f))
                         .rounded(ui::pill_radius())
                         .bg(th.color(kFillSubtle))
                         .relative_pos()
                         .child(div()
                                    .id("usage-fill")
                                    .absolute()
                                    .top(px(0))
                                    .left(px(0))
                                    .h_full()
                                    .w(relative(m.fill))
                                    .rounded(ui::pill_radius())
                                    .bg(m.danger ? th.color(kDanger) : color));
        // The marker starts 0.125 rem above the 0.3125 rem track and is 0.5625 rem tall, so it
        // sticks out equally above and below.
        if (m.marker)
            track.child(div()
                            .id("usage-marker")
                            .absolute()
                            .top(rem(-0.125f))
                            .left(relative(*m.marker))
                            .w(rem(0.125f))
                            .h(rem(0.5625f))
                            .rounded(rem(0.0625f))
                            .bg(th.color(kTextSecondary)));
        column.child(std::move(track));
    }
    const auto indices = usage_history_indices(history.size());
    if (!indices.empty()) {
        // The scale comes from the whole history, not just the picked samples, so a peak between
        // two bars still lowers the rest. NaN samples are passed over.
        double top = 0;
        for (double v : history)
            if (!std::isnan(v)) top = std::max(top, v);
        // Leaves headroom above the peak, whose bar reaches 1 / 1.1, about 91% of the strip.
        top *= 1.1;
        // An all-zero history would otherwise divide by zero below.
        if (!(top > 1e-9)) top = 1e-9;
        auto strip = div().id("usage-history").w_full().h(rem(1.375f)).flex_row().items_end().gap(rem(0.0625f));
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const double v = history[indices[i]];
            // Zero and NaN samples both draw as a 4% stub, so a gap keeps its place in the row.
            const double fraction = std::max(std::isnan(v) ? 0.0 : std::clamp(v / top, 0.0, 1.0), 0.04);
            // The last bar stands for the newest picked sample and is drawn stronger than the
            // others.
            const bool last = i + 1 == indices.size();
            strip.child(div()
                            .id(ElementId("usage-bar", std::int64_t(i)))
                            .flex_grow(1)
                            .flex_shrink(1)
                            .flex_basis(px(0))
                            .h(relative(float(fraction)))
                            .rounded_tl(rem(0.09375f))
                            .rounded_tr(rem(0.09375f))
                            .bg(scaled_alpha(color, last ? 0.95f : 0.45f)));
        }
        column.child(std::move(strip));
    }
    return column;
}

}  // namespace kelmo::app
