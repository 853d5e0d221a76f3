/*
 * Filters records and passes them to a single logger held in an atomic pointer. Until set_logger
 * has run, directly or through install_from_env, the maximum level is Off and log_enabled refuses
 * every record. The logging macros ask log_enabled before they format, then call log_record, which
 * checks no level itself. Registration takes a mutex, while the facade's record path reads only
 * atomics.
 */
#include "core/log.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace kelmo::core {
namespace {

// The process-wide logger: registered once, then lives until exit (records
// may still arrive from worker threads while static destructors run).
std::mutex g_register_mutex;
std::atomic<Logger*> g_logger{nullptr};
std::atomic<int> g_max_level{static_cast<int>(LogLevel::Off)};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Off: return "OFF";
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Trace: return "TRACE";
    }
    return "OFF";
}

std::optional<LogLevel> parse_log_level(std::string_view text) {
    static constexpr std::pair<std::string_view, LogLevel> kNames[] = {
        {"off", LogLevel::Off},     {"error", LogLevel::Error}, {"warn", LogLevel::Warn},
        {"info", LogLevel::Info},   {"debug", LogLevel::Debug}, {"trace", LogLevel::Trace},
    };
    for (const auto& [name, level] : kNames) {
        if (equals_ignoring_ascii_case(text, name)) return level;
    }
    return std::nullopt;
}

bool StderrLogger::enabled(LogLevel level, std::string_view) const {
    // Off is 0 and so would pass the comparison with any filter; it needs its own test.
    return level != LogLevel::Off && level <= filter_;
}

void StderrLogger::log(LogLevel level, std::string_view target, std::string_view message) {
    if (!enabled(level, target)) return;
    // One write per line so that lines from several threads never interleave.
    std::string line = fmt::format("{} {}: {}\n", log_level_name(level), target, message);
    // Static, so all StderrLogger instances share one lock, even when their streams differ.
    static std::mutex write_mutex;
    std::lock_guard lock(write_mutex);
    // A line that cannot be written (stderr closed, a broken pipe, a full
    // disk) is lost; it must never take the program down with it.
    const std::size_t written = std::fwrite(line.data(), 1, line.size(), stream_);
    if (written != line.size()) std::clearerr(stream_);
}

bool set_logger(std::unique_ptr<Logger> logger, LogLevel max_level) {
    std::lock_guard lock(g_register_mutex);
    // A refused logger is destroyed with the unique_ptr when the caller's argument goes away.
    if (g_logger.load() != nullptr) return false;
    g_logger.store(logger.release());  // immortal, see above
    // Raised after the pointer is stored; a record arriving between the two stores is still
    // refused as above Off.
    g_max_level.store(static_cast<int>(max_level));
    return true;
}

LogLevel max_log_level() { return static_cast<LogLevel>(g_max_level.load(std::memory_order_relaxed)); }

bool log_enabled(LogLevel level, std::string_view target) {
    // The cheap test comes first, so filtered records cost no virtual call. Relaxed order is
    // enough here because the acquire load below is what makes the logger's construction visible
    // to this thread.
    if (level == LogLevel::Off || static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) {
        return false;
    }
    Logger* logger = g_logger.load(std::memory_order_acquire);
    return logger && logger->enabled(level, target);
}

void log_record(LogLevel level, std::string_view target, std::string_view message) {
    if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->log(level, target, message);
}

std::optional<LogLevel> log_filter_from(const char* value) {
    if (!value) return std::nullopt;
    return parse_log_level(value);
}

bool install_from_env() {
    auto level = log_filter_from(std::getenv("KELMO_LOG"));
    if (!level) return false;
    // The same level goes to both filters, so the facade doesn't drop records that the logger
    // would accept.
    return set_logger(std::make_unique<StderrLogger>(*level), *level);
}

}  // namespace kelmo::core
