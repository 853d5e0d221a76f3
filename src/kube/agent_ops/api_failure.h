#pragma once
// A GET of an API path for the agent operations, and the rule that turns a
// failed request into the text the agent sees.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/outside_json.h"
#include "core/result.h"
#include "core/task.h"
#include "kube/agent_ops/op_error.h"

namespace kelmo::kube {

class KubeClient;

// A failed API request: the server's Status error (code above 0), or another
// failure with the client's description.
struct ApiFailure {
    int code = 0;
    std::string message;
    std::string reason;
    std::string description;
};

// A 404 Status gives a NotFound (its message, else "{what} not found"); another
// Status "{message} ({reason})"; anything else the description alone.
OpError map_api_error(const ApiFailure& failure, std::string_view what);

// Why an answer could not be read as JSON, as the agent is told: "the
// server's answer is not valid JSON" or "the server's answer nests too deeply".
std::string answer_refusal_text(core::JsonRefusal refusal);
// The JSON reader's account of the first fault of `text` ("parse error at line
// 1, column 1: ..."); empty when the reader finds none.
std::string json_fault_description(std::string_view text);

// The failure of an answer with a non-2xx status.
ApiFailure status_failure(int status, std::string_view body);

// Hands a 2xx answer's body over piece by piece as it is read (see KubeRequest::body_sink).
using BodySink = std::function<Status(std::string_view piece)>;

inline constexpr const char* kJsonAccept = "application/json";

// Sends one request; a non-2xx answer or a transport failure becomes an ApiFailure.
// `accept` is the Accept header as sent, none for no header at all.
// With a sink, a 2xx answer's body goes there and the string is empty.
core::Task<std::variant<std::string, ApiFailure>> send_api_request(std::shared_ptr<KubeClient> client,
                                                                   std::string method, std::string path,
                                                                   std::string body, std::string content_type,
                                                                   std::optional<std::string> accept,
                                                                   BodySink sink = {});

// GET of a path (query included), its body as it came (or, with a sink, given
// to it as it comes); failures through map_api_error with `what`.
core::Task<OpResult<std::string>> fetch_api_body(std::shared_ptr<KubeClient> client, std::string path, std::string what,
                                                 bool table, BodySink sink = {});
// GET of a path (query included), read as JSON; failures through map_api_error
// with `what`, an answer that is not JSON "the server's answer is not valid
// JSON: " and the reader's account of where and why.
core::Task<OpResult<nlohmann::ordered_json>> fetch_api_json(std::shared_ptr<KubeClient> client, std::string path,
                                                            std::string what, bool table);

}  // namespace kelmo::kube
