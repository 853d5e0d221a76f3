#pragma once

#include <map>
#include <memory>
#include <typeindex>

namespace kelmo::app {

// Per-window state of features that keep their records out of the workspace
// headers: adding a feature's state then rebuilds only the units that use it.
// Each type has at most one value, made on first use and dropped with the
// window (before the members declared above it).
class ExtraState {
public:
    template <class T>
    T& get() {
        auto& slot = slots_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    template <class T>
    T* find() const {
        const auto it = slots_.find(std::type_index(typeid(T)));
        return it == slots_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    template <class T>
    void reset() {
        slots_.erase(std::type_index(typeid(T)));
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace kelmo::app
