/*
 * Turns the text of a key context into a list of identifiers, and the text of a predicate into a
 * tree that can be tested at a depth of the focus stack. Parser reads the text left to right, and
 * a null node carries a syntax error up to KeyContextPredicate::parse, which returns nullopt. The
 * finished tree is immutable and held by shared pointers, so copies of a predicate share it. eval
 * walks it recursively and needs a depth inside the stack.
 */
#include "gui/key_context.h"

#include <algorithm>
#include <cctype>
#include <variant>

namespace kelmo::gui {

KeyContext KeyContext::parse(std::string_view text) {
    KeyContext c;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        // Trailing white space leaves an empty word here, which must not become an identifier.
        if (i > start) c.add(std::string(text.substr(start, i - start)));
    }
    return c;
}

bool KeyContext::contains(std::string_view identifier) const {
    return std::find(identifiers_.begin(), identifiers_.end(), identifier) != identifiers_.end();
}

void KeyContext::add(std::string identifier) {
    if (!contains(identifier)) identifiers_.push_back(std::move(identifier));
}

// Identifier uses only the string and Not only `left`. The other operators need both children,
// since eval follows the pointers without a null check.
struct KeyContextPredicate::Node {
    enum class Op { Identifier, Not, And, Or, Descendant };
    Op op = Op::Identifier;
    std::string identifier;
    std::shared_ptr<const Node> left, right;
};

namespace {

using Node = KeyContextPredicate::Node;
using NodePtr = std::shared_ptr<const Node>;

// Recursive descent with one method per precedence level, each calling the next tighter one.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    NodePtr parse() {
        NodePtr n = descendant();
        skip_space();
        // Leftover text is an error: "a b" stops after a and gives null.
        return pos_ == text_.size() ? n : nullptr;
    }

private:
    void skip_space() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    bool eat(std::string_view token) {
        skip_space();
        if (text_.substr(pos_, token.size()) != token) return false;
        pos_ += token.size();
        return true;
    }
    static NodePtr binary(Node::Op op, NodePtr l, NodePtr r) {
        // A missing operand, as in "a &&", makes the result null, which also ends the caller's
        // loop.
        if (!l || !r) return nullptr;
        return std::make_shared<const Node>(Node{op, {}, std::move(l), std::move(r)});
    }
    // Operators of one level group to the left: "a > b > c" becomes (a > b) > c.
    NodePtr descendant() {
        NodePtr n = either();
        while (n && eat(">")) n = binary(Node::Op::Descendant, n, either());
        return n;
    }
    NodePtr either() {
        NodePtr n = both();
        while (n && eat("||")) n = binary(Node::Op::Or, n, both());
        return n;
    }
    NodePtr both() {
        NodePtr n = unary();
        while (n && eat("&&")) n = binary(Node::Op::And, n, unary());
        return n;
    }
    NodePtr unary() {
        if (eat("!")) {
            NodePtr inner = unary();
            if (!inner) return nullptr;
            return std::make_shared<const Node>(Node{Node::Op::Not, {}, std::move(inner), nullptr});
        }
        if (eat("(")) {
            // Parentheses start again at the loosest level, so they may hold a full predicate.
            NodePtr inner = descendant();
            return inner && eat(")") ? inner : nullptr;
        }
        skip_space();
        std::size_t start = pos_;
        while (pos_ < text_.size()) {
            auto c = static_cast<unsigned char>(text_[pos_]);
            if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':')) break;
            ++pos_;
        }
        if (pos_ == start) return nullptr;
        return std::make_shared<const Node>(Node{Node::Op::Identifier, std::string(text_.substr(start, pos_ - start)), nullptr, nullptr});
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

bool eval(const Node& n, std::span<const KeyContext> stack, std::size_t depth) {
    switch (n.op) {
        case Node::Op::Identifier: return stack[depth].contains(n.identifier);
        case Node::Op::Not:
            // The depth is ignored: with the stack [a, b], "!a" is false at depth 1 too.
            for (std::size_t d = 0; d < stack.size(); ++d)
                if (eval(*n.left, stack, d)) return false;
            return true;
        case Node::Op::And: return eval(*n.left, stack, depth) && eval(*n.right, stack, depth);
        case Node::Op::Or: return eval(*n.left, stack, depth) || eval(*n.right, stack, depth);
        case Node::Op::Descendant:
            // The left side must hold strictly above this depth. "a > b" holds at depth 1 of [a,
            // b], but not for one context containing both.
            if (!eval(*n.right, stack, depth)) return false;
            for (std::size_t d = 0; d < depth; ++d)
                if (eval(*n.left, stack, d)) return true;
            return false;
    }
    return false;
}

}  // namespace

std::optional<KeyContextPredicate> KeyContextPredicate::parse(std::string_view text) {
    NodePtr root = Parser(text).parse();
    if (!root) return std::nullopt;
    return KeyContextPredicate(std::move(root));
}

bool KeyContextPredicate::holds_at(std::span<const KeyContext> stack, std::size_t depth) const {
    // The bounds check comes first because eval indexes the stack unchecked; an empty stack gives
    // false.
    return depth < stack.size() && eval(*root_, stack, depth);
}

std::optional<std::size_t> KeyContextPredicate::deepest_match(std::span<const KeyContext> stack) const {
    // Counts down from the last index to 0 without unsigned wrap-around. An empty stack gives
    // nullopt, even for "!a".
    for (std::size_t d = stack.size(); d-- > 0;)
        if (eval(*root_, stack, d)) return d;
    return std::nullopt;
}

}  // namespace kelmo::gui
