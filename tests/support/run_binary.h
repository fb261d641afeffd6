// Runs the real zivra binary (ZIVRA_BINARY, set by CTest) with a temporary
// HOME and collects its exit value and both output streams.
#ifndef ZIVRA_TESTS_SUPPORT_RUN_BINARY_H
#define ZIVRA_TESTS_SUPPORT_RUN_BINARY_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct run_result {
    int status = -1;  // exit value, or 128 + signal
    std::string out, err;
};

// Standard input is /dev/null; the environment holds HOME and
// XDG_RUNTIME_DIR (both the temporary home), PATH and extra (which wins
// over them).
run_result run_zivra(const std::vector<std::string> &args, const std::string &home,
                     const std::vector<std::string> &extra_env = {});

// A test with a fresh temporary HOME, removed afterwards.
class TempHomeTest : public ::testing::Test {
  protected:
    std::string home;
    void SetUp() override;
    void TearDown() override;
    run_result run(const std::vector<std::string> &args, const std::vector<std::string> &extra_env = {}) {
        return run_zivra(args, home, extra_env);
    }
};

#endif
