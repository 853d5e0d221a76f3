#pragma once
// What the console program prints, where, and the exit code of every error.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/lossy_utf8.h"
#include "agent/proto.h"

namespace kelmo::cli {

using agent::ErrorCode;

struct CliError {
    ErrorCode code = ErrorCode::Failed;
    std::string message;
};

inline CliError usage_error(std::string m) { return {ErrorCode::Usage, std::move(m)}; }
inline CliError failed_error(std::string m) { return {ErrorCode::Failed, std::move(m)}; }
inline CliError unavailable_error(std::string m) { return {ErrorCode::Unavailable, std::move(m)}; }

// usage 2, disabled 3, denied 3, locked 5, not_found 6, unavailable 4, failed 1.
int exit_code_of(ErrorCode code);

// A remote command's code the process cannot end with (the system keeps 8
// bits: 256 would read as success): every non-zero code outside 1 to 255.
inline constexpr int kUncarriedExitCode = 255;
// The code the process ends with: 0 to 255 as they are, kUncarriedExitCode for any other.
int process_exit_code(std::int64_t code);

// The pretty JSON form with its line end.
std::string json_text(const nlohmann::ordered_json& value);
// {"error": {"code": ..., "message": ...}}
nlohmann::ordered_json error_object(const CliError& e);
nlohmann::ordered_json exit_summary(int code, std::string_view out, std::string_view err);
nlohmann::ordered_json download_summary(std::uint64_t bytes, std::string_view path);

// With json the error object goes to `out`, else "kelmo: <message>" to `err`.
int report_error(bool json, const CliError& e, std::FILE* out = stdout, std::FILE* err = stderr);

using agent::lossy_utf8;

}  // namespace kelmo::cli
