#include "ui/init_ui.h"

#include <cstdio>
#include <cstdlib>

#include "gui/app.h"
#include "gui/text_system.h"
#include "ui/embedded_files.h"
#include "ui/theme.h"

namespace kelmo::ui {

std::vector<std::span<const std::uint8_t>> embedded_font_faces() {
    std::vector<std::span<const std::uint8_t>> faces;
    for (const auto& f : embedded::fonts()) faces.push_back(f.bytes);
    return faces;
}

void init_ui(gui::App& app, bool dark) {
    auto faces = embedded_font_faces();
    if (auto status = app.text_system().add_static_fonts(faces); !status) {
        std::fprintf(stderr, "Kelmo UI embedded fonts should load: %s\n", status.error().chain().c_str());
        std::abort();
    }
    app.text_system().add_family_alias("Suisse Intl", "Inter");
    app.text_system().add_family_alias("Consolas", "JetBrains Mono");
    set_theme_global(app, build_palette(dark));
}

}  // namespace kelmo::ui
