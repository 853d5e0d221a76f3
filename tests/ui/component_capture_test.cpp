// Every shared component drawn in a row per family, in dark and light, and
// compared with committed reference images. Set KELMO_UPDATE_REFERENCES=1 to
// write the references again (look at them before committing); a failing
// run leaves its image in the test temporary directory.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <memory>

#include "render_fn.h"
#include "ui/buttons.h"
#include "ui/chips.h"
#include "ui/embedded_assets.h"
#include "ui/icons.h"
#include "ui/init_ui.h"
#include "ui/menu_item.h"
#include "ui/menu_panel.h"
#include "ui/pointer_position.h"
#include "ui/selectable_text.h"
#include "ui/skeleton.h"
#include "ui/status_tone.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

using namespace gui;

// Wrapping moves children that do not fit onto a further line, so a long family stays inside the
// window's width instead of running out of the picture.
Div row() { return div().flex_row().flex_wrap().items_center().gap(px(8)); }

// Sets only the id and the label; the other fields keep their defaults, so each item in the
// gallery shows just what is set on it afterwards.
MenuItem entry(std::string id, std::string label) {
    MenuItem m;
    m.id = std::move(id);
    m.label = std::move(label);
    return m;
}

// Builds the whole picture from fixed labels and sizes, so two runs with the same theme give the
// same layout. The families are stacked in one column: a component that grows in height also moves
// what is below it, and the comparison then reports far more pixels than the component itself
// covers. Adding or reordering a component here means writing both reference images again.
AnyElement gallery(const KelmoTheme& th, App& app) {
    auto buttons = row()
                       .child(icon_button("close", "x", th))
                       .child(icon_button("more", "dots", th))
                       .child(primary_button("inspect", "Inspect Pods", th))
                       .child(link_button("nodes", "Nodes", th))
                       .child(tab_pill("tab-on", "Access", true, th))
                       .child(tab_pill("tab-off", "Activity", false, th));
    auto console = outlined_surface(th)
                       .flex_row()
                       .items_center()
                       .gap(px(6))
                       .p(px(8))
                       .child(toolbar_button("edit", "Edit", true, th))
                       .child(toolbar_button("copy", "Copy", false, th))
                       .child("kubectl logs -f");
    // Kept as a named row because the loop adds to it in place; the order of the calls is the
    // order on screen.
    auto chips = row();
    for (const char* s : {"Running", "Pending", "CrashLoopBackOff", "Unknown"})
        chips.child(status_pill(s, status_tone(s, th), th));
    chips.child(tag_chip("prod", th)).child(tag_chip("team: core", th)).child(key_hint("Ctrl K", th)).child(
        key_hint("ESC", th));

    // The items below each show a different variant of a menu row: the kinds of trailing content,
    // the selected, disabled and destructive states, and icons with and without a colour of their
    // own. Each is moved into the panel, so it must not be used again after that.
    MenuItem with_icon = entry("m-open", "Open shell");
    with_icon.icon = "terminal";
    with_icon.trailing = MenuTrailing::hint("Ctrl+Shift+S");
    MenuItem chosen = entry("m-chosen", "default");
    chosen.selected = true;
    chosen.check_mark = true;
    chosen.icon = "server";
    chosen.icon_color = th.success;
    MenuItem sub = entry("m-sub", "Group by");
    sub.trailing = MenuTrailing::submenu();
    MenuItem link = entry("m-docs", "Documentation");
    link.trailing = MenuTrailing::external();
    MenuItem detail = entry("m-detail", "deploy-key");
    detail.icon = "key";
    detail.trailing = MenuTrailing::detail("ED25519 · SHA256:abcdefghijkl…");
    MenuItem off = entry("m-off", "Disabled");
    off.disabled = true;
    MenuItem del = entry("m-del", "Delete pod");
    del.destructive = true;
    del.icon = "trash";
    // The caller supplies the panel's base element, here with a fixed width, so the menu's size
    // does not follow its longest label.
    auto menu = menu_panel(div().w(px(250)), th)
                    .child(menu_section_label("Actions", th))
                    .child(menu_item(std::move(with_icon), th))
                    .child(menu_item(std::move(chosen), th))
                    .child(menu_item(std::move(sub), th))
                    .child(menu_item(std::move(link), th))
                    .child(menu_item(std::move(detail), th))
                    .child(menu_item(std::move(off), th))
                    .child(menu_separator(th))
                    .child(menu_item(std::move(del), th));
    MenuItem account = entry("p-settings", "Settings");
    account.icon = "settings";
    account.trailing = MenuTrailing::hint("Ctrl+,");
    MenuItem sign_out = entry("p-out", "Sign out");
    sign_out.icon = "logout";
    sign_out.destructive = true;
    // The profile panel is given the dark palette in both modes, and its items take no theme
    // argument, so it stays on dark colours in the light picture too.
    auto profile = menu_panel(div().w(px(220)), build_palette(true))
                       .child(profile_menu_header(div().size(px(32)).rounded_full().bg(rgb(0x4a9ae0)), "Ada Lovelace",
                                                  std::string("ada@example.com")))
                       .child(profile_menu_item(std::move(account)))
                       .child(profile_menu_item(std::move(sign_out)));

    const Hsla sk = skeleton_color(th);
    // items_start lets the surfaces keep their own heights instead of stretching to the tallest.
    // The selectable text is wrapped in an element with the id "sel", which the test uses to find
    // it and drag across it.
    auto surfaces = row()
                        .items_start()
                        .child(panel_surface(th).size(px(60)).p(px(8)).child(inset_surface(th).size_full()))
                        .child(code_block(th).child("apiVersion: v1"))
                        .child(popover_surface(th).w(px(90)).child("Popover"))
                        .child(div()
                                   .flex_col()
                                   .gap(px(6))
                                   .child(skeleton_line(120, 10, sk))
                                   .child(skeleton_line(80, 10, sk))
                                   .child(div().flex_row().gap(px(6)).child(skeleton_dot(12, sk)).child(
                                       skeleton_line(60, 12, sk))))
                        .child(div().id("sel").child(
                            selectable_text("capture-sel", "select part of this text", alpha_times(th.accent, 0.35f))));
    // One dot per tone colour, so a palette change shows up here even if no other component in the
    // picture uses that tone.
    auto tones = row();
    for (Hsla c : {th.success, th.warning, th.danger, th.accent, th.info, th.neutral, th.caution})
        tones.child(div().size(px(14)).rounded_full().bg(c));
    tones.child(brand_mark(18, th));

    // The families are moved into the column in the order they appear from top to bottom.
    return root_surface(app)
        .flex_col()
        .gap(px(12))
        .p(px(12))
        .child(std::move(buttons))
        .child(std::move(console))
        .child(std::move(chips))
        .child(div().flex_row().items_start().gap(px(12)).child(std::move(menu)).child(std::move(profile)))
        .child(std::move(surfaces))
        .child(std::move(tones));
}

// Falls back to the working directory when KELMO_SOURCE_DIR is not set, giving for example
// "./tests/ui/data/components-dark.png". The null check is needed because a std::string must not
// be built from a null pointer.
std::string reference_path(const std::string& name) {
    const char* root = std::getenv("KELMO_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/ui/data/" + name;
}

// Pixels whose largest channel difference exceeds the tolerance.
int differing_pixels(const QImage& a_in, const QImage& b_in, int tolerance, int& worst) {
    // Both images are brought to one format first, since a loaded PNG may use another pixel layout
    // than the capture and the rows are read below as QRgb values.
    QImage a = a_in.convertToFormat(QImage::Format_ARGB32), b = b_in.convertToFormat(QImage::Format_ARGB32);
    int bad = 0;
    worst = 0;
    // The loops use the first image's size for both, so the caller must make sure that the sizes
    // match; a smaller second image would be read past its end.
    for (int y = 0; y < a.height(); ++y) {
        auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The largest single difference counts, not the sum: with a tolerance of 24, a pixel
            // that is off by 24 in all four channels passes, while one that is off by 25 in just
            // one channel is counted.
            int d = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                              std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
            // Tracked for tolerated pixels as well, so it can be above zero when the count is
            // zero.
            worst = std::max(worst, d);
            bad += d > tolerance;
        }
    }
    return bad;
}

TEST(ComponentCapture, EveryComponentInBothModes) {
    set_last_pointer_position(std::nullopt);  // no hover fill lit
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // A new app per mode, so the theme and the selection of the dark pass do not carry over
        // into the light one.
        TestApp t(std::make_shared<EmbeddedAssets>());
        // The embedded fonts are registered before any text is laid out; with a system font in
        // their place, glyph shapes and widths would depend on the machine.
        ASSERT_TRUE(t.app().text_system().add_static_fonts(embedded_font_faces()));
        // Must be set before the window opens, because the render function reads the global theme
        // to build the gallery.
        set_theme_global(t.app(), build_palette(dark));
        ensure_text_selection(t.app());
        auto w = testing::open_fn(t, {720, 560}, [](Window&, App& app) {
            return gallery(KelmoTheme::global(app), app);
        });
        // A selection inside the selectable text, made the way the mouse does.
        auto sel = testing::text_in(w, "sel");
        ASSERT_TRUE(sel) << w.dump();
        // Presses at 30% of the text's width and releases at 70%, halfway down the line, so a part
        // in the middle is selected with unselected text on both sides. The move in between
        // carries the left button, which makes it a drag.
        w.mouse_down({sel->bounds.origin.x + sel->bounds.size.width * 0.3f, sel->bounds.center().y});
        w.move_mouse({sel->bounds.origin.x + sel->bounds.size.width * 0.7f, sel->bounds.center().y}, MouseButton::Left);
        w.mouse_up({sel->bounds.origin.x + sel->bounds.size.width * 0.7f, sel->bounds.center().y});
        // Takes the pointer outside the window so that no component is captured in its hover
        // style; the draw after it brings the frame up to date.
        w.move_mouse({-10, -10});
        w.draw();
        // Checked before the capture, so that a drag that selected nothing fails here and is not
        // written into a new reference image.
        ASSERT_TRUE(selected_text(t.app()));

        QImage image = w.capture();
        const std::string name = dark ? "components-dark.png" : "components-light.png";
        // Only the variable's presence counts, so even a value of 0 turns updating on. The test
        // then goes on to compare the capture with the file it has just written, which also checks
        // that the file can be read back.
        if (std::getenv("KELMO_UPDATE_REFERENCES")) {
            ASSERT_TRUE(image.save(QString::fromStdString(reference_path(name))));
        }
        QImage reference(QString::fromStdString(reference_path(name)));
        ASSERT_FALSE(reference.isNull()) << "missing " << reference_path(name);
        // Guards differing_pixels, which needs equal sizes; a changed window size therefore ends
        // the test here.
        ASSERT_EQ(image.size(), reference.size());
        int worst = 0;
        const int bad = differing_pixels(image, reference, 24, worst);
        // Glyph edges may move by a shade between font rasteriser builds;
        // a moved or recoloured component changes thousands of pixels.
        if (bad > image.width() * image.height() / 2000) {
            // The limit is one pixel in 2000: a 720 by 560 image has 403200 pixels, so 201 may
            // differ and 202 fail. The failure is added without leaving the test, so a mismatch in
            // dark still lets light run and save its own image.
            const std::string actual = ::testing::TempDir() + name;
            image.save(QString::fromStdString(actual));
            ADD_FAILURE() << bad << " pixels differ (worst channel " << worst << "); this run's image is " << actual;
        }
    }
}

}  // namespace
}  // namespace kelmo::ui
