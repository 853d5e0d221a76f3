#pragma once
// Context<T>: what an entity's update closure gets beside the value. It
// queues effects (notify, emit) that the app flushes after the outermost
// update, and registers subscriptions on behalf of the entity. Callbacks hold
// the entity weakly: once it is gone they do nothing.
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <utility>

#include "gui/app.h"
#include "gui/entity.h"

namespace kelmo::gui {

template <class T>
class Context {
public:
    Context(App& app, detail::EntityCell<T>& cell) : app_(app), cell_(cell) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    App& app() const { return app_; }
    operator App&() const { return app_; }  // NOLINT: a context is usable where the app is

    EntityId entity_id() const { return cell_.id; }
    Entity<T> entity() const { return Entity<T>(shared_cell()); }
    WeakEntity<T> weak_entity() const { return WeakEntity<T>(shared_cell()); }

    // Redraws windows showing this entity and runs its observers.
    void notify() { app_.notify(cell_.id); }

    // Delivers `event` to subscribers once the current update has returned,
    // in emission order.
    template <class E>
    void emit(E event) {
        app_.emit_raw(cell_.id, std::type_index(typeid(E)), std::make_shared<const E>(std::move(event)));
    }

    // f(T&, const Entity<U>& emitter, const E&, Context<T>&) for each E that
    // `emitter` emits.
    template <class E, class U, class F>
    Subscription subscribe(const Entity<U>& emitter, F f) {
        return app_.subscribe_raw(
            emitter.id(), std::type_index(typeid(E)),
            [self = weak_entity(), source = emitter.downgrade(), f = std::move(f)](const void* event) {
                auto em = source.upgrade();
                if (!em) return;
                self.update([&](T& v, Context<T>& cx) { f(v, *em, *static_cast<const E*>(event), cx); });
            });
    }

    // f(T&, const Entity<U>& observed, Context<T>&) each time `other` notifies.
    template <class U, class F>
    Subscription observe(const Entity<U>& other, F f) {
        return app_.observe_entity(other.id(), [self = weak_entity(), source = other.downgrade(), f = std::move(f)] {
            auto o = source.upgrade();
            if (!o) return;
            self.update([&](T& v, Context<T>& cx) { f(v, *o, cx); });
        });
    }

    // f(T&, Context<T>&) each time the global G is set or updated.
    template <class G, class F>
    Subscription observe_global(F f) {
        return app_.template observe_global<G>([self = weak_entity(), f = std::move(f)](App&) {
            self.update([&](T& v, Context<T>& cx) { f(v, cx); });
        });
    }

    // f(T&, Context<T>&) once `other` has been released.
    template <class U, class F>
    Subscription observe_release(const Entity<U>& other, F f) {
        return app_.observe_release(other.id(), [self = weak_entity(), f = std::move(f)] {
            self.update([&](T& v, Context<T>& cx) { f(v, cx); });
        });
    }

    // Wraps a handler (a member function pointer or a callable taking T&
    // first and Context<T>& last) into a closure that holds this entity
    // weakly, for element listeners: a gone view makes it do nothing.
    template <class F>
    auto listener(F f) const {
        return [self = weak_entity(), f = std::move(f)](auto&&... args) {
            self.update([&](T& v, Context<T>& cx) { std::invoke(f, v, args..., cx); });
        };
    }

    // f(T&, Context<T>&) after the effects of the current update.
    template <class F>
    void defer(F f) {
        app_.defer([self = weak_entity(), f = std::move(f)](App&) mutable {
            self.update([&](T& v, Context<T>& cx) { f(v, cx); });
        });
    }

    // A foreground task: f(WeakEntity<T>, AsyncApp) -> core::Task<R>.
    // Returns the core::JoinHandle<R>; keep it in the entity so that the
    // task ends with it, or detach() it (its updates through the weak handle
    // then fail silently once the entity is gone). Needs gui/async_app.h.
    template <class F>
    auto spawn(F f);

    template <class U, class F>
    Entity<U> new_entity(F&& build) {
        return app_.template new_entity<U>(std::forward<F>(build));
    }
    template <class G>
    G& global() {
        return app_.template global<G>();
    }

private:
    std::shared_ptr<detail::EntityCell<T>> shared_cell() const {
        return std::static_pointer_cast<detail::EntityCell<T>>(
            const_cast<detail::EntityCell<T>&>(cell_).shared_from_this());
    }

    App& app_;
    detail::EntityCell<T>& cell_;
};

template <class T>
template <class F>
decltype(auto) Entity<T>::update(F&& f) const {
    auto keep = cell_;  // the closure may drop the handle it was called on
    auto& cell = *keep;
    if (cell.leased) detail::fail_lease(cell, "updated while it is already being updated");
    if (cell.app_gone()) detail::fail_lease(cell, "updated after its app was destroyed");
    App::UpdateScope scope(*cell.app);
    struct Lease {
        detail::EntityCellBase& c;
        ~Lease() { c.leased = false; }
    } lease{cell};
    cell.leased = true;
    Context<T> cx(*cell.app, cell);
    return f(*cell.value, cx);
}

template <class T, class F>
Entity<T> App::new_entity(F&& build) {
    auto cell = std::make_shared<detail::EntityCell<T>>();
    cell->app = this;
    cell->id = allocate_entity_id();
    cell->type = &typeid(T);
    cell->app_alive = alive_;
    register_entity(cell);
    UpdateScope scope(*this);
    {
        cell->leased = true;
        struct Lease {
            detail::EntityCellBase& c;
            ~Lease() { c.leased = false; }
        } lease{*cell};
        Context<T> cx(*this, *cell);
        if constexpr (std::is_invocable_v<F, Context<T>&>)
            cell->value.emplace(build(cx));
        else
            cell->value.emplace(std::forward<F>(build));
    }
    return Entity<T>(std::move(cell));
}

}  // namespace kelmo::gui
