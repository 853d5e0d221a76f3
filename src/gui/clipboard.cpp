/*
 * Stores the app's clipboard as a global, created on first use, and guards the system one against
 * running without a Qt application: writes are then dropped and reads give nullopt.
 */
#include "gui/clipboard.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include "gui/app.h"

namespace kelmo::gui {

namespace {

struct ClipboardGlobal {
    std::shared_ptr<Clipboard> clipboard;
};

}  // namespace

void SystemClipboard::write_text(const std::string& text) {
    if (QGuiApplication::instance()) QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::optional<std::string> SystemClipboard::read_text() {
    if (!QGuiApplication::instance()) return std::nullopt;
    const QClipboard* board = QGuiApplication::clipboard();
    const QMimeData* data = board->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return board->text().toStdString();
}

Clipboard& clipboard(App& app) {
    // A null pointer passed to set_clipboard counts as unset, so the next call here installs the
    // system clipboard. The returned reference is owned by the global; don't keep it across
    // set_clipboard.
    if (auto* g = app.try_global<ClipboardGlobal>(); g && g->clipboard) return *g->clipboard;
    set_clipboard(app, std::make_shared<SystemClipboard>());
    return *app.global<ClipboardGlobal>().clipboard;
}

void set_clipboard(App& app, std::shared_ptr<Clipboard> clipboard) {
    app.set_global(ClipboardGlobal{std::move(clipboard)});
}

}  // namespace kelmo::gui
