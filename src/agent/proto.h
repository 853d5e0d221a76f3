#pragma once
// The agent link's wire protocol, shared by the desktop program and the
// console program: the pipe name, the request envelope, reply frames and the
// client stream. Every message is one compact JSON line.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "agent/ops.h"
#include "core/result.h"

namespace kelmo::agent {

inline constexpr std::uint32_t kProtocolVersion = 1;
// A request line or a frame line may be this long, its line feed included.
inline constexpr std::size_t kMaxLineBytes = 33'554'432;
// A request line or a client frame holds at most this many JSON values and
// keys: a request's payload is one text (a manifest, standard input), and a
// kube exec's argument vector is far shorter. Reading a line costs tokens of
// its values, so a line of tiny values would cost many times its size.
inline constexpr std::size_t kMaxRequestTokens = 65'536;

// "kelmo-agent-" and the first 6 bytes of the SHA-256 of the data folder's
// path text, in lowercase hex.
std::string agent_pipe_name(const std::filesystem::path& data_dir);

struct Caller {
    std::string id, name;
    std::uint32_t pid = 0;
    std::optional<std::string> cwd;
    bool operator==(const Caller&) const = default;
};

struct Request {
    std::uint32_t v = kProtocolVersion;
    Caller caller;
    Op op;
};

enum class ErrorCode : std::uint8_t { Usage, Disabled, Denied, Locked, NotFound, Unavailable, Failed };
enum class WaitReason : std::uint8_t { Approval, Unlock };
std::string_view error_code_word(ErrorCode c);
std::string_view wait_reason_word(WaitReason r);

namespace frame {
struct Wait { WaitReason reason = WaitReason::Approval; std::string message; bool operator==(const Wait&) const = default; };
struct Out { std::uint8_t fd = 1; std::string b64; bool operator==(const Out&) const = default; };
struct Ready { bool operator==(const Ready&) const = default; };
struct Data {
    std::string b64;
    // Set by a sender whose text came from its own base64 encoder: the line
    // is written without checking it first.
    bool encoded = false;
    bool operator==(const Data& o) const { return b64 == o.b64; }
};
struct Result {
    nlohmann::ordered_json data;
    std::optional<std::string> text;
    // `data` already written as compact JSON (a long listing's, written as it
    // was read); when not empty the line carries it instead of `data`.
    std::string data_json{};
    bool operator==(const Result&) const = default;
};
struct Exit { std::int32_t code = 0; bool operator==(const Exit&) const = default; };
struct Error { ErrorCode code = ErrorCode::Failed; std::string message; bool operator==(const Error&) const = default; };
}  // namespace frame

using Frame = std::variant<frame::Wait, frame::Out, frame::Ready, frame::Data, frame::Result, frame::Exit, frame::Error>;
inline bool is_terminal(const Frame& f) {
    return std::holds_alternative<frame::Exit>(f) || std::holds_alternative<frame::Error>(f);
}
inline Frame error_frame(ErrorCode code, std::string message) { return frame::Error{code, std::move(message)}; }

namespace client_frame {
struct Data { std::string b64; bool operator==(const Data&) const = default; };
struct Eof { bool operator==(const Eof&) const = default; };
}  // namespace client_frame
using ClientFrame = std::variant<client_frame::Data, client_frame::Eof>;

// Compact JSON and one line feed.
std::string encode_frame(const Frame& f);
// The line of an output or data frame whose text needs no escaping, or of a
// result whose data is already written, in three pieces that can be written
// one after another without joining them (the body is the frame's own text or
// data); none for any other frame.
struct FramePieces {
    std::string head;
    std::string_view body;
    std::string tail;
};
std::optional<FramePieces> bulk_frame_pieces(const Frame& f);
// A client data frame's line in the same three pieces; `b64` must be base64 text.
FramePieces client_data_frame_pieces(std::string_view b64);
// The base64 text of a data frame's line (Kelmo's or the console's, without
// its line feed) when it is in the compact form that needs no JSON reading;
// none otherwise (the line is then read as any other).
std::optional<std::string_view> data_frame_text(std::string_view line);
std::string encode_request_line(const Request& r);
std::string encode_client_frame_line(const ClientFrame& f);

// Each reads one line without its line feed; the error is the reader's text.
kelmo::Result<Request> read_request(std::string_view line);
// A result frame's data is built only with ResultData::Read: a reader that
// prints the text alone skips it (a result without text is read whole).
enum class ResultData : std::uint8_t { Read, Skip };
// How a result line starts when its data comes first, as we write it.
inline constexpr std::string_view kResultHead = "{\"t\":\"result\",\"data\":";
kelmo::Result<Frame> decode_frame(std::string_view line, ResultData data = ResultData::Read);
kelmo::Result<ClientFrame> read_client_frame(std::string_view line);
// The same, a compact data line's text taken out of `line` where it lies
// (moved, not copied into a new block of its size); `line` may be left empty.
kelmo::Result<ClientFrame> take_client_frame(std::string& line);

// How a compact data line begins, Kelmo's and the console's alike.
inline constexpr std::string_view kDataLineHead = R"({"t":"data","b64":")";
// As take_client_frame for a client line that began with kDataLineHead, given
// without it (and with or without its line feed).
kelmo::Result<ClientFrame> take_client_data_rest(std::string& rest);

// The server's answers to lines it cannot take.
inline constexpr std::string_view kDeniedMessage = "Kelmo only answers its own user's processes.";
inline constexpr std::string_view kTooLargeMessage = "The request is too large.";
std::string not_understood_message(std::string_view reader_error);
std::string version_message(std::uint32_t version);

}  // namespace kelmo::agent
