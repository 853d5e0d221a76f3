/*
 * Checks that KELMO_TRY passes a failed step's error on to the caller, and that context added to
 * an Error becomes its message while the causes stay in the chain.
 */
#include "core/result.h"

#include <gtest/gtest.h>

namespace kelmo {
namespace {

Result<int> half(int n) {
    if (n % 2) return make_error("odd number");
    return n / 2;
}

Result<int> quarter(int n) {
    KELMO_TRY(h, half(n));
    return half(h);
}

TEST(Result, CarriesValueOrMessage) {
    EXPECT_EQ(*quarter(8), 2);
    // 6 halves to 3, so it is the second call that fails.
    auto r = quarter(6);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "odd number");
}

TEST(Result, ChainRendersCausesInOrder) {
    Error e = Error("connection refused").context("could not reach the API server").context("snapshot failed");
    EXPECT_EQ(e.message(), "snapshot failed");
    EXPECT_EQ(e.chain(), "snapshot failed: could not reach the API server: connection refused");
}

}  // namespace
}  // namespace kelmo
