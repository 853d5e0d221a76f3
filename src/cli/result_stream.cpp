#include "cli/result_stream.h"

#include <string>

#include <nlohmann/json.hpp>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/utf8.h"

namespace kelmo::cli {
namespace {

constexpr std::size_t kFlushBytes = 65536;
// Containers the frame reader takes, the frame's own object among them.
constexpr std::size_t kFrameLevels = 127;

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Escapes as our writer makes them: such a string is written as it came.
bool plain_string(std::string_view s) {
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] != '\\') continue;
        const char e = s[++i];
        if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') continue;
        if (e != 'u' || s.substr(i + 1, 2) != "00" || i + 4 >= s.size()) return false;
        const char hi = s[i + 3], lo = s[i + 4];
        const bool lower_hex = (lo >= '0' && lo <= '9') || (lo >= 'a' && lo <= 'f');
        // \b \f \n \r \t have their short forms.
        if ((hi != '0' && hi != '1') || !lower_hex) return false;
        const int code = (hi - '0') * 16 + (lo <= '9' ? lo - '0' : lo - 'a' + 10);
        if (code == 8 || code == 9 || code == 10 || code == 12 || code == 13) return false;
        i += 4;
    }
    return true;
}

// Digits as our writer makes them for an integer that fits.
bool plain_integer(std::string_view s) {
    if (s == "-0") return false;
    if (s.starts_with('-')) s.remove_prefix(1);
    if (s.empty() || s.size() > 18 || (s[0] == '0' && s.size() > 1)) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

void ResultStream::put(std::string_view s) {
    out_.append(s);
    if (out_.size() >= kFlushBytes) flush();
}

void ResultStream::flush() {
    if (!out_.empty()) sink_(out_);
    out_.clear();
}

void ResultStream::newline(std::size_t depth) {
    out_ += '\n';
    out_.append(2 * depth, ' ');
}

bool ResultStream::fail(std::string why) { return fail_at(std::move(why), column_); }

bool ResultStream::fail_at(std::string why, std::size_t column) {
    // Placed as the frame reader places its errors: a frame is one line.
    if (error_.empty()) error_ = std::move(why) + " at line 1 column " + std::to_string(column);
    return false;
}

bool ResultStream::feed(std::string_view piece) {
    if (!error_.empty()) return false;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (data_done_) {
            // The members after the data are few and small: the frame reader checks them at the end.
            tail_.append(piece.substr(i));
            return true;
        }
        ++column_;
        if (!step(piece[i])) return false;
        if (data_done_ && lookahead_) {
            tail_ += piece[i];  // the character that ended the data's number or word
            lookahead_ = false;
        }
    }
    return true;
}

bool ResultStream::check_tail() {
    // The rest is read behind a stand-in data of the same frame, then placed where it stands.
    const std::string_view stand_in = "null";
    const auto f = agent::decode_frame(std::string(agent::kResultHead).append(stand_in).append(tail_));
    if (f) return true;
    std::string message = f.error().message();
    const std::string_view at = " at line 1 column ";
    const auto place = message.rfind(at);
    if (place != std::string::npos) {
        const std::size_t shown = std::stoul(message.substr(place + at.size()));
        const std::size_t head = agent::kResultHead.size() + stand_in.size();
        if (shown >= head) message = message.substr(0, place + at.size()) + std::to_string(shown - head + data_end_);
    }
    error_ = std::move(message);
    return false;
}

bool ResultStream::finish() {
    if (!error_.empty()) return false;
    if (token_ == Token::String) return fail("the line ended inside a text");
    if (token_ != Token::None && !end_token()) return false;
    if (!data_done_) return fail("the line ended early");
    flush();
    return check_tail();
}

bool ResultStream::step(char c) {
    if (token_ == Token::String) {
        tok_ += c;
        if (escape_) escape_ = false;
        else if (c == '\\') escape_ = true;
        else if (c == '"') return end_token();
        else if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a text");
        return true;
    }
    if (token_ == Token::Number || token_ == Token::Word) {
        const bool more = token_ == Token::Number ? number_char(c) : (c >= 'a' && c <= 'z');
        if (more) {
            tok_ += c;
            return true;
        }
        lookahead_ = true;
        if (!end_token()) return false;
        if (data_done_) return true;
        lookahead_ = false;
    }
    if (space(c)) return true;
    switch (expect_) {
    case Expect::Colon:
        if (c != ':') return fail("a ':' was expected");
        out_ += ": ";
        expect_ = Expect::Value;
        return true;
    case Expect::CommaOrClose:
        if (c == ',') {
            out_ += ',';
            newline(stack_.size() - 1);
            expect_ = stack_.back() == '{' ? Expect::Key : Expect::Value;
            return true;
        }
        return close(c);
    case Expect::KeyOrClose:
    case Expect::ValueOrClose:
        if (c == '}' || c == ']') return close(c);
        [[fallthrough]];
    default: return start_token(c);
    }
}

bool ResultStream::close(char c) {
    if (stack_.empty() || c != (stack_.back() == '{' ? '}' : ']')) return fail("a bracket that doesn't match");
    stack_.pop_back();
    keys_.pop_back();
    if (pending_open_) {
        out_ += pending_open_;
        pending_open_ = 0;
    } else {
        newline(stack_.size() - 1);
    }
    put(std::string_view(&c, 1));
    value_done();
    return true;
}

void ResultStream::value_done() {
    expect_ = Expect::CommaOrClose;
    // Back at the frame's own object: the rest of the line goes to the tail.
    if (stack_.size() == 1) {
        data_done_ = true;
        data_end_ = lookahead_ ? column_ - 1 : column_;
        put("\n");
        flush();
    }
}

bool ResultStream::start_token(char c) {
    const bool key = expect_ == Expect::Key || expect_ == Expect::KeyOrClose;
    if (key && c != '"') return fail("a member's name was expected");
    if (pending_open_) {
        out_ += pending_open_;
        pending_open_ = 0;
        newline(stack_.size() - 1);
    }
    is_key_ = key;
    if (c == '{' || c == '[') {
        // As deep as the frame's reader takes.
        if (stack_.size() >= kFrameLevels) return fail(std::string(core::kTooDeep));
        stack_.push_back(c);
        keys_.emplace_back();
        pending_open_ = c;
        expect_ = c == '{' ? Expect::KeyOrClose : Expect::ValueOrClose;
        return true;
    }
    tok_.clear();
    tok_ += c;
    token_column_ = column_;
    if (c == '"') token_ = Token::String;
    else if (c == '-' || (c >= '0' && c <= '9')) token_ = Token::Number;
    else if (c >= 'a' && c <= 'z') token_ = Token::Word;
    else return fail(std::string("an unexpected '") + c + "'");
    return true;
}

// A name met twice in one object: the data read whole keeps the later value
// in the first one's place, which a text already written can't show.
void ResultStream::note_key() {
    std::string name = tok_.substr(1, tok_.size() - 2);
    if (name.find('\\') != std::string::npos) {
        const auto v = nlohmann::ordered_json::parse(tok_, nullptr, false);
        if (v.is_string()) name = v.get<std::string>();
    }
    if (!keys_.back().insert(std::move(name)).second) repeated_names_ = true;
}

bool ResultStream::end_token() {
    const Token was = token_;
    token_ = Token::None;
    if (was == Token::String && !core::valid_utf8(tok_)) {
        return fail_at("a text that is not UTF-8", token_column_);
    } else if (was == Token::Word) {
        if (tok_ != "true" && tok_ != "false" && tok_ != "null") return fail_at("an unknown word", token_column_);
        put(tok_);
    } else if ((was == Token::String && plain_string(tok_)) || (was == Token::Number && plain_integer(tok_))) {
        put(tok_);
    } else {
        // Anything else is written again as the whole data's pretty form writes it.
        auto v = nlohmann::ordered_json::parse(tok_, nullptr, false);
        if (v.is_discarded() || (was == Token::String) != v.is_string())
            return fail_at("a value that is not JSON", token_column_);
        put(core::write_json_compact(v));
    }
    if (is_key_) {
        is_key_ = false;
        expect_ = Expect::Colon;
        note_key();
        return true;
    }
    value_done();
    return true;
}

}  // namespace kelmo::cli
