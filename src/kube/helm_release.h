#pragma once
// The storage format of Helm release revisions: one Secret per revision whose
// "release" value is base64(gzip(JSON record)).
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace kelmo::kube {

inline constexpr std::string_view kHelmReleaseType = "helm.sh/release.v1";
// Decompressed records larger than this are refused: a release Secret is at
// most 1 MiB on the wire, so this leaves room without trusting the stream.
inline constexpr std::size_t kMaxReleaseRecordBytes = 64u << 20;

// Payload bytes (already decoded from the API's base64) to the record; none when it does not decode.
std::optional<nlohmann::ordered_json> decode_release_payload(std::string_view bytes);
Result<std::string> encode_release_payload(const nlohmann::ordered_json& record);
// The complete storage Secret of a record, with the caller's extra labels.
Result<nlohmann::ordered_json> release_secret(const nlohmann::ordered_json& record,
                                              const std::vector<std::pair<std::string, std::string>>& extra_labels);
// Local time with nine fraction digits and a +hh:mm offset (never Z).
std::string now_rfc3339();
// `t` in local time with a +hh:mm offset; `shortest` writes no, 3, 6 or 9
// fraction digits, as few as the value needs, instead of always nine.
std::string local_rfc3339(std::chrono::system_clock::time_point t, bool shortest);
std::string release_secret_name(std::string_view release, std::int64_t version);

struct HelmChartMeta {
    std::optional<std::string> name, version, app_version;
};
struct HelmChart {
    std::optional<HelmChartMeta> metadata;
};
struct HelmInfo {
    std::optional<std::string> status, last_deployed, description;
};
struct HelmReleasePayload {
    std::optional<std::string> name, ns;
    std::optional<std::int64_t> version;
    std::optional<HelmInfo> info;
    std::optional<HelmChart> chart;
};
// The typed view; an error names the record that had a field of the wrong type.
Result<HelmReleasePayload> read_release_payload(const nlohmann::ordered_json& record);

// gzip helpers used by the payload codec.
Result<std::string> gzip_compress(std::string_view data);
std::optional<std::string> gzip_decompress(std::string_view data, std::size_t max_bytes);

}  // namespace kelmo::kube
