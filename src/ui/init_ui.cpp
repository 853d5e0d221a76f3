#include "ui/init_ui.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "gui/app.h"
#include "gui/text_system.h"
#include "ui/embedded_files.h"
#include "ui/file_icons.h"
#include "ui/identifier.h"
#include "ui/input/input_actions.h"
#include "ui/text_selection.h"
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
    // The build gives the embedded faces families of their own, so that an
    // installed Inter or JetBrains Mono never stands in for them.
    app.text_system().add_family_alias("Suisse Intl", "Kelmo Inter");
    app.text_system().add_family_alias("Consolas", "Kelmo JetBrains Mono");
    // The icon fonts keep their own family names inside.
    const std::pair<const char*, const char*> icon_fonts[] = {{"Kelmo FileIcons file-icons", "file-icons"},
                                                              {"Kelmo FileIcons fontawesome", "FontAwesome"},
                                                              {"Kelmo FileIcons mfizz", "MFixx"},
                                                              {"Kelmo FileIcons devopicons", "DevOpicons"},
                                                              {"Kelmo FileIcons octicons", "octicons"}};
    for (const auto& [alias, family] : icon_fonts) app.text_system().add_family_alias(alias, family);
    // The file-icon tables take a while to compile: build them off the UI
    // thread so the first file listing finds them ready.
    try {
        std::thread(warm_file_icon_tables).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Kelmo UI could not start the file icon thread: %s\n", e.what());
        std::abort();
    }
    input::register_input_actions(app);
    input::register_input_key_bindings(app);
    ensure_text_selection(app);
    set_theme_global(app, build_palette(dark));
    install_tooltip(app);
}

}  // namespace kelmo::ui
