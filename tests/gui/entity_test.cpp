// Entities, effects and subscriptions through a headless app.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/oneshot.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

struct Changed {
    // The value right after the bump that emitted it, fixed at that moment. A listener that runs
    // later may read a newer value from the counter itself.
    int value;
};
struct Renamed {
    std::string name;
};

struct Counter {
    int value = 0;
    std::vector<std::string>* log = nullptr;
    // Sends two separate signals: the typed Changed event for subscribers and a notification for
    // observers. The addition comes first, so the event carries the new total.
    void bump(Context<Counter>& cx, int by) {
        value += by;
        cx.emit(Changed{value});
        cx.notify();
    }
};

struct Watcher {
    std::vector<std::string> seen;
    // Each handle keeps one callback registered. Because they live in the Watcher, a test can end
    // one by resetting its member and leave the others in place.
    Subscription changed, renamed, observed;
};

TEST(EntityTest, EventsArriveAfterTheUpdateInEmissionOrder) {
    TestApp t;
    App& app = t.app();
    std::vector<std::string> log;
    auto counter = app.new_entity<Counter>(Counter{});
    // The callback form of new_entity supplies the Watcher's own context, which the subscriptions
    // need so that their callbacks receive the Watcher as self.
    auto watcher = app.new_entity<Watcher>([&](Context<Watcher>& cx) {
        Watcher w;
        w.changed = cx.subscribe<Changed>(counter, [&](Watcher& self, const Entity<Counter>& c, const Changed& e,
                                                        Context<Watcher>&) {
            // The emitter's update has ended: its value can be read.
            log.push_back("changed " + std::to_string(e.value) + " read " + std::to_string(c.read().value));
            self.seen.push_back("changed");
        });
        w.renamed = cx.subscribe<Renamed>(counter, [&](Watcher&, const Entity<Counter>&, const Renamed& e,
                                                        Context<Watcher>&) { log.push_back("renamed " + e.name); });
        return w;
    });

    // The counter goes 0, 1, 3 within one update. Delivery waits for the end of the body, so both
    // Changed callbacks read 3 while their events still carry 1 and 3, with the rename kept in its
    // place between them.
    counter.update([&](Counter& c, Context<Counter>& cx) {
        c.bump(cx, 1);
        cx.emit(Renamed{"a"});
        c.bump(cx, 2);
        log.push_back("update done");
    });
    EXPECT_EQ(log, (std::vector<std::string>{"update done", "changed 1 read 3", "renamed a", "changed 3 read 3"}));
    EXPECT_EQ(watcher.read().seen.size(), 2u);

    // Dropping the subscription stops delivery.
    log.clear();
    // Only the Changed subscription is dropped. The Renamed one stays, but bump emits no Renamed,
    // so the log must remain empty.
    watcher.update([](Watcher& w, Context<Watcher>&) { w.changed.reset(); });
    counter.update([](Counter& c, Context<Counter>& cx) { c.bump(cx, 1); });
    EXPECT_TRUE(log.empty());
}

TEST(EntityTest, NestedUpdatesFlushOnceTheOutermostReturns) {
    TestApp t;
    App& app = t.app();
    std::vector<std::string> log;
    auto a = app.new_entity<Counter>(Counter{});
    auto b = app.new_entity<Counter>(Counter{});
    auto sub = app.update([&](App&) {
        return app.new_entity<Watcher>([&](Context<Watcher>& cx) {
            Watcher w;
            // Only b is observed. The watcher's handle is returned out of app.update into sub,
            // which keeps the watcher and its subscription alive for the rest of the test.
            w.observed = cx.observe(b, [&](Watcher&, const Entity<Counter>& c, Context<Watcher>&) {
                log.push_back("b notified " + std::to_string(c.read().value));
            });
            return w;
        });
    });
    a.update([&](Counter&, Context<Counter>&) {
        // The update of b ends here while that of a is still running, so the notification has to
        // wait. Flushing at this point would log "b notified 5" before "inside a".
        b.update([&](Counter& c, Context<Counter>& cx) { c.bump(cx, 5); });
        log.push_back("inside a");
    });
    EXPECT_EQ(log, (std::vector<std::string>{"inside a", "b notified 5"}));
}

TEST(EntityTest, WeakHandleUpdatesFailSilentlyOnceReleased) {
    TestApp t;
    App& app = t.app();
    auto counter = app.new_entity<Counter>(Counter{7});
    WeakEntity<Counter> weak = counter.downgrade();
    bool released = false;
    auto watch = app.observe_release(counter.id(), [&] { released = true; });

    // A callback with a result comes back wrapped in an optional, and one that returns void comes
    // back as a bool. Both forms therefore report a dead entity without throwing: nullopt and
    // false below.
    EXPECT_EQ(weak.update([](Counter& c, Context<Counter>&) { return c.value; }), std::optional<int>(7));
    EXPECT_TRUE(weak.update([](Counter& c, Context<Counter>&) { c.value = 8; }));

    // Replacing the only strong handle with an empty one releases the entity at once; the weak
    // handle does not keep it alive. No event loop turn is needed before the checks.
    counter = Entity<Counter>();
    EXPECT_TRUE(released);
    EXPECT_FALSE(weak.alive());
    EXPECT_FALSE(weak.upgrade());
    EXPECT_EQ(weak.update([](Counter& c, Context<Counter>&) { return c.value; }), std::nullopt);
    EXPECT_FALSE(weak.update([](Counter&, Context<Counter>&) {}));
    EXPECT_FALSE(app.entity_alive(weak.id()));
}

TEST(EntityTest, ListenerHoldsItsViewWeakly) {
    TestApp t;
    App& app = t.app();
    struct View {
        int clicks = 0;
        void on_click(int times, Context<View>& cx) {
            clicks += times;
            cx.notify();
        }
    };
    auto view = app.new_entity<View>(View{});
    // The listener binds the member function to this view and supplies the context itself, so the
    // caller passes just the int. Stored as a plain std::function it can outlive the view, which
    // the last call relies on.
    std::function<void(int)> handler = view.update([](View&, Context<View>& cx) {
        return std::function<void(int)>(cx.listener(&View::on_click));
    });
    handler(2);
    handler(3);
    EXPECT_EQ(view.read().clicks, 5);
    view = Entity<View>();
    handler(1);  // the view is gone: nothing happens
}

TEST(EntityTest, DeferRunsAfterTheCurrentEffects) {
    TestApp t;
    App& app = t.app();
    std::vector<std::string> log;
    auto counter = app.new_entity<Counter>(Counter{});
    auto obs = app.observe_entity(counter.id(), [&] { log.push_back("observer"); });
    counter.update([&](Counter&, Context<Counter>& cx) {
        // Registered before notify, and its callback also runs before the observer. Both wait
        // until the body has returned; the value is still 0 because nothing here changes it.
        cx.defer([&](Counter& c, Context<Counter>&) { log.push_back("deferred " + std::to_string(c.value)); });
        cx.notify();
        log.push_back("body");
    });
    EXPECT_EQ(log, (std::vector<std::string>{"body", "deferred 0", "observer"}));
}

TEST(EntityTest, GlobalsNotifyObserversAndReplace) {
    TestApp t;
    App& app = t.app();
    struct Theme {
        bool dark = false;
    };
    EXPECT_FALSE(app.has_global<Theme>());
    EXPECT_EQ(app.try_global<Theme>(), nullptr);
    int calls = 0;
    // Observing works before any Theme exists. The first set_global then counts as a change, and
    // the new state is already installed when the callback runs.
    auto sub = app.observe_global<Theme>([&](App& a) {
        ++calls;
        EXPECT_TRUE(a.has_global<Theme>());
    });
    app.set_global(Theme{false});
    EXPECT_EQ(calls, 1);
    app.update_global<Theme>([](Theme& th, App&) { th.dark = true; });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(app.global<Theme>().dark);
    // After the reset, calls stays at 2, yet the next set_global still replaces the value: dark
    // goes from true back to false.
    sub.reset();
    app.set_global(Theme{false});
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(app.global<Theme>().dark);
}

// The statement runs in a child process, so the abort does not end the test run. The ".*" in the
// pattern leaves room for whatever qualifies the local type's name.
TEST(EntityDeathTest, MissingGlobalStopsWithItsTypeName) {
    struct NeverInstalled {};
    EXPECT_DEATH(
        {
            TestApp t;
            t.app().global<NeverInstalled>();
        },
        "no state of type .*NeverInstalled exists");
}

// The inner update targets the entity whose callback is still on the stack. Updating a different
// entity there is allowed, as the nested update test shows.
TEST(EntityDeathTest, ReentrantUpdateIsAProgrammingError) {
    EXPECT_DEATH(
        {
            TestApp t;
            auto c = t.app().new_entity<Counter>(Counter{});
            c.update([&](Counter&, Context<Counter>&) { c.update([](Counter&, Context<Counter>&) {}); });
        },
        "already being updated");
}

// --- tasks --------------------------------------------------------------------

struct Loader {
    std::vector<int> values;
    // Ties the task's life to the view: releasing the Loader destroys this handle, and the
    // coroutine frame with it.
    core::JoinHandle<> task;
};

TEST(EntityTest, TaskAwaitsBackgroundWorkAndUpdatesItsView) {
    TestApp t;
    App& app = t.app();
    auto loader = app.new_entity<Loader>(Loader{});
    loader.update([](Loader& l, Context<Loader>& cx) {
        // The coroutine gets a weak handle. A strong one held in its frame would keep the Loader
        // alive, and the Loader in turn holds the task, so neither would be released.
        l.task = cx.spawn([](WeakEntity<Loader> self, AsyncApp) -> core::Task<> {
            auto [tx, rx] = core::oneshot<int>();
            // Sharing the sender makes the lambda that captures it copyable, and keeps the sender
            // alive until the posted work has run.
            auto sender = std::make_shared<core::OneshotSender<int>>(std::move(tx));
            core::background_executor().post([sender] { sender->send(42); });
            auto v = co_await rx;
            self.update([&](Loader& l, Context<Loader>& cx) {
                // An empty result would be stored as -1, so a lost send shows up as a wrong value
                // in the final check and not as a hang.
                l.values.push_back(v.value_or(-1));
                cx.notify();
            });
        });
    });
    // The value comes from a background executor, so the test pumps the app until it arrives and
    // does not count on a fixed number of turns.
    ASSERT_TRUE(t.run_until([&] { return !loader.read().values.empty(); }));
    EXPECT_EQ(loader.read().values, std::vector<int>{42});
}

TEST(EntityTest, DroppingTheViewCancelsItsTask) {
    TestApp t;
    App& app = t.app();
    auto loader = app.new_entity<Loader>(Loader{});
    auto ticks = std::make_shared<int>(0);
    auto finished = std::make_shared<bool>(false);
    loader.update([&](Loader& l, Context<Loader>& cx) {
        l.task = cx.spawn([ticks, finished](WeakEntity<Loader> self, AsyncApp) -> core::Task<> {
            // The loop below has no exit, so this destructor can run only when the suspended frame
            // is destroyed. That makes the flag proof of cancellation.
            struct Finish {
                std::shared_ptr<bool> f;
                ~Finish() { *f = true; }
            } finish{finished};
            for (;;) {
                co_await core::sleep_for(std::chrono::milliseconds(100));
                ++*ticks;
                self.update([](Loader& l, Context<Loader>&) { l.values.push_back(1); });
            }
        });
    });
    // With 100 ms sleeps, ticks fall at 100 and 200 ms; the third would be due at 300. The later
    // 1000 ms would add ten more if the task were still alive.
    t.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(*ticks, 2);
    loader = Entity<Loader>();
    EXPECT_TRUE(*finished);  // the frame is destroyed with the handle
    t.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(*ticks, 2);
}

TEST(EntityTest, DetachedTaskEndsSilentlyWhenItsViewIsGone) {
    TestApp t;
    App& app = t.app();
    auto loader = app.new_entity<Loader>(Loader{});
    auto outcome = std::make_shared<std::string>();
    loader.update([&](Loader&, Context<Loader>& cx) {
        // Detaching leaves no handle in the Loader, so releasing the view does not cancel this
        // task. It wakes at 50 ms and learns from the false result of update that its view is
        // gone.
        cx.spawn([outcome](WeakEntity<Loader> self, AsyncApp) -> core::Task<> {
              co_await core::sleep_for(std::chrono::milliseconds(50));
              bool updated = self.update([](Loader& l, Context<Loader>&) { l.values.push_back(1); });
              *outcome = updated ? "updated" : "view gone";
          })
            .detach();
    });
    loader = Entity<Loader>();
    t.advance(std::chrono::milliseconds(60));
    EXPECT_EQ(*outcome, "view gone");
}

}  // namespace
}  // namespace kelmo::gui
