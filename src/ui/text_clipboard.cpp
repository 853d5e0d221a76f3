/*
 * Converts between UTF-8 strings and the Qt clipboard, and copies the current selection through
 * whichever TextClipboard the caller passes, writing nothing when no text is selected.
 */
#include "ui/text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "ui/text_selection.h"

namespace kelmo::ui {

void SystemTextClipboard::write_text(std::string text) {
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<std::string> SystemTextClipboard::read_text() {
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return std::nullopt;
    QString text = clipboard->text();
    // Only a null string counts as no text; an empty, non-null one is returned as an empty string.
    if (text.isNull()) return std::nullopt;
    return text.toStdString();
}

bool copy_selected_text(gui::App& app, TextClipboard& clipboard) {
    auto text = selected_text(app);
    if (!text) return false;
    clipboard.write_text(std::move(*text));
    return true;
}

}  // namespace kelmo::ui
