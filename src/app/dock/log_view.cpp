/*
 * Holds a bounded, time-ordered buffer of log lines and keeps a filtered index of it in step with
 * the list that displays it. Lines have absolute numbers: first_line is the number of the oldest
 * one held, and it only grows, so numbers stored in visible keep their meaning when old lines are
 * dropped. scanned_to marks how far the filter has looked, and match_count covers just the lines
 * before it. append merges new lines and winds these marks back where needed, then extend_visible
 * scans forward again; apply_filter restarts the scan from the oldest line.
 */
#include "app/dock/log_view.h"

#include <algorithm>

#include "kube/resource_row.h"

namespace kelmo::app {
namespace {

constexpr char kEsc = 27;

// The system clock's tick differs between platforms, so the value is cast to nanoseconds
// explicitly.
core::UtcTime utc_now() {
    return core::UtcTime(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

// Counts the bytes that are not UTF-8 continuation bytes, which gives code points: a two-byte "é"
// counts once.
std::uint64_t char_count(std::string_view text) {
    std::uint64_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Text without a hyphen comes back whole, and text ending in one gives an empty view. The result
// points into the argument, so it must not outlive it.
std::string_view after_last_hyphen(std::string_view text) {
    const auto at = text.rfind('-');
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

}  // namespace

// An empty result means no limit. The return after the switch catches values outside the
// enumeration.
std::optional<std::int64_t> tail_lines(LogTail tail) {
    switch (tail) {
        case LogTail::Lines100: return 100;
        case LogTail::Lines500: return 500;
        case LogTail::Lines1000: return 1000;
        case LogTail::Lines5000: return 5000;
        case LogTail::All: return std::nullopt;
    }
    return std::nullopt;
}

std::string_view tail_label(LogTail tail) {
    switch (tail) {
        case LogTail::Lines100: return "100";
        case LogTail::Lines500: return "500";
        case LogTail::Lines1000: return "1k";
        case LogTail::Lines5000: return "5k";
        case LogTail::All: return "All";
    }
    return "All";
}

// An empty result means no time limit; otherwise the span is in seconds, so Hour6 is 6 * 3600 =
// 21600.
std::optional<std::int64_t> since_seconds(LogSince since) {
    switch (since) {
        case LogSince::All: return std::nullopt;
        case LogSince::Min1: return 60;
        case LogSince::Min5: return 300;
        case LogSince::Min15: return 900;
        case LogSince::Hour1: return 3600;
        case LogSince::Hour6: return 21600;
    }
    return std::nullopt;
}

std::string_view since_label(LogSince since) {
    switch (since) {
        case LogSince::All: return "All";
        case LogSince::Min1: return "1m";
        case LogSince::Min5: return "5m";
        case LogSince::Min15: return "15m";
        case LogSince::Hour1: return "1h";
        case LogSince::Hour6: return "6h";
    }
    return "All";
}

// Removes terminal escape sequences and keeps all other bytes: ESC "[31mred" ESC "[0m" becomes
// "red". A sequence cut off by the end of the text is dropped with whatever followed its ESC.
std::string strip_ansi(std::string text) {
    if (text.find(kEsc) == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c != kEsc) {
            out += c;
            ++i;
            continue;
        }
        // A lone ESC as the last byte has nothing after it to classify and is dropped.
        if (i + 1 >= n) break;
        const auto next = static_cast<unsigned char>(text[i + 1]);
        // Control sequences run up to a final byte from 64 to 126, such as the "m" that ends a
        // colour change. That byte belongs to the sequence and is skipped too.
        if (next == '[') {
            i += 2;
            while (i < n && !(static_cast<unsigned char>(text[i]) >= 64 && static_cast<unsigned char>(text[i]) <= 126)) ++i;
            if (i < n) ++i;
        } else if (next == ']') {
            // Operating system commands, such as setting a window title, carry free text and end
            // with BEL or with ESC and a backslash.
            i += 2;
            while (i < n && text[i] != 7 && text[i] != kEsc) ++i;
            if (i < n && text[i] == 7) ++i;
            else if (i < n) {  // ESC ends it; a following backslash goes with it
                ++i;
                if (i < n && text[i] == '\\') ++i;
            }
        } else if (next >= 32 && next <= 47) {
            // One intermediate byte and one final byte follow the ESC, as in ESC "(B". The index
            // may pass the end here, which the loop condition allows for.
            i += 3;
        } else {
            i += 2;
        }
    }
    return out;
}

// Shortens a pod's name to the part that tells it from its siblings. For a deployment "web", pod
// "web-7d9f-abcde" becomes "abcde". A stateful set "db" keeps "db-0" whole, since "0" alone would
// say little. The hyphen test stops "web" from claiming a pod called "website-1".
std::string log_source_label(std::string_view pod, std::string_view target_name, kube::ResourceKind target_kind) {
    if (target_kind == kube::ResourceKind::Pods) return std::string(pod);
    if (pod.size() > target_name.size() && pod.starts_with(target_name) && pod[target_name.size()] == '-') {
        if (target_kind == kube::ResourceKind::StatefulSets) return std::string(pod);
        return std::string(after_last_hyphen(pod.substr(target_name.size() + 1)));
    }
    return std::string(after_last_hyphen(pod));
}

// Leaves lines and sources alone. Source labels are worked out from the target when a source is
// first seen, so the target has to be set before source_for runs for its pods.
void LogView::set_target(const kube::ResourceRow& row) {
    target_uid = row.id;
    target_name = row.name;
    target_kind = row.kind;
    all_containers = row.containers.size() > 1;
}

void LogView::clear() {
    // Must come before lines is emptied, as it needs the old size. With first_line at 200 and 50
    // lines held, numbering resumes at 250 and no number is used twice.
    first_line += lines.size();
    lines.clear();
    visible.clear();
    scanned_to = first_line;
    h_offset = 0;
    match_count = 0;
    longest_line = 0;
    list.reset(0);
    sources.clear();
    containers_seen.clear();
    error.reset();
}

// Finds the pod's source or adds one. The index is the position at the time of adding, so it
// follows the order in which pods first appeared.
LogSource& LogView::source_for(const std::string& pod) {
    for (auto& s : sources)
        if (s.name == pod) return s;
    LogSource s;
    s.name = pod;
    s.label = log_source_label(pod, target_name, target_kind);
    s.index = sources.size();
    sources.push_back(std::move(s));
    return sources.back();
}

// Without an explicit scroll position the list rests at its anchored end: one past the last item
// when aligned to the bottom, otherwise the first item.
std::size_t LogView::top() const {
    if (auto pos = list.scroll_position()) return pos->item;
    return list.alignment() == gui::ListAlignment::Bottom ? list.item_count() : 0;
}

// Takes absolute line numbers, with the upper one excluded. The lines must still be in the buffer,
// so callers count before they move or erase them.
std::uint64_t LogView::count_matches(std::uint64_t from, std::uint64_t to) const {
    if (!matcher.searching()) return 0;
    std::uint64_t n = 0;
    for (auto i = from; i < to; ++i)
        if (counts(line(i))) ++n;
    return n;
}

// Held lines are in time order on entry and on return, and each has a time. The batch is cleaned,
// sorted and merged, then the buffer is trimmed to kMaxLines and the new part filtered.
void LogView::append(std::vector<kube::LogLine> batch) {
    if (batch.empty()) return;
    const auto now = utc_now();
    const std::optional<core::UtcTime> newest = lines.empty() ? std::nullopt : lines.back().at;
    // A stream's lines share one container text: it is looked up once per run of them.
    const std::string* last_container = nullptr;
    for (auto& l : batch) {
        l.text = strip_ansi(std::move(l.text));
        // A line without a time takes that of the newest held line, so it lands at the end of the
        // buffer instead of jumping ahead. The current time is used only when the buffer is empty.
        if (!l.at) l.at = newest.value_or(now);
        if (l.container.get() != last_container) {
            containers_seen.insert(*l.container);
            last_container = l.container.get();
        }
        // A high-water mark: trimming does not lower it, only clear() does.
        longest_line = std::max(longest_line, char_count(l.text));
    }
    containers_seen.erase(std::string());
    // Batches mostly come in time order already; sorting them anyway moves every line twice.
    const auto by_time = [](const kube::LogLine& a, const kube::LogLine& b) { return *a.at < *b.at; };
    // The stable sort keeps lines with equal times in the order they arrived.
    if (!std::is_sorted(batch.begin(), batch.end(), by_time)) std::stable_sort(batch.begin(), batch.end(), by_time);

    // Lines later than the batch's earliest are taken out and merged back.
    std::size_t keep = lines.size();
    while (keep > 0 && *lines[keep - 1].at > *batch.front().at) --keep;
    // With held times 1, 2, 5, 7 and a batch of 4, 6, two lines are kept, and everything from
    // first_line + 2 on gets new numbers.
    const std::uint64_t first_changed = first_line + keep;
    if (first_changed < scanned_to) {
        // Undoes the scan for the lines about to move. The matches are counted first, while those
        // lines still stand under their old numbers.
        match_count -= count_matches(first_changed, scanned_to);
        auto from = std::lower_bound(visible.begin(), visible.end(), first_changed);
        const auto index = static_cast<std::size_t>(from - visible.begin());
        const auto removed = visible.size() - index;
        visible.erase(from, visible.end());
        if (removed > 0) list.splice(index, index + removed, 0);
        scanned_to = first_changed;
    }
    if (keep == lines.size()) {
        for (auto& l : batch) lines.push_back(std::move(l));
    } else {
        // Merges the lines taken out with the batch: 5, 7 and 4, 6 become 4, 5, 6, 7. On equal
        // times the line already held goes first.
        std::vector<kube::LogLine> taken(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(keep)),
                                         std::make_move_iterator(lines.end()));
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(keep), lines.end());
        std::size_t a = 0, b = 0;
        while (a < taken.size() || b < batch.size()) {
            const bool batch_first =
                b < batch.size() && (a >= taken.size() || *batch[b].at < *taken[a].at);
            lines.push_back(std::move(batch_first ? batch[b++] : taken[a++]));
        }
    }

    if (lines.size() > kMaxLines) {
        const std::size_t drop = lines.size() - kMaxLines;
        const std::uint64_t new_first = first_line + drop;
        // Only scanned lines were ever added to match_count, so only those are subtracted; a large
        // batch can push out lines the filter has not reached.
        match_count -= count_matches(first_line, std::min(scanned_to, new_first));
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(drop));
        first_line = new_first;
        scanned_to = std::max(scanned_to, first_line);
        auto upto = std::lower_bound(visible.begin(), visible.end(), first_line);
        const auto removed = static_cast<std::size_t>(upto - visible.begin());
        visible.erase(visible.begin(), upto);
        if (removed > 0) list.splice(0, removed, 0);
    }
    extend_visible(true);
}

// Scans just the lines not yet seen. Notices pass every filter. A hit is counted before the
// hidden-source test, so match_count includes matches in hidden sources, and it has to agree with
// what count_matches subtracts later.
void LogView::extend_visible(bool tell_list) {
    const std::size_t old = visible.size();
    std::vector<const std::string*> hidden;
    for (const auto& s : sources)
        if (s.hidden) hidden.push_back(&s.name);
    const bool searching = matcher.searching();
    for (auto n = std::max(first_line, scanned_to); n < end_line(); ++n) {
        const auto& l = line(n);
        if (!l.is_notice()) {
            const bool hit = searching && matches(l.text);
            if (hit) ++match_count;
            if (!hidden.empty() &&
                std::any_of(hidden.begin(), hidden.end(), [&](const std::string* h) { return *h == *l.pod; }))
                continue;
            // Without a search there is nothing to match, so the setting has no effect and the
            // line stays visible.
            if (only_matching && searching && !hit) continue;
        }
        visible.push_back(n);
    }
    scanned_to = end_line();
    if (tell_list && visible.size() > old) list.splice(old, old, visible.size() - old);
}

void LogView::apply_filter(std::string_view text) {
    LogFilterKey key;
    key.text = std::string(text);
    for (const auto& s : sources)
        if (s.hidden) key.hidden.push_back(s.name);
    key.regex = regex;
    key.only_matching = only_matching;
    // An unchanged filter leaves everything as it is, which also spares the list a reset. A
    // source's hidden flag takes effect for lines already scanned only through this call.
    if (applied && *applied == key) return;
    matcher = LogMatcher::build(text, regex);
    applied = std::move(key);
    visible.clear();
    scanned_to = first_line;
    match_count = 0;
    // The list is not told about single additions because the reset below gives it the whole new
    // count.
    extend_visible(false);
    list.reset(visible.size());
}

// Goes through append like any log line, so it is merged by time and trimmed the same way. Log
// lines stamped later than the local clock will stand after it.
void LogView::push_notice(std::string message) {
    kube::LogLine l;
    l.text = std::move(message);
    l.at = utc_now();
    std::vector<kube::LogLine> batch;
    batch.push_back(std::move(l));
    append(std::move(batch));
}

}  // namespace kelmo::app
