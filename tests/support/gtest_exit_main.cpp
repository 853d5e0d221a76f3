// The test programs' main: runs the tests, then leaves without destroying statics.
// Runtime workers and helper threads of the code under test may still run when
// the last test ends; destroying the statics they use under them (client caches,
// kubeconfig lists, yaml-cpp's tables) would crash a run whose every test passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(code);
}
