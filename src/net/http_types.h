#pragma once
// Plain records of one HTTP exchange: header lists, requests and responses.
// Kept free of Asio/Beast so that any module can include them cheaply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmo::net {

// An ordered list of header fields. Names compare case-insensitively; the
// order and spelling of what was added is kept on the wire.
class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    Headers() = default;
    Headers(std::initializer_list<Field> fields) : fields_(fields) {}

    // Appends a field, keeping any earlier field of the same name.
    void add(std::string name, std::string value);
    // Replaces every field of that name by one.
    void set(std::string name, std::string value);
    void remove(std::string_view name);
    // The first field of that name.
    std::optional<std::string_view> get(std::string_view name) const;
    std::vector<std::string_view> get_all(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }

private:
    std::vector<Field> fields_;
};

bool iequals(std::string_view a, std::string_view b);

// Requests, messages and options have constructors rather than being
// aggregates: g++ 12 miscompiles braced aggregate temporaries passed by value
// inside co_await expressions (their strings are freed from the frame).
struct Request {
    Request() = default;
    Request(std::string method_, std::string url_, Headers headers_ = {}, std::string body_ = {})
        : method(std::move(method_)), url(std::move(url_)), headers(std::move(headers_)), body(std::move(body_)) {}

    std::string method = "GET";
    // Absolute http, https, ws or wss address.
    std::string url;
    Headers headers;
    std::string body;
    // The most bytes a whole-body read of the answer takes; 0 for no limit.
    // Counted while reading: a longer answer stops with body_too_large.
    std::size_t body_limit = 0;
};

// Status line and header fields of a response.
struct ResponseHead {
    int status = 0;
    std::string reason;
    Headers headers;
};

struct Response {
    int status = 0;
    std::string reason;
    Headers headers;
    std::string body;
    // The address that answered, after redirects.
    std::string url;
};

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view status_reason(int status);

}  // namespace kelmo::net
