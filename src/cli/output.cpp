#include "cli/output.h"

#include <array>

#include "core/json_writer.h"

namespace kelmo::cli {

int exit_code_of(ErrorCode code) {
    static constexpr std::array<int, 7> codes = {2, 3, 3, 5, 6, 4, 1};
    return codes[static_cast<std::size_t>(code)];
}

int process_exit_code(std::int64_t code) {
    return code >= 0 && code <= 255 ? static_cast<int>(code) : kUncarriedExitCode;
}

std::string json_text(const nlohmann::ordered_json& value) { return core::write_json_pretty(value) + "\n"; }

nlohmann::ordered_json error_object(const CliError& e) {
    nlohmann::ordered_json inner = nlohmann::ordered_json::object();
    inner["code"] = std::string(agent::error_code_word(e.code));
    inner["message"] = e.message;
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["error"] = std::move(inner);
    return o;
}

nlohmann::ordered_json exit_summary(int code, std::string_view out, std::string_view err) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["exit_code"] = code;
    o["stdout"] = lossy_utf8(out);
    o["stderr"] = lossy_utf8(err);
    return o;
}

nlohmann::ordered_json download_summary(std::uint64_t bytes, std::string_view path) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["bytes"] = bytes;
    o["path"] = lossy_utf8(path);
    return o;
}

int report_error(bool json, const CliError& e, std::FILE* out, std::FILE* err) {
    if (json) {
        const auto text = json_text(error_object(e));
        std::fwrite(text.data(), 1, text.size(), out);
    } else {
        const auto text = "kelmo: " + e.message + "\n";
        std::fwrite(text.data(), 1, text.size(), err);
    }
    return exit_code_of(e.code);
}

}  // namespace kelmo::cli
