#pragma once
// A result line's data written as pretty JSON while the line is read, piece
// by piece: neither the line nor a tree of it is held, and the bytes are those
// of the pretty form of the data read whole.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "agent/proto.h"

namespace kelmo::cli {

class ResultStream {
public:
    using Sink = std::function<void(std::string_view)>;

    // `sink` takes the output in pieces of about 64 KiB.
    explicit ResultStream(Sink sink) : sink_(std::move(sink)) {}

    // The line from just after `{"t":"result","data":` on; false once it can't
    // be read (error() says why).
    bool feed(std::string_view piece);
    // At the line's end: the data's last line feed is written and the rest of
    // the frame is read as the frame reader reads it; false when the line was
    // cut short or the rest is not a result frame's.
    bool finish();
    const std::string& error() const { return error_; }
    // Whether an object of the data named a member twice: its written form
    // holds both, where the data read whole holds the later value.
    bool repeated_names() const { return repeated_names_; }

private:
    enum class Expect : unsigned char { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose };
    enum class Token : unsigned char { None, String, Number, Word };

    bool step(char c);
    bool start_token(char c);
    bool end_token();
    bool close(char c);
    void value_done();
    void newline(std::size_t depth);
    void put(std::string_view s);
    void flush();
    bool fail(std::string why);
    bool fail_at(std::string why, std::size_t column);
    bool check_tail();
    void note_key();

    Sink sink_;
    std::string out_;
    std::vector<char> stack_{'{'};  // the frame's own object is the first
    std::vector<std::unordered_set<std::string>> keys_{1};  // each open container's member names
    bool repeated_names_ = false;
    Expect expect_ = Expect::Value;
    Token token_ = Token::None;
    std::string tok_;
    bool escape_ = false, is_key_ = false, data_done_ = false;
    char pending_open_ = 0;
    // The line's characters read so far, the result's head among them.
    std::size_t column_ = agent::kResultHead.size();
    // Where the data's last character stands, and the frame's members after it.
    std::size_t data_end_ = 0;
    std::size_t token_column_ = 0;  // where the token read now starts
    bool lookahead_ = false;
    std::string tail_;
    std::string error_;
};

}  // namespace kelmo::cli
