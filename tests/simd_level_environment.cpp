// Linked into the tests that run once per instruction-set level (ctest runs
// them again with ZELNOR_SIMD set to each level). A level above what this
// machine runs, or the machine's own (the plain run covers it), ends the run
// with the reason and exit code 77, which ctest reports as skipped, so that
// no level goes untested unseen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/simd_level.h"

namespace {

[[noreturn]] void skip(const std::string& reason) {
    std::fprintf(stderr, "skipped: %s\n", reason.c_str());
    std::exit(77);
}

class SimdLevelEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* forced = std::getenv("ZELNOR_SIMD");
        if (forced == nullptr) return;
        const std::optional<zelnor::SimdLevel> level = zelnor::parse_simd_level(forced);
        ASSERT_TRUE(level.has_value()) << "ZELNOR_SIMD=" << forced << " names no level";
        const zelnor::SimdLevel machine = zelnor::machine_simd_level();
        if (*level > machine) {
            skip(std::string("this machine runs at most ") + zelnor::simd_level_name(machine) + ", not " + forced);
        }
        if (*level == machine) skip(std::string(forced) + " is this machine's own level, which the plain run tests");
        ASSERT_EQ(zelnor::simd_level(), *level);
    }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new SimdLevelEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

}  // namespace
