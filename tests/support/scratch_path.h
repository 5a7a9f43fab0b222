// A path in the system's temporary folder that no other test process uses:
// test programs run at once (ctest -j, several build trees), and a fixed name
// there would let one overwrite another's file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace testing_support {

inline std::string ScratchPath(const std::string& name) {
    return ::testing::TempDir() + "gmdc-test-" + std::to_string(::getpid()) + "-" + name;
}

} // namespace testing_support
