#include "app/records/log_view.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <future>
#include <system_error>

#include "kube/resource_row.h"

namespace kelmo::app {
namespace {

constexpr char kEsc = 27;

// Bytes of the character that starts at i: an escape that swallows a
// character never leaves half of one behind.
std::size_t char_bytes(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    while (len > 1 && (i + len > text.size())) --len;
    return len;
}

core::UtcTime utc_now() {
    return core::UtcTime(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

// Bytes that start a character: all but the 10xxxxxx continuation bytes,
// counted eight at a time (summed by a multiply: without a popcount
// instruction in the target, std::popcount is a library call).
std::uint64_t char_count(std::string_view text) {
    std::uint64_t continuation = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        const std::uint64_t marks = (w & ~(w << 1) & 0x8080808080808080ull) >> 7;
        continuation += (marks * 0x0101010101010101ull) >> 56;
    }
    for (; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++continuation;
    return text.size() - continuation;
}

// Runs work(from, to, part) over [0, n): a big range in up to eight parts
// that up to four threads claim in turn, the calling thread among them. A
// full batch of lines costs the UI thread a share of it, and a helper that
// gets no core soon leaves its parts to the others instead of holding the
// UI thread up. Without helper threads, every part runs here.
// The search of a big batch runs here too, not on the UI thread alone: a
// followed log that delivers tens of thousands of lines at once would hold
// its frame for the whole search (bench/app_log_follow.cpp). The compiled
// expression may be used from several threads at once; each search takes a
// match cache of its own.
constexpr std::size_t kMaxWorkParts = 8;

template <class Work>
void split_work(std::size_t n, const Work& work) {
    constexpr std::size_t kMinPart = 2048, kMaxThreads = 4;
    const std::size_t parts = std::clamp<std::size_t>(n / kMinPart, 1, kMaxWorkParts);
    if (parts == 1) return work(0, n, 0);
    const std::size_t step = (n + parts - 1) / parts;
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t p; (p = next.fetch_add(1)) < parts;) work(p * step, std::min(n, (p + 1) * step), p);
    };
    std::vector<std::future<void>> helpers;
    for (std::size_t t = 1; t < std::min(parts, kMaxThreads); ++t) {
        try {
            helpers.push_back(std::async(std::launch::async, run));
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (auto& h : helpers) h.get();
}

// A pod line that passes the search.
bool line_hits(const LogView& v, const kube::LogLine& l) {
    return v.matcher.searching() && !l.is_notice() && v.matcher.matches(l.text);
}

// Puts the lines from `start` on into the visible list, their `hit` marks
// saying which of them pass the search, and counts their matches.
void add_visible(LogView& v, std::uint64_t start, bool tell_list) {
    const std::size_t old = v.visible.size();
    std::vector<const std::string*> hidden;
    for (const auto& s : v.sources)
        if (s.hidden) hidden.push_back(&s.name);
    const bool searching = v.matcher.searching();
    for (auto n = start; n < v.end_line(); ++n) {
        const auto& l = v.line(n);
        if (!l.is_notice()) {
            const bool hit = l.hit;
            if (hit) ++v.match_count;
            if (!hidden.empty() &&
                std::any_of(hidden.begin(), hidden.end(), [&](const std::string* h) { return *h == *l.pod; }))
                continue;
            if (v.only_matching && searching && !hit) continue;
        }
        v.visible.push_back(n);
    }
    v.scanned_to = v.end_line();
    if (tell_list && v.visible.size() > old) v.list.splice(old, old, v.visible.size() - old);
}

std::string_view after_last_hyphen(std::string_view text) {
    const auto at = text.rfind('-');
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

}  // namespace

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
        if (i + 1 >= n) break;
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next == '[') {
            i += 2;
            while (i < n && !(static_cast<unsigned char>(text[i]) >= 64 && static_cast<unsigned char>(text[i]) <= 126)) ++i;
            if (i < n) ++i;
        } else if (next == ']') {
            i += 2;
            while (i < n && text[i] != 7 && text[i] != kEsc) ++i;
            if (i < n && text[i] == 7) ++i;
            else if (i < n) {  // ESC ends it; a following backslash goes with it
                ++i;
                if (i < n && text[i] == '\\') ++i;
            }
        } else if (next >= 32 && next <= 47) {
            i += 2;
            if (i < n) i += char_bytes(text, i);
        } else {
            i += 1 + char_bytes(text, i + 1);
        }
    }
    return out;
}

std::string log_source_label(std::string_view pod, std::string_view target_name, kube::ResourceKind target_kind) {
    if (target_kind == kube::ResourceKind::Pods) return std::string(pod);
    if (pod.size() > target_name.size() && pod.starts_with(target_name) && pod[target_name.size()] == '-') {
        if (target_kind == kube::ResourceKind::StatefulSets) return std::string(pod);
        return std::string(after_last_hyphen(pod.substr(target_name.size() + 1)));
    }
    return std::string(after_last_hyphen(pod));
}

void LogView::set_target(const kube::ResourceRow& row) {
    target_uid = row.id;
    target_name = row.name;
    target_kind = row.kind;
    all_containers = row.containers.size() > 1;
}

void LogView::clear() {
    clear_lines();
    sources.clear();
    containers_seen.clear();
    error.reset();
}

void LogView::clear_lines() {
    first_line += lines.size();
    lines.clear();
    visible.clear();
    scanned_to = first_line;
    match_count = 0;
    longest_line = 0;
    h_offset = 0;
    list.reset(0);
}

void LogView::toggle_wrap() {
    const bool following = at_end();
    wrap = !wrap;
    list.reset(visible.size());
    // Rows change height, so a scrolled-up list goes to its last line and
    // stays there without following.
    if (!following) list.hold_at({visible.empty() ? 0 : visible.size() - 1, 0});
}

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

std::size_t LogView::top() const {
    if (auto pos = list.scroll_position()) return pos->item;
    return list.alignment() == gui::ListAlignment::Bottom ? list.item_count() : 0;
}

std::uint64_t LogView::count_matches(std::uint64_t from, std::uint64_t to) const {
    std::uint64_t n = 0;
    for (auto i = from; i < to; ++i) n += line(i).hit ? 1 : 0;
    return n;
}

void LogView::append(std::vector<kube::LogLine> batch) {
    if (batch.empty()) return;
    const auto now = utc_now();
    const std::optional<core::UtcTime> newest = lines.empty() ? std::nullopt : lines.back().at;
    // A stream's lines share one container text: it is looked up once per run of them.
    const std::string* last_container = nullptr;
    for (auto& l : batch) {
        if (!l.at) l.at = newest.value_or(now);
        if (l.container.get() != last_container) {
            containers_seen.insert(*l.container);
            last_container = l.container.get();
        }
    }
    containers_seen.erase(std::string());
    // Batches mostly come in time order already; sorting them anyway moves every line twice.
    const auto by_time = [](const kube::LogLine& a, const kube::LogLine& b) { return *a.at < *b.at; };
    if (!std::is_sorted(batch.begin(), batch.end(), by_time)) std::stable_sort(batch.begin(), batch.end(), by_time);

    // Lines later than the batch's earliest are taken out and merged back.
    std::size_t keep = lines.size();
    while (keep > 0 && *lines[keep - 1].at > *batch.front().at) --keep;
    const std::uint64_t first_changed = first_line + keep;
    if (first_changed < scanned_to) {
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

    const std::size_t drop = lines.size() > kMaxLines ? lines.size() - kMaxLines : 0;
    const std::uint64_t new_first = first_line + drop;
    const std::uint64_t unscanned = std::max(scanned_to, first_line);
    const std::uint64_t scan_from = std::max(unscanned, new_first);
    // One pass over the lines this batch touches, on helper threads too for
    // a big batch: the new lines lose their escape sequences, are measured,
    // and those that stay are searched; the marked matches of the lines that
    // leave the buffer come off the count, and those lines are freed there.
    // They come last, so they mostly fall to the helpers rather than to the
    // UI thread, which claims the first part: their texts were allocated on
    // the stream's thread, and their shared pod and container counts are in
    // use there too.
    const std::size_t leaving = static_cast<std::size_t>(std::min(unscanned, new_first) - first_line);
    const std::size_t fresh = static_cast<std::size_t>(end_line() - unscanned);
    std::array<std::uint64_t, kMaxWorkParts> longest{}, left{};
    split_work(leaving + fresh, [&](std::size_t from, std::size_t to, std::size_t part) {
        std::uint64_t most = 0, gone = 0;
        for (auto i = from; i < to; ++i) {
            if (i >= fresh) {
                auto& l = lines[i - fresh];
                if (l.hit) ++gone;
                const kube::LogLine released = std::move(l);
                continue;
            }
            const std::uint64_t n = unscanned + i;
            auto& l = lines[static_cast<std::size_t>(n - first_line)];
            l.text = strip_ansi(std::move(l.text));
            most = std::max(most, char_count(l.text));
            if (n >= scan_from) l.hit = line_hits(*this, l);
        }
        longest[part] = most;
        left[part] = gone;
    });
    for (std::size_t p = 0; p < kMaxWorkParts; ++p) {
        longest_line = std::max(longest_line, longest[p]);
        match_count -= left[p];
    }
    if (drop > 0) {
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(drop));
        first_line = new_first;
        scanned_to = std::max(scanned_to, first_line);
        auto upto = std::lower_bound(visible.begin(), visible.end(), first_line);
        const auto removed = static_cast<std::size_t>(upto - visible.begin());
        visible.erase(visible.begin(), upto);
        if (removed > 0) list.splice(0, removed, 0);
    }
    add_visible(*this, scan_from, true);
}

void LogView::extend_visible(bool tell_list) {
    const std::uint64_t start = std::max(first_line, scanned_to);
    // The search of the new lines, on helper threads too for many of them.
    const std::size_t count = end_line() > start ? static_cast<std::size_t>(end_line() - start) : 0;
    const auto search = [&](std::size_t from, std::size_t to, std::size_t) {
        for (auto i = from; i < to; ++i) {
            auto& l = lines[static_cast<std::size_t>(start + i - first_line)];
            l.hit = line_hits(*this, l);
        }
    };
    if (matcher.searching()) split_work(count, search);
    else search(0, count, 0);
    add_visible(*this, start, tell_list);
}

void LogView::apply_filter(std::string_view text) {
    LogFilterKey key;
    key.text = std::string(text);
    for (const auto& s : sources)
        if (s.hidden) key.hidden.push_back(s.name);
    key.regex = regex;
    key.only_matching = only_matching;
    if (applied && *applied == key) return;
    matcher = LogMatcher::build(text, regex);
    applied = std::move(key);
    visible.clear();
    scanned_to = first_line;
    match_count = 0;
    extend_visible(false);
    list.reset(visible.size());
}

void LogView::push_notice(std::string message) {
    kube::LogLine l;
    l.text = std::move(message);
    l.at = utc_now();
    std::vector<kube::LogLine> batch;
    batch.push_back(std::move(l));
    append(std::move(batch));
}

}  // namespace kelmo::app
