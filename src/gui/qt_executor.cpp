/*
 * Hands closures to Qt's event loop through the application object, which must exist before the
 * first post or the process aborts.
 */
#include "gui/qt_executor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <cstdio>
#include <cstdlib>

namespace kelmo::gui {
namespace {

QCoreApplication& qt_app() {
    auto* app = QCoreApplication::instance();
    if (!app) {
        std::fputs("kelmo: the foreground executor needs a running QGuiApplication\n", stderr);
        std::abort();
    }
    return *app;
}

}  // namespace

void QtExecutor::post(std::function<void()> fn) {
    // Queued even when called on the UI thread, so `fn` never runs inside post().
    QMetaObject::invokeMethod(&qt_app(), std::move(fn), Qt::QueuedConnection);
}

void QtExecutor::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    // Timers belong to the UI thread; start them there.
    post([delay, fn = std::move(fn)]() mutable {
        // The delay counts from when this closure runs.
        QTimer::singleShot(delay, &qt_app(), std::move(fn));
    });
}

}  // namespace kelmo::gui
