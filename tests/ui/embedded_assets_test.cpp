/*
 * Checks the files and fonts compiled into the program, from raw bytes up to drawn glyphs. The
 * asset tests look paths up, list them by prefix and decode the bytes with Qt. The font tests
 * first open the faces directly, then call init_ui on a test app and ask the text system which
 * face answers for a family name and how wide its text becomes. The last one draws a window and
 * compares its glyphs with the same characters shaped alone; init_ui comes first there, because it
 * registers the fonts.
 */
#include "ui/embedded_assets.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QRawFont>
#include <string>

#include "gui/app.h"
#include "gui/test_app.h"
#include "gui/text_system.h"
#include "render_fn.h"
#include "ui/init_ui.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

// Copies by pointer and length, so zero bytes in binary data are kept and no terminator is needed.
std::string text_of(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(EmbeddedAssets, LoadsStoredPathsOnly) {
    EmbeddedAssets store;
    auto copy = store.load_asset("icons/copy.svg");
    ASSERT_TRUE(copy);
    EXPECT_NE(text_of(*copy).find("<svg"), std::string::npos);
    // The view points into the compiled data: two loads share the bytes.
    EXPECT_EQ(store.load_asset("icons/copy.svg")->data(), copy->data());
    // Lookup is an exact match on the whole path: a changed letter case, a lost extension, a bare
    // folder, a trailing space, a leading slash or a backslash all miss. The font name misses too;
    // the tests below reach fonts through embedded_font_faces().
    for (const char* miss : {"icons/Copy.svg", "icons/copy", "icons/", "icons/copy.svg ", "", "/icons/copy.svg",
                             "icons\\copy.svg", "fonts/Inter-Regular.otf"})
        EXPECT_FALSE(store.load_asset(miss)) << miss;
    EXPECT_TRUE(store.load("logos/argocd.svg"));
    EXPECT_FALSE(store.load("logos/nothing.svg"));
}

TEST(EmbeddedAssets, ListsInStoreOrder) {
    EmbeddedAssets store;
    auto icons = store.list_assets("icons/");
    ASSERT_EQ(icons.size(), 155u);
    EXPECT_EQ(icons.front(), "icons/activity.svg");
    EXPECT_EQ(icons[1], "icons/agent-claude.svg");
    EXPECT_EQ(icons[113], "icons/os-ubuntu.svg");
    EXPECT_EQ(icons[154], "icons/brand-azure.svg");
    EXPECT_EQ(icons.back(), "icons/brand-azure.svg");
    EXPECT_EQ(store.list_assets("caption/"),
              (std::vector<std::string>{"caption/caption-minimize.svg", "caption/caption-maximize.svg",
                                        "caption/caption-restore.svg", "caption/caption-close.svg"}));
    EXPECT_EQ(store.list_assets("brand/"),
              (std::vector<std::string>{"brand/mark-face.svg", "brand/mark-sliver.svg", "brand/wordmark.svg"}));
    auto tour = store.list_assets("onboarding/");
    ASSERT_EQ(tour.size(), 12u);
    EXPECT_EQ(tour[0], "onboarding/step1-light.jpg");
    EXPECT_EQ(tour[1], "onboarding/step1-dark.jpg");
    EXPECT_EQ(tour[11], "onboarding/step6-dark.jpg");
    auto all = store.list_assets("");
    ASSERT_EQ(all.size(), 177u);
    // The positions follow from the group sizes: 155 icons fill 0 to 154 and 4 caption files 155
    // to 158, so the 3 brand files start at 159 and the logos at 162.
    EXPECT_EQ(all[159], "brand/mark-face.svg");
    EXPECT_EQ(all[162], "logos/argocd.svg");
    EXPECT_EQ(all.back(), "login/art-dark.jpg");
    // The prefix is plain text, not a folder: a file's own path with a slash added starts no
    // stored path, so the list is empty rather than an error.
    EXPECT_TRUE(store.list_assets("icons/copy.svg/").empty());
}

TEST(EmbeddedAssets, EveryFileDecodes) {
    gui::ensure_qt_application();
    EmbeddedAssets store;
    for (const auto& path : store.list_assets("")) {
        auto bytes = store.load_asset(path);
        ASSERT_TRUE(bytes) << path;
        // No format is passed, so Qt detects it from the bytes; the store mixes SVG and JPEG. SVG
        // files decode only when Qt's SVG image plugin is available, otherwise the image is null.
        QImage img = QImage::fromData(bytes->data(), static_cast<int>(bytes->size()));
        EXPECT_FALSE(img.isNull()) << path;
        if (path.starts_with("icons/")) {
            EXPECT_EQ(img.width(), img.height()) << path;  // icons are square masks
        }
    }
}

TEST(EmbeddedFonts, FacesAndFamilies) {
    gui::ensure_qt_application();
    auto faces = embedded_font_faces();
    ASSERT_EQ(faces.size(), 8u);
    const struct {
        const char* tag;
        const char* family;
        const char* style;
    } want[] = {{"OTTO", "Kelmo Inter", "Regular"}, {"OTTO", "Kelmo Inter", "Medium"},
                {"wOF2", "file-icons", "Regular"}, {"wOF2", "FontAwesome", "Regular"},
                {"wOF2", "MFixx", "Regular"},      {"wOF2", "DevOpicons", "Regular"},
                {"wOF2", "octicons", "Regular"},   {"\x00\x01\x00\x00", "Kelmo JetBrains Mono", "Regular"}};
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // The first four bytes tell the container: "OTTO" is OpenType with CFF outlines, "wOF2" is
        // WOFF2, and 00 01 00 00 is TrueType. The length 4 is given because the last tag begins
        // with a zero byte and would read as an empty C string.
        EXPECT_EQ(text_of(faces[i].first(4)), std::string(want[i].tag, 4)) << i;
        // fromRawData does not copy, so the face's bytes must stay valid while the QByteArray and
        // the font use them.
        QRawFont font(QByteArray::fromRawData(reinterpret_cast<const char*>(faces[i].data()),
                                              static_cast<int>(faces[i].size())),
                      12);
        ASSERT_TRUE(font.isValid()) << i;
        EXPECT_EQ(font.familyName().toStdString(), want[i].family);
        EXPECT_EQ(font.styleName().toStdString(), want[i].style) << i;
    }
}

TEST(EmbeddedFonts, InitUiRegistersFontsAndStoresGraphite) {
    gui::TestApp t;
    init_ui(t.app(), false);
    const KelmoTheme& theme = KelmoTheme::global(t.app());
    EXPECT_FALSE(theme.dark);
    EXPECT_EQ(theme.tint, 0);
    auto& ts = t.app().text_system();
    // The interface asks for names such as "Suisse Intl"; the first family of the resolved list is
    // the embedded face that stands in for it.
    EXPECT_EQ(ts.resolve_family("Suisse Intl").front(), "Kelmo Inter");
    EXPECT_EQ(ts.resolve_family("Consolas").front(), "Kelmo JetBrains Mono");
    EXPECT_EQ(ts.resolve_family("Kelmo FileIcons devopicons").front(), "DevOpicons");
    // The Rust glyph is drawn from the icon font, not a fallback box.
    gui::TextRun glyph{3, gui::Font{"Kelmo FileIcons devopicons", 400, false}};
    gui::TextLayoutParams glyph_params;
    glyph_params.font_px = 16;
    // Run lengths count UTF-8 bytes, not characters: the single sign U+E6A8 takes 3, hence the 3
    // in its run.
    EXPECT_GT(ts.layout("\uE6A8", std::span(&glyph, 1), glyph_params)->size().width, 8);
    // Medium is wider than Regular for the same text.
    auto width = [&](int weight) {
        gui::TextRun run{7, gui::Font{"Suisse Intl", weight, false}};
        gui::TextLayoutParams params;
        params.font_px = 20;
        return ts.layout("Kelmo W", std::span(&run, 1), params)->size().width;
    };
    EXPECT_GT(width(500), width(400));
    // The monospace stand-in: 0.6 em advance per cell.
    gui::TextRun mono{10, gui::Font{"Consolas", 400, false}};
    gui::TextLayoutParams params;
    params.font_px = 10;
    // Ten digits at 10 px give 10 * 0.6 * 10 = 60 px; the tolerance of 1 px leaves room for
    // rounding.
    EXPECT_NEAR(ts.layout("0123456789", std::span(&mono, 1), params)->size().width, 60, 1);
}

// The glyphs the last frame drew for the text element that shows `text`.
std::vector<gui::ShapedText::Glyph> drawn_glyphs(const gui::TestWindow& w, std::string_view text) {
    for (const auto& item : w.window().scene().items()) {
        const auto* t = std::get_if<gui::TextPrimitive>(&item);
        // The first match wins, so a text must be shown only once in the window for the answer to
        // be unambiguous. An empty result means the text was not drawn.
        if (t != nullptr && t->text->text() == text) return t->text->glyphs();
    }
    return {};
}

// Names, ids, paths and code keep their characters: no contextual alternate
// or ligature draws another sign in their place ("m8x3a" is not "m8×3a",
// "->" is not an arrow), while kerning still applies.
TEST(EmbeddedFonts, EveryCharacterDrawsItsOwnGlyph) {
    gui::TestApp t;
    init_ui(t.app(), true);
    const struct {
        const char* family;
        int weight;
        const char* face;
        std::string text;
    } cases[] = {
        {"Suisse Intl", 400, "Kelmo Inter", "preview-web-9c4d2e1f-m8x3a"},
        {"Suisse Intl", 500, "Kelmo Inter", "3x3 12:30 a->b <= !="},
        {"Consolas", 400, "Kelmo JetBrains Mono", "kubectl -n x get 0x1F -> => != === www"},
    };
    auto w = testing::open_fn(t, {1400, 300}, [&](gui::Window&, gui::App&) {
        auto col = gui::div().flex_col().text_size(gui::px(32));
        // The lambda holds `cases` by reference; the array is declared before the window and so
        // outlives it.
        for (const auto& c : cases)
            col.child(gui::div().whitespace_nowrap().font_family(c.family).font_weight(c.weight).child(c.text));
        return gui::AnyElement(std::move(col));
    });
    w.draw();
    auto& ts = t.app().text_system();
    auto shaped = [&](std::string_view text, const char* family, int weight) {
        gui::TextRun run{text.size(), gui::Font{family, weight, false}};
        return ts.layout(text, 32, 40, std::span(&run, 1));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto glyphs = drawn_glyphs(w, c.text);
        EXPECT_EQ(glyphs.size(), c.text.size());
        // The count check above does not stop the test, so the loop ends at the shorter of the
        // two. The texts are ASCII, which makes byte, character and glyph positions the same.
        for (std::size_t i = 0; i < std::min(glyphs.size(), c.text.size()); ++i) {
            // A character shaped alone has no neighbours that could trigger a contextual alternate
            // or ligature, so its glyph index is the plain one to compare with.
            const auto alone = shaped(c.text.substr(i, 1), c.family, c.weight)->glyphs();
            ASSERT_EQ(alone.size(), 1u);
            EXPECT_EQ(glyphs[i].index, alone[0].index) << "character " << i << " '" << c.text[i] << "'";
            EXPECT_EQ(glyphs[i].family, c.face);
        }
    }
    // The "x" of the pod name keeps the plain advance as well.
    const auto pod = drawn_glyphs(w, cases[0].text);
    const std::size_t x = cases[0].text.rfind('x');
    // rfind picks the "x" in "m8x3a" at position 23; the distance to the "3" at 24 is the advance
    // it was really drawn with.
    EXPECT_NEAR(pod[x + 1].position.x - pod[x].position.x, shaped("x", "Suisse Intl", 400)->size().width, 0.01);

    // Kerning stays: "To" is narrower than "T" and "o" apart.
    auto width = [&](std::string_view text) { return shaped(text, "Suisse Intl", 400)->size().width; };
    // The 1 px margin makes sure that real kerning, not rounding, causes the difference.
    EXPECT_LT(width("To"), width("T") + width("o") - 1);
}

}  // namespace
}  // namespace kelmo::ui
