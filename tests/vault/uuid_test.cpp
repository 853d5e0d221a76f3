#include <gtest/gtest.h>

#include "vault/uuid.h"

namespace kelmo::vault {
namespace {

TEST(Uuid, TextForms) {
    const std::string canonical = "0f8fad5b-d9cb-469f-a165-70867728950e";
    for (const char* form : {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E",
                             "0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                             "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"}) {
        auto u = Uuid::parse(form);
        ASSERT_TRUE(u.ok()) << form;
        EXPECT_EQ(u->text(), canonical);
    }
    for (const char* bad : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b_d9cb-469f-a165-70867728950e",
                            "0g8fad5b-d9cb-469f-a165-70867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e"}) {
        auto u = Uuid::parse(bad);
        ASSERT_FALSE(u.ok()) << bad;
        EXPECT_EQ(u.error().message().rfind("UUID parsing failed: ", 0), 0u) << u.error().message();
    }
    Uuid r = Uuid::random();
    EXPECT_EQ(r.text()[14], '4');
    EXPECT_NE(std::string("89ab").find(r.text()[19]), std::string::npos);
    EXPECT_NE(Uuid::random(), r);
    EXPECT_LT(*Uuid::parse("00000000-0000-4000-8000-000000000001"), *Uuid::parse("00000000-0000-4000-8000-000000000002"));
}

}  // namespace
}  // namespace kelmo::vault
