// The one-time code field: where its ring sits for a caret or a selection,
// the easing it staggers with, and the boxes it draws in a window.
#include <gtest/gtest.h>

#include "app/ssh/widgets/otp_field.h"
#include "ssh_fixture.h"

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

}  // namespace
}  // namespace kelmo::app::test
