#pragma once
// Diagnostic logging: records with a level and a target, passed to the one
// process-wide logger installed at start-up from KELMO_LOG. Without a logger
// records are discarded, and formatting is skipped.
//
//   KELMO_LOG_WARN("kelmo::kube", "watch of {} ended: {}", kind, err.chain());
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kelmo::core {

// Ordered: a record passes a filter when its level is at or below it.
enum class LogLevel { Off = 0, Error, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view log_level_name(LogLevel level);

// "off", "error", "warn", "info", "debug" or "trace" in any ASCII case; any
// other text names no level.
std::optional<LogLevel> parse_log_level(std::string_view text);

class Logger {
public:
    virtual ~Logger() = default;
    virtual bool enabled(LogLevel level, std::string_view target) const = 0;
    virtual void log(LogLevel level, std::string_view target, std::string_view message) = 0;
    virtual void flush() = 0;
};

// Writes "LEVEL target: message\n" for each record at or below its filter.
// A failed write ends the process.
class StderrLogger final : public Logger {
public:
    explicit StderrLogger(LogLevel filter, std::FILE* stream = stderr) : filter_(filter), stream_(stream) {}
    bool enabled(LogLevel level, std::string_view target) const override;
    void log(LogLevel level, std::string_view target, std::string_view message) override;
    void flush() override {}
    LogLevel filter() const { return filter_; }

private:
    LogLevel filter_;
    std::FILE* stream_;
};

// Registers the process-wide logger and the facade's maximum level. Only
// the first registration wins (later loggers are dropped, returns false);
// concurrent callers wait for the one in progress.
bool set_logger(std::unique_ptr<Logger> logger, LogLevel max_level);

// The facade's maximum level: Off until a logger is registered.
LogLevel max_log_level();
bool log_enabled(LogLevel level, std::string_view target);
void log_record(LogLevel level, std::string_view target, std::string_view message);

// The level KELMO_LOG's value installs, or nullopt for none (absent or
// invalid value: records are discarded).
std::optional<LogLevel> log_filter_from(const char* value);

// Reads KELMO_LOG once at start-up and registers a StderrLogger at that
// level when the value is valid. Returns whether a logger was installed.
bool install_from_env();

}  // namespace kelmo::core

#define KELMO_LOG_AT(level, target, ...)                                                        \
    do {                                                                                        \
        if (::kelmo::core::log_enabled((level), (target)))                                      \
            ::kelmo::core::log_record((level), (target), ::fmt::format(__VA_ARGS__));           \
    } while (0)

#define KELMO_LOG_ERROR(target, ...) KELMO_LOG_AT(::kelmo::core::LogLevel::Error, target, __VA_ARGS__)
#define KELMO_LOG_WARN(target, ...) KELMO_LOG_AT(::kelmo::core::LogLevel::Warn, target, __VA_ARGS__)
#define KELMO_LOG_INFO(target, ...) KELMO_LOG_AT(::kelmo::core::LogLevel::Info, target, __VA_ARGS__)
#define KELMO_LOG_DEBUG(target, ...) KELMO_LOG_AT(::kelmo::core::LogLevel::Debug, target, __VA_ARGS__)
#define KELMO_LOG_TRACE(target, ...) KELMO_LOG_AT(::kelmo::core::LogLevel::Trace, target, __VA_ARGS__)
