/*
 * Converts Helm release records between JSON and their stored form, and reads a typed view of
 * them. Encoding runs from JSON text through gzip to base64, and release_secret wraps the result
 * in a Secret with a second base64 layer; decode_release_payload undoes the inner layers and
 * expects the outer one to be removed already. read_release_payload then checks field types on the
 * decoded JSON. The functions share no state, and bad input comes back as an error or an empty
 * optional.
 */
#include "kube/helm_release.h"

#include <fmt/format.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <limits>
#include <map>

#include "core/base64.h"
#include "core/utf8.h"
#include "core/whitespace.h"
#include "core/outside_json.h"
#include "kube/catalog/object_matching.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

Error wrong_type(const char* record) { return Error(std::string("invalid type: expected struct ") + record); }

// A present, non-null member must be a string.
Result<std::optional<std::string>> opt_string(const Json& obj, const char* key, const char* record) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return wrong_type(record);
    return std::optional<std::string>(it->get<std::string>());
}

// Absent and null both give nullptr, so callers treat them alike. The pointer refers into obj and
// is valid only while obj lives unchanged.
const Json* member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

Result<std::string> gzip_compress(std::string_view data) {
    // Adding 16 to the window bits of 15 makes zlib write a gzip wrapper instead of a zlib one;
    // gzip_decompress uses the same sum to read it.
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return Error("gzip: cannot start");
    gz_header header{};
    // Setting the header explicitly fixes the OS byte, which zlib would otherwise fill in for the
    // platform it was built on. zlib keeps the pointer, so header must outlive the deflate call.
    header.os = 255;
    deflateSetHeader(&zs, &header);
    std::string out;
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
    // the stream. It has to come after deflateInit2 and deflateSetHeader, as its answer depends on
    // both.
    out.resize(deflateBound(&zs, uLong(data.size())) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    int rc = deflate(&zs, Z_FINISH);
    // total_out is read before deflateEnd and cuts the buffer down to the bytes actually written.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return Error("gzip: compression failed");
    return out;
}

// Inflates in 64 KiB steps and yields data only if the stream reached its end within max_bytes.
// Empty, damaged, truncated and oversized input all give nullopt, never partial data.
std::optional<std::string> gzip_decompress(std::string_view data, std::size_t max_bytes) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK) return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    std::string out;
    char buf[64 * 1024];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buf, sizeof buf - zs.avail_out);
        // Checked after each step, so a small input that expands enormously is stopped at most one
        // buffer beyond the limit.
        if (out.size() > max_bytes) break;
        // Input used up with room left in the buffer means no more output can come. With a full
        // buffer, zlib may still hold output, so the loop goes round again.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;  // truncated stream
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || out.size() > max_bytes) return std::nullopt;
    return out;
}

std::optional<Json> decode_release_payload(std::string_view bytes) {
    if (!core::valid_utf8(bytes)) return std::nullopt;
    auto decoded = core::base64_decode(core::trim_whitespace(bytes));
    if (!decoded) return std::nullopt;
    std::string raw(decoded->begin(), decoded->end());
    // 0x1f 0x8b is the gzip signature. Without it the decoded bytes are parsed as JSON directly,
    // so uncompressed records are accepted too.
    if (raw.size() >= 2 && uint8_t(raw[0]) == 0x1f && uint8_t(raw[1]) == 0x8b) {
        auto inflated = gzip_decompress(raw, kMaxReleaseRecordBytes);
        if (!inflated) return std::nullopt;
        raw = std::move(*inflated);
    }
    // Rows keep the record whole and copy it: nesting beyond the limit decodes to nothing.
    auto parsed = core::parse_outside_json(raw);
    if (!parsed) return std::nullopt;
    return std::move(parsed.value);
}

Result<std::string> encode_release_payload(const Json& record) {
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
    // default handler would throw.
    std::string text = record.dump(-1, ' ', false, Json::error_handler_t::replace);
    KELMO_TRY(gz, gzip_compress(text));
    return core::base64_encode(std::string_view(gz));
}

std::string release_secret_name(std::string_view release, std::int64_t version) {
    return fmt::format("sh.helm.release.v1.{}.v{}", release, version);
}

Result<Json> release_secret(const Json& record, const std::vector<std::pair<std::string, std::string>>& extra_labels) {
    const Json* name = record.is_object() ? member(record, "name") : nullptr;
    if (!name || !name->is_string()) return Error("release has no name");
    const Json* version = member(record, "version");
    // Integers above the signed 64-bit maximum parse as unsigned, and get<std::int64_t> would turn
    // them negative, so they are refused first.
    if (!version || !version->is_number_integer() ||
        (version->is_number_unsigned() && version->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
        return Error("release has no version");
    std::int64_t v = version->get<std::int64_t>();
    std::string status = "unknown";
    if (const Json* info = member(record, "info"); info && info->is_object())
        if (const Json* s = member(*info, "status"); s && s->is_string()) status = s->get<std::string>();

    // Later writes win: the record's own labels, then the caller's, then the four fixed ones.
    // Neither source can therefore override name, owner, status or version. The map also puts the
    // labels in key order.
    std::map<std::string, std::string> labels;
    if (const Json* own = member(record, "labels"))
        for (auto& [k, val] : string_members(*own)) labels[k] = std::move(val);
    for (const auto& [k, val] : extra_labels) labels[k] = val;
    labels["name"] = name->get<std::string>();
    labels["owner"] = "helm";
    labels["status"] = status;
    labels["version"] = std::to_string(v);

    KELMO_TRY(payload, encode_release_payload(record));
    Json metadata = {{"name", release_secret_name(name->get<std::string>(), v)}};
    if (const Json* ns = member(record, "namespace"); ns && ns->is_string()) metadata["namespace"] = *ns;
    Json label_json = Json::object();
    for (const auto& [k, val] : labels) label_json[k] = val;
    metadata["labels"] = label_json;
    // The API carries Secret data base64-encoded, so the payload text is encoded once more.
    return Json{{"apiVersion", "v1"},
                {"kind", "Secret"},
                {"metadata", metadata},
                {"type", kHelmReleaseType},
                {"data", {{"release", core::base64_encode(std::string_view(payload))}}}};
}

std::string local_rfc3339(std::chrono::system_clock::time_point t, bool shortest) {
    using namespace std::chrono;
    const auto since = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    // The remainder is negative for times before 1970. One nanosecond before the epoch gives -1,
    // corrected to 999999999, and secs becomes -1, so the fraction always counts forward from a
    // whole second.
    std::int64_t nanos = since % 1'000'000'000;
    if (nanos < 0) nanos += 1'000'000'000;
    const std::time_t secs = static_cast<std::time_t>((since - nanos) / 1'000'000'000);
    std::tm local{};
    localtime_r(&secs, &local);
    long offset = local.tm_gmtoff;
    const char sign = offset < 0 ? '-' : '+';
    // The sign is taken first so that the divisions below work on a positive number: -12600
    // seconds gives "-03:30".
    if (offset < 0) offset = -offset;
    std::string fraction = fmt::format(".{:09}", nanos);
    // The lengths include the dot: 120000000 ns is cut from ".120000000" to ".120", and 120000 ns
    // to ".000120". A value with finer digits keeps all nine.
    if (shortest) {
        if (nanos == 0)
            fraction.clear();
        else if (nanos % 1'000'000 == 0)
            fraction.resize(4);
        else if (nanos % 1'000 == 0)
            fraction.resize(7);
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, fraction, sign, offset / 3600,
                       (offset % 3600) / 60);
}

std::string now_rfc3339() { return local_rfc3339(std::chrono::system_clock::now(), false); }

// Absent or null members leave their optional empty, while a wrong type at any level read here
// fails the whole record. An "info" or "chart" that is an empty object still sets its optional,
// with empty fields inside.
Result<HelmReleasePayload> read_release_payload(const Json& record) {
    if (!record.is_object()) return wrong_type("HelmReleasePayload");
    HelmReleasePayload p;
    KELMO_TRY(name, opt_string(record, "name", "HelmReleasePayload"));
    KELMO_TRY(ns, opt_string(record, "namespace", "HelmReleasePayload"));
    p.name = std::move(name);
    p.ns = std::move(ns);
    if (const Json* v = member(record, "version")) {
        if (!v->is_number_integer()) return wrong_type("HelmReleasePayload");
        if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return wrong_type("HelmReleasePayload");
        p.version = v->get<std::int64_t>();
    }
    if (const Json* info = member(record, "info")) {
        if (!info->is_object()) return wrong_type("HelmInfo");
        HelmInfo i;
        KELMO_TRY(status, opt_string(*info, "status", "HelmInfo"));
        KELMO_TRY(last, opt_string(*info, "last_deployed", "HelmInfo"));
        KELMO_TRY(desc, opt_string(*info, "description", "HelmInfo"));
        i.status = std::move(status);
        i.last_deployed = std::move(last);
        i.description = std::move(desc);
        p.info = std::move(i);
    }
    if (const Json* chart = member(record, "chart")) {
        if (!chart->is_object()) return wrong_type("HelmChart");
        HelmChart c;
        if (const Json* meta = member(*chart, "metadata")) {
            if (!meta->is_object()) return wrong_type("HelmChartMeta");
            HelmChartMeta m;
            KELMO_TRY(n, opt_string(*meta, "name", "HelmChartMeta"));
            KELMO_TRY(ver, opt_string(*meta, "version", "HelmChartMeta"));
            KELMO_TRY(app, opt_string(*meta, "appVersion", "HelmChartMeta"));
            m.name = std::move(n);
            m.version = std::move(ver);
            m.app_version = std::move(app);
            c.metadata = std::move(m);
        }
        p.chart = std::move(c);
    }
    return p;
}

}  // namespace kelmo::kube
