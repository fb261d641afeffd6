// Runs the real zivra binary (ZIVRA_BINARY, set by CTest) with a temporary
// HOME and collects its exit value and both output streams.
#ifndef ZIVRA_TESTS_SUPPORT_RUN_BINARY_H
#define ZIVRA_TESTS_SUPPORT_RUN_BINARY_H

#include <gtest/gtest.h>
#include <spawn.h>

#include <string>
#include <vector>

struct run_result {
    int status = -1;  // exit value, or 128 + signal
    std::string out, err;
};

// Starts the binary on the arguments with the file actions; the
// environment holds extra first (its entries win), then HOME and
// XDG_RUNTIME_DIR (both the home) and PATH.  The posix_spawn result, or
// ENOENT when ZIVRA_BINARY is not set.
int spawn_zivra(const std::vector<std::string> &args, const std::string &home,
                const std::vector<std::string> &extra_env, const posix_spawn_file_actions_t *actions, pid_t *pid);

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
