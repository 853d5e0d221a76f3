#include "app/ssh/terminal/session_events.h"

#include <memory>
#include <mutex>
#include <optional>

namespace kelmo::app {

namespace {

struct Forwarder {
    std::mutex mu;  // one drain at a time keeps the order
    ssh::Receiver<ssh::SessionEvent> from;
    std::optional<core::Sender<ssh::SessionEvent>> to;

    void drain() {
        std::lock_guard lock(mu);
        if (!to) return;
        while (auto e = from.try_recv()) {
            if (!to->send(std::move(*e))) break;
        }
        if (from.ended() || to->is_closed()) to.reset();
    }
};

}  // namespace

core::Receiver<ssh::SessionEvent> forward_session_events(ssh::Receiver<ssh::SessionEvent> events) {
    auto [tx, rx] = core::channel<ssh::SessionEvent>();
    auto f = std::make_shared<Forwarder>();
    f->from = std::move(events);
    f->to.emplace(std::move(tx));
    std::weak_ptr<Forwarder> weak = f;
    // The receiver's side owns the forwarder; the session's sends only reach it while it lives.
    f->to->on_receiver_closed([keep = f]() mutable {
        std::lock_guard lock(keep->mu);
        keep->from.close();
        keep->to.reset();
    });
    f->from.set_notify([weak] {
        if (auto self = weak.lock()) self->drain();
    });
    f->drain();
    return std::move(rx);
}

}  // namespace kelmo::app
