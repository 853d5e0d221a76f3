#pragma once
// Actions: typed commands that key bindings, menus and buttons dispatch.
// An action type names itself "namespace::Name" and may carry data read
// from JSON (bindings and menus write it):
//
//   struct ToggleTheme { static constexpr std::string_view name = "kelmo_workspace::ToggleTheme"; };
//   struct Zoom {
//       static constexpr std::string_view name = "kelmo_workspace::Zoom";
//       float by = 1;
//       static Result<Zoom> from_json(const nlohmann::json& j);
//   };
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"

namespace kelmo::gui {

template <class A>
concept ActionType = requires {
    { A::name } -> std::convertible_to<std::string_view>;
} && std::copy_constructible<A>;

template <class A>
concept ActionWithData = ActionType<A> && requires(const nlohmann::json& j) {
    { A::from_json(j) } -> std::same_as<Result<A>>;
};

// A type-erased action value.
class AnyAction {
public:
    AnyAction() = default;
    template <ActionType A>
    AnyAction(A action)  // NOLINT: actions convert implicitly
        : type_(typeid(A)), name_(A::name), value_(std::make_shared<const A>(std::move(action))) {}

    explicit operator bool() const { return static_cast<bool>(value_); }
    const std::string& name() const { return name_; }
    std::type_index type() const { return type_; }
    template <ActionType A>
    bool is() const {
        return type_ == std::type_index(typeid(A));
    }
    // The value when it is an A, else null.
    template <ActionType A>
    const A* get() const {
        return is<A>() ? static_cast<const A*>(value_.get()) : nullptr;
    }

private:
    std::type_index type_ = std::type_index(typeid(void));
    std::string name_;
    std::shared_ptr<const void> value_;
};

// Builds actions by name, for bindings and menus written as text.
class ActionRegistry {
public:
    template <ActionType A>
    void add() {
        builders_[std::string(A::name)] = [](const nlohmann::json& data) -> Result<AnyAction> {
            if constexpr (ActionWithData<A>) {
                auto a = A::from_json(data);
                if (!a) return a.error();
                return AnyAction(std::move(*a));
            } else {
                (void)data;
                return AnyAction(A{});
            }
        };
    }
    bool contains(std::string_view name) const { return builders_.find(name) != builders_.end(); }
    // "no action named ns::Name" for unknown names; data errors as the
    // action reports them.
    Result<AnyAction> build(std::string_view name, const nlohmann::json& data) const;
    Result<AnyAction> build(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::map<std::string, std::function<Result<AnyAction>(const nlohmann::json&)>, std::less<>> builders_;
};

}  // namespace kelmo::gui
