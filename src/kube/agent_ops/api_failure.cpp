/*
 * Sends API requests through the client and reduces whatever goes wrong to an ApiFailure, then to
 * the error the agent sees. The calls are layered: send_api_request checks path and status,
 * fetch_api_body adds the error mapping, and fetch_api_json adds the parsing. Code 0 marks a
 * failure without a server status, such as a rejected path or a transport error.
 */
#include "kube/agent_ops/api_failure.h"

#include "kube/catalog/resource_table.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

// Code 0 is tested first because such a failure fills only `description`. A 403 with message "pods
// is forbidden" and reason "Forbidden" reads "pods is forbidden (Forbidden)".
OpError map_api_error(const ApiFailure& failure, std::string_view what) {
    if (failure.code == 0) return plain_error(failure.description);
    if (failure.code == 404) {
        if (!failure.message.empty()) return not_found_error(failure.message);
        return not_found_error(std::string(what) + " not found");
    }
    return plain_error(failure.message + " (" + failure.reason + ")");
}

std::string answer_refusal_text(core::JsonRefusal refusal) {
    if (refusal == core::JsonRefusal::TooDeep) return "the server's answer nests too deeply";
    return "the server's answer is not valid JSON";
}

namespace {

// Reads a text through to its first fault and keeps the reader's account of it.
class FaultFinder final : public nlohmann::json_sax<Json> {
public:
    // These callbacks store nothing and return true, which tells the parser to go on, so the text
    // is checked without a document being built.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& fault) override {
        // `text` views the exception's own string, so it has to be copied into `description`
        // before this callback returns.
        std::string_view text = fault.what();
        // "[json.exception.parse_error.101] parse error at line 1, ...": the part after the tag.
        if (text.starts_with('[')) {
            // Without a closing "] " the text is kept whole.
            if (const auto close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
        }
        description = std::string(text);
        // Returning false ends the parse, so the first fault is the one kept.
        return false;
    }
    std::string description;
};

}  // namespace

std::string json_fault_description(std::string_view text) {
    FaultFinder finder;
    (void)Json::sax_parse(text, &finder);
    return finder.description;
}

// Starts from the HTTP status and lets a JSON object in the body refine it. Members that are
// absent or of another type leave their fields as they were.
ApiFailure status_failure(int status, std::string_view body) {
    ApiFailure f;
    f.code = status;
    // JSON that is not an object, such as an array or a bare string, also takes the branch that
    // uses the body as the message.
    const auto parsed = core::parse_outside_json(body).value;
    if (parsed.is_object()) {
        if (auto it = parsed.find("message"); it != parsed.end() && it->is_string()) f.message = it->get<std::string>();
        if (auto it = parsed.find("reason"); it != parsed.end() && it->is_string()) f.reason = it->get<std::string>();
        // The body's own code replaces the HTTP status, so callers that test for 404 see the code
        // the server wrote in its Status.
        if (auto it = parsed.find("code"); it != parsed.end() && it->is_number_integer()) f.code = it->get<int>();
    } else {
        // Not a Status object (a proxy's page): its text stands for the message.
        std::string text(body);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        f.message = std::move(text);
    }
    return f;
}

core::Task<std::variant<std::string, ApiFailure>> send_api_request(std::shared_ptr<KubeClient> client,
                                                                   std::string method, std::string path,
                                                                   std::string body, std::string content_type,
                                                                   std::optional<std::string> accept,
                                                                   BodySink sink) {
    // A space or line break would split the HTTP request line, so such a path is refused before
    // anything is sent. The refusal has code 0, which makes map_api_error show this description as
    // it is.
    if (path.empty() || path.front() != '/' || path.find_first_of(" \r\n") != std::string::npos)
        co_return ApiFailure{0, {}, {}, "invalid request path `" + path + "`"};
    KubeRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.body = std::move(body);
    request.content_type = std::move(content_type);
    request.accept = std::move(accept);
    request.body_sink = std::move(sink);
    auto call_19 = client->send(std::move(request));
    auto answer = co_await std::move(call_19);
    if (!answer) co_return ApiFailure{0, {}, {}, answer.error().chain()};
    if (answer->status < 200 || answer->status > 299) co_return status_failure(answer->status, answer->body);
    co_return std::move(answer->body);
}

core::Task<OpResult<std::string>> fetch_api_body(std::shared_ptr<KubeClient> client, std::string path,
                                                 std::string what, bool table, BodySink sink) {
    // Without the table flag the fetch sends no Accept header at all.
    auto call_20 = send_api_request(std::move(client), "GET", std::move(path), {}, "application/json",
                                    table ? std::optional<std::string>(kTableAccept) : std::nullopt, std::move(sink));
    auto answer = co_await std::move(call_20);
    if (auto* failure = std::get_if<ApiFailure>(&answer)) co_return map_api_error(*failure, what);
    co_return std::move(std::get<std::string>(answer));
}

// Passes no sink to fetch_api_body, so the whole body is held in memory for parsing. `what` serves
// only to word a failure.
core::Task<OpResult<Json>> fetch_api_json(std::shared_ptr<KubeClient> client, std::string path, std::string what,
                                          bool table) {
    auto call_21 = fetch_api_body(std::move(client), std::move(path), std::move(what), table);
    auto body = co_await std::move(call_21);
    if (!body) co_return std::move(body).error();
    auto parsed = core::parse_outside_json(*body);
    if (!parsed) {
        const std::string reason = answer_refusal_text(parsed.refusal);
        // The body is read a second time only when it is malformed, to learn where the fault lies;
        // text refused for its depth has no syntax fault to report. If the second reader finds
        // nothing, the reason stands alone.
        const std::string fault =
            parsed.refusal == core::JsonRefusal::Malformed ? json_fault_description(*body) : std::string();
        co_return plain_error(fault.empty() ? Error(reason) : Error(reason).with_cause(fault));
    }
    co_return std::move(parsed.value);
}

}  // namespace kelmo::kube
