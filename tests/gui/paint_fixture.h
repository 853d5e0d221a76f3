#pragma once
// The Qt application and fonts the painting tests need, created once per test
// binary. The headless harness will own the application later; keep every
// paint test going through these helpers so that swap is one edit here.
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gui/text_system.h"

namespace kelmo::gui::test {

inline QGuiApplication& paint_app() {
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return existing;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Never destroyed: tearing Qt down during static destruction crashes.
        return std::make_unique<QGuiApplication>(argc, argv).release();
    }();
    return *app;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The faces the program embeds: Inter for "Suisse Intl", JetBrains Mono for
// "Consolas", registered from memory like the real start-up does.
inline std::vector<std::vector<std::uint8_t>> embedded_font_files() {
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* f : {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                          "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
                          "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
                          "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
                          "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"})
        files.push_back(read_file(f));
    return files;
}

inline TextSystem& paint_text_system() {
    paint_app();
    static TextSystem* ts = [] {
        static TextSystem owned;
        auto st = owned.add_fonts(embedded_font_files());
        if (!st) std::abort();
        return &owned;
    }();
    return *ts;
}

inline std::string data_path(const std::string& name) {
    const char* root = std::getenv("KELMO_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/gui/data/" + name;
}

}  // namespace kelmo::gui::test
