// The one-time code field: where its ring sits for a caret or a selection,
// the easing it staggers with, and the boxes it draws in a window.
#include <gtest/gtest.h>

#include "app/kit/widgets/otp_field.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;

TEST(OtpField, RingBoxesAndEase) {
    using P = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(otp_ring_boxes(0, 0), (P{0, 0}));
    EXPECT_EQ(otp_ring_boxes(3, 3), (P{3, 3}));  // three digits: the fourth box
    EXPECT_EQ(otp_ring_boxes(6, 6), (P{5, 5}));
    EXPECT_EQ(otp_ring_boxes(0, 6), (P{0, 5}));  // all selected: the whole row
    EXPECT_EQ(otp_ring_boxes(2, 4), (P{2, 3}));
    for (float x : {0.0f, 0.25f, 0.5f, 1.0f}) EXPECT_NEAR(otp_ease(0, 0, 1, 1, x), x, 1e-3) << x;
    EXPECT_NEAR(otp_ease(0.42f, 0, 0.58f, 1, 0.5f), 0.5f, 1e-3);
    EXPECT_GT(otp_ease(0.22f, 1, 0.36f, 1, 0.2f), 0.6f) << "an ease-out is well ahead early";
}

class OtpFieldTest : public SshWorkspaceTest {
protected:
    // Draws the field over the code input with the test's own state.
    void open_field(std::shared_ptr<OtpFieldState> state) {
        open({800, 400}, [state](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            return AnyElement(div().p(px(20)).child(render_otp_field("t-otp", s.input(SshField::TotpCode), *state,
                                                                      s.field_is_focused(SshField::TotpCode, w),
                                                                      cx.app().now(), w, ui::KelmoTheme::global(cx))));
        });
    }
    void type(const std::string& code) {
        act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            s.set_field_text(SshField::TotpCode, code, cx);
            s.input(SshField::TotpCode).read().focus_handle().focus(w);
            return 0;
        });
    }
    float ring_x() { return w->bounds("t-otp-ring")->origin.x - w->bounds("t-otp")->origin.x + 2; }
    // The border colour of the drawn ring.
    std::optional<Hsla> ring_border() {
        const Bounds ring = *w->bounds("t-otp-ring");
        for (const auto& item : w->window().scene().items())
            if (const auto* q = std::get_if<Quad>(&item); q && q->bounds == ring && q->border_widths.top > 0)
                return q->border_colors.top;
        return std::nullopt;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            t->advance(std::chrono::milliseconds(16));
            redraw();
        }
    }
};

TEST_F(OtpFieldTest, RingFollowsTheCaret) {
    auto state = std::make_shared<OtpFieldState>();
    open({800, 400}, [state](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
        return AnyElement(div().p(px(20)).child(render_otp_field("t-otp", s.input(SshField::TotpCode), *state,
                                                                  s.field_is_focused(SshField::TotpCode, w),
                                                                  cx.app().now(), w, ui::KelmoTheme::global(cx))));
    });
    act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
        s.set_field_text(SshField::TotpCode, "123", cx);
        s.input(SshField::TotpCode).read().focus_handle().focus(w);
        return 0;
    });
    frames(120);  // the ring's spring comes to rest
    const auto row = *w->bounds("t-otp");
    EXPECT_FLOAT_EQ(row.size.width, 350);
    EXPECT_FLOAT_EQ(row.size.height, 56);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w->find("t-otp-digit#" + std::to_string(i)).has_value(), i < 3) << i;
    const auto ring = *w->bounds("t-otp-ring");
    EXPECT_FLOAT_EQ(ring.origin.x - row.origin.x, 180 - 2) << "three digits: the ring on the fourth box";
    EXPECT_FLOAT_EQ(ring.size.width, 54);
    EXPECT_GT(w->find("t-otp-ring")->opacity, 0.99f);

    act([&](SshWorkspace& s, Window& w2, Context<SshWorkspace>& cx) {
        s.set_field_text(SshField::TotpCode, "", cx);
        s.input(SshField::TotpCode).read().focus_handle().focus(w2);
        return 0;
    });
    frames(120);
    const auto first = *w->bounds("t-otp-ring");
    EXPECT_FLOAT_EQ(first.origin.x - row.origin.x, -2) << "an emptied field: the first box";
}

// Hidden while the code is full, the ring rests where it stood: when it shows again it does not move.
TEST_F(OtpFieldTest, RingComesBackStillAfterAJump) {
    open_field(std::make_shared<OtpFieldState>());
    type("123");
    frames(120);
    ASSERT_FLOAT_EQ(ring_x(), 180);
    t->advance(std::chrono::milliseconds(16));
    type("123456");  // a paste between two frames: the caret at the end hides the ring
    type("12345");
    frames(1);
    EXPECT_FLOAT_EQ(ring_x(), 300) << "no speed left from the jump";
    frames(3);
    EXPECT_FLOAT_EQ(ring_x(), 300);
}

// The paste flash sweeps across the boxes, the success hop lifts them with a green glow, the verify wave dims
// the digits in turn, and a refused code turns the ring red.
TEST_F(OtpFieldTest, FlashHopWaveAndRedRing) {
    auto state = std::make_shared<OtpFieldState>();
    open_field(state);
    type("123456");
    frames(120);
    const Bounds row = *w->bounds("t-otp");
    // Under the box, the flash: a fill narrower than the box while it grows.
    const auto flash_width = [&](int box) {
        float width = 0;
        for (const auto& n : ui::testing::descendants(*w, "t-otp-box#" + std::to_string(box)))
            if (n.background && n.bounds.size.width < 50 && n.bounds.size.width > 0) width = n.bounds.size.width;
        return width;
    };
    EXPECT_EQ(flash_width(0), 0);
    state->burst_kind = OtpFieldState::Burst::Paste;
    state->burst_start = t->app().now();
    state->burst_from = 0;
    state->burst_to = 6;
    frames(2);
    EXPECT_GT(flash_width(0), 20) << "the first box flashes at once";
    EXPECT_NEAR(flash_width(5), 20, 0.01f) << "the last waits for its turn (0.4 of the width)";
    frames(40);
    EXPECT_EQ(flash_width(0), 0) << "over after 0.4 s and its stagger";

    state->burst_kind = OtpFieldState::Burst::Success;
    state->burst_start = t->app().now();
    frames(3);
    const Bounds box0 = *w->bounds("t-otp-box#0");
    EXPECT_LT(box0.origin.y, row.origin.y) << "the box hops up";
    EXPECT_GE(box0.origin.y, row.origin.y - 3);
    bool green = false;
    for (const auto& n : ui::testing::descendants(*w, "t-otp-box#0"))
        if (n.background && std::abs(ui::testing::solid(n.background).h - 0.3948f) < 0.01f &&
            ui::testing::solid(n.background).a > 0)
            green = true;
    EXPECT_TRUE(green) << "the green glow";
    frames(60);
    EXPECT_FLOAT_EQ(w->bounds("t-otp-box#0")->origin.y, row.origin.y) << "back in place";
    state->burst_start.reset();

    state->pulse_start = t->app().now();
    redraw();
    EXPECT_NEAR(w->find("t-otp-digit#5")->opacity, 0.55f, 0.01f) << "a digit waits dimmed for the wave";
    t->advance(std::chrono::milliseconds(165));
    redraw();
    EXPECT_GT(w->find("t-otp-digit#0")->opacity, 0.7f) << "the wave has reached the first digit";
    EXPECT_LT(w->find("t-otp-digit#0")->opacity, 0.85f);
    state->pulse_start.reset();

    type("");
    frames(60);
    EXPECT_EQ(ring_border(), std::optional<Hsla>(ui::alpha_times(ui::KelmoTheme::global(t->app()).text, 0.75f)));
    state->error = true;
    redraw();
    EXPECT_EQ(ring_border(), std::optional<Hsla>(hsla(0.9947f, 0.7512f, 0.5902f, 1.0f))) << "the refused code's red";
    EXPECT_FLOAT_EQ(ring_x(), 0);
}

}  // namespace
}  // namespace kelmo::app::test
