#pragma once
// The console program's side of the agent socket: one connection, one
// request line, then reply frames (and the upload's client frames).
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/proto.h"
#include "agent/line_reader.h"
#include "core/result.h"
#include "platform/agent_socket.h"

namespace kelmo::cli {

struct PipeConnection {
    platform::Fd fd;
    std::unique_ptr<agent::LineReader> reader;
    std::string line;  // kept from frame to frame: output frames are long lines
    // Skip when only a result's text is printed (no --json).
    agent::ResultData result_data = agent::ResultData::Read;
    // Set for a download: a data frame's bytes are decoded straight from its
    // line into `data`, and the frame handed out carries no text.
    bool decode_data = false;
    std::vector<std::uint8_t> data;
};

// The system's error text when nobody serves the name.
Result<PipeConnection> connect_agent_pipe(std::string_view pipe_name);
// "sending the request to Kelmo" with the system's error as cause.
Status send_request(PipeConnection& c, const agent::Request& r);
// The same for a request line already encoded.
Status send_request_line(PipeConnection& c, std::string_view line);
// "sending to Kelmo" with the system's error as cause.
Status send_client_frame(PipeConnection& c, const agent::ClientFrame& f);
// A data frame of this base64 text, written as it stands (no line is built).
Status send_client_data(PipeConnection& c, std::string_view b64);
// The next frame; none when the stream has ended.
Result<std::optional<agent::Frame>> read_frame(PipeConnection& c);

}  // namespace kelmo::cli
