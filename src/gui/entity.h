#pragma once
// Entities: values owned by the app and shared through handles. Entity<T> keeps
// the value alive, WeakEntity<T> does not; an update through a weak handle
// whose value is gone does nothing and reports that. Updates lease the value
// to a closure together with a Context<T> (context.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace kelmo::gui {

class App;
template <class T>
class Context;
template <class T>
class WeakEntity;

using EntityId = std::uint64_t;

namespace detail {

struct EntityCellBase : std::enable_shared_from_this<EntityCellBase> {
    App* app = nullptr;
    EntityId id = 0;
    bool leased = false;
    // Bumped by every notify; embedded views may cache on it.
    std::uint64_t notify_generation = 0;
    const std::type_info* type = nullptr;
    std::weak_ptr<void> app_alive;

    virtual ~EntityCellBase();
    bool app_gone() const { return app_alive.expired(); }
};

template <class T>
struct EntityCell final : EntityCellBase {
    std::optional<T> value;
    ~EntityCell() override {
        // Drop the value while the cell is still registered, so its own
        // subscriptions and tasks wind down before the release effect.
        value.reset();
    }
};

// Implemented in app.cpp.
[[noreturn]] void fail_lease(const EntityCellBase& cell, const char* what);
void record_read(const EntityCellBase& cell);

}  // namespace detail

// A type-erased strong handle.
class AnyEntity {
public:
    AnyEntity() = default;
    explicit AnyEntity(std::shared_ptr<detail::EntityCellBase> cell) : cell_(std::move(cell)) {}
    EntityId id() const { return cell_ ? cell_->id : 0; }
    explicit operator bool() const { return static_cast<bool>(cell_); }
    const std::shared_ptr<detail::EntityCellBase>& cell() const { return cell_; }
    friend bool operator==(const AnyEntity& a, const AnyEntity& b) { return a.id() == b.id(); }

private:
    std::shared_ptr<detail::EntityCellBase> cell_;
};

class AnyWeakEntity {
public:
    AnyWeakEntity() = default;
    explicit AnyWeakEntity(const std::shared_ptr<detail::EntityCellBase>& cell)
        : cell_(cell), id_(cell ? cell->id : 0) {}
    EntityId id() const { return id_; }
    bool alive() const { return !cell_.expired(); }
    AnyEntity upgrade() const { return AnyEntity(cell_.lock()); }
    friend bool operator==(const AnyWeakEntity& a, const AnyWeakEntity& b) { return a.id_ == b.id_; }

private:
    std::weak_ptr<detail::EntityCellBase> cell_;
    EntityId id_ = 0;
};

template <class T>
class Entity {
public:
    Entity() = default;  // empty: only for members assigned later
    explicit Entity(std::shared_ptr<detail::EntityCell<T>> cell) : cell_(std::move(cell)) {}

    EntityId id() const { return cell_ ? cell_->id : 0; }
    explicit operator bool() const { return static_cast<bool>(cell_); }
    WeakEntity<T> downgrade() const;
    AnyEntity any() const { return AnyEntity(cell_); }
    // How many times the entity has notified.
    std::uint64_t notify_generation() const { return cell_->notify_generation; }

    // Reads the value. A window being rendered redraws when this entity
    // notifies later on. Reading an entity that is being updated is a
    // programming error.
    const T& read() const {
        if (cell_->leased) detail::fail_lease(*cell_, "read while it is being updated");
        detail::record_read(*cell_);
        return *cell_->value;
    }

    // Runs f(T&, Context<T>&) and returns its result. Effects (notify, emit)
    // queued inside are flushed once the outermost update returns.
    template <class F>
    decltype(auto) update(F&& f) const;

    friend bool operator==(const Entity& a, const Entity& b) { return a.cell_ == b.cell_; }

    const std::shared_ptr<detail::EntityCell<T>>& cell() const { return cell_; }

private:
    std::shared_ptr<detail::EntityCell<T>> cell_;
};

template <class T>
class WeakEntity {
public:
    WeakEntity() = default;
    explicit WeakEntity(const std::shared_ptr<detail::EntityCell<T>>& cell)
        : cell_(cell), id_(cell ? cell->id : 0) {}

    EntityId id() const { return id_; }
    bool alive() const { return !cell_.expired(); }
    std::optional<Entity<T>> upgrade() const {
        if (auto c = cell_.lock(); c && c->value && !c->app_gone()) return Entity<T>(std::move(c));
        return std::nullopt;
    }

    // Like Entity::update, when the value still exists. Returns false (or an
    // empty optional for closures with a result) when it is gone.
    template <class F>
    auto update(F&& f) const {
        using R = std::invoke_result_t<F, T&, Context<T>&>;
        auto e = upgrade();
        if constexpr (std::is_void_v<R>) {
            if (!e) return false;
            e->update(std::forward<F>(f));
            return true;
        } else {
            if (!e) return std::optional<R>{};
            return std::optional<R>{e->update(std::forward<F>(f))};
        }
    }

    friend bool operator==(const WeakEntity& a, const WeakEntity& b) { return a.id_ == b.id_; }

private:
    std::weak_ptr<detail::EntityCell<T>> cell_;
    EntityId id_ = 0;
};

template <class T>
WeakEntity<T> Entity<T>::downgrade() const {
    return WeakEntity<T>(cell_);
}

}  // namespace kelmo::gui
