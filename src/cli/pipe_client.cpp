#include "cli/pipe_client.h"

#include <cerrno>

#include "core/base64.h"
#include "platform/os_error.h"

namespace kelmo::cli {
namespace {

Status send_line(PipeConnection& c, std::string_view line, const char* what) {
    if (platform::write_all(c.fd.get(), line)) return {};
    return Error(what).with_cause(platform::os_error_text(errno));
}

}  // namespace

Result<PipeConnection> connect_agent_pipe(std::string_view pipe_name) {
    auto fd = platform::connect_agent_socket(pipe_name);
    if (!fd) return std::move(fd).error();
    PipeConnection c;
    c.fd = std::move(*fd);
    c.reader = std::make_unique<agent::LineReader>(c.fd.get(), agent::kMaxLineBytes);
    return c;
}

Status send_request(PipeConnection& c, const agent::Request& r) {
    return send_line(c, agent::encode_request_line(r), "sending the request to Kelmo");
}

Status send_request_line(PipeConnection& c, std::string_view line) {
    return send_line(c, line, "sending the request to Kelmo");
}

Status send_client_frame(PipeConnection& c, const agent::ClientFrame& f) {
    return send_line(c, agent::encode_client_frame_line(f), "sending to Kelmo");
}

Status send_client_data(PipeConnection& c, std::string_view b64) {
    const auto pieces = agent::client_data_frame_pieces(b64);
    const std::string_view parts[] = {pieces.head, pieces.body, pieces.tail};
    if (platform::write_all_pieces(c.fd.get(), parts)) return {};
    return Error("sending to Kelmo").with_cause(platform::os_error_text(errno));
}

namespace {

// A download's data line, its head dropped and the rest read straight into
// `c.line`, decoded from there into `c.data`; none when the rest is not a
// compact data line's, and `c.line` then holds the whole line.
std::optional<agent::Frame> read_data_line(PipeConnection& c) {
    std::string& line = c.line;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    constexpr std::string_view kTail = "\"}";
    if (line.ends_with(kTail)) {
        const auto b64 = std::string_view(line).substr(0, line.size() - kTail.size());
        // Decoding checks the text: a second pass over it first cost as much again.
        c.data.resize(core::base64_decoded_room(b64.size()));
        if (auto n = core::base64_decode_into(b64, c.data.data())) {
            c.data.resize(*n);
            return agent::frame::Data{};
        }
    }
    // A text that does not decode is read the general way, for its frame's own verdict.
    line.insert(0, agent::kDataLineHead);
    return std::nullopt;
}

}  // namespace

Result<std::optional<agent::Frame>> read_frame(PipeConnection& c) {
    std::string& line = c.line;
    if (line.capacity() > (1u << 20)) std::string().swap(line);  // after an unusually long line
    // A download's data lines are read past their head into the line kept from frame to frame.
    const bool data = c.decode_data && c.reader->next_starts_with(agent::kDataLineHead);
    switch (data ? c.reader->read_line_after(agent::kDataLineHead, line) : c.reader->read_line(line)) {
    case agent::LineReader::Status::End: return std::optional<agent::Frame>();
    case agent::LineReader::Status::Failed:
        return Error("reading from Kelmo").with_cause(platform::os_error_text(c.reader->error()));
    case agent::LineReader::Status::TooLong:
        return Error("Kelmo sent a line longer than " + std::to_string(agent::kMaxLineBytes) + " bytes");
    case agent::LineReader::Status::Line: break;
    }
    if (data)
        if (auto f = read_data_line(c)) return std::optional<agent::Frame>(std::move(*f));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    auto f = agent::decode_frame(line, c.result_data);
    if (c.decode_data && f)
        if (auto* d = std::get_if<agent::frame::Data>(&*f)) {
            auto bytes = core::base64_decode(d->b64);
            if (!bytes) return Error(bytes.error().message());
            c.data = std::move(*bytes);
            d->b64.clear();
        }
    if (!f) return std::move(f).error();
    return std::optional<agent::Frame>(std::move(*f));
}

}  // namespace kelmo::cli
