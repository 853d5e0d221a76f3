#pragma once
// Key contexts and the predicates bindings are registered in.
//
// A key context is the set of identifiers an element declares
// ("KelmoWorkspace ssh_mode"). The focus path gives a stack of them, root
// first. A predicate is evaluated at a depth of that stack:
//   A        the context at that depth contains A
//   !X       X holds at no depth of the stack ("!ssh_mode": nowhere)
//   X && Y   both hold at that depth;  X || Y  either does
//   X > Y    Y holds at that depth and X at some shallower one
//   ( X )    grouping
// Precedence, loosest first: ">", "||", "&&", "!".
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::gui {

class KeyContext {
public:
    KeyContext() = default;
    // Identifiers separated by white space; repeats are kept once.
    static KeyContext parse(std::string_view text);

    bool contains(std::string_view identifier) const;
    bool empty() const { return identifiers_.empty(); }
    const std::vector<std::string>& identifiers() const { return identifiers_; }
    void add(std::string identifier);

private:
    std::vector<std::string> identifiers_;
};

class KeyContextPredicate {
public:
    // nullopt for text that does not parse (empty, stray operator, ...).
    static std::optional<KeyContextPredicate> parse(std::string_view text);

    // Whether the predicate holds at stack[depth].
    bool holds_at(std::span<const KeyContext> stack, std::size_t depth) const;
    // The deepest index at which it holds, if any.
    std::optional<std::size_t> deepest_match(std::span<const KeyContext> stack) const;

    struct Node;

private:
    explicit KeyContextPredicate(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
    std::shared_ptr<const Node> root_;
};

}  // namespace kelmo::gui
