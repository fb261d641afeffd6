// Entry point of every test program: errors print without the one-second
// pause, leaks are reported without a core dump, and death tests get no core
// files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

#include "app/startup.h"
#include "core/zivra.h"

int main(int argc, char **argv) {
    // The locale decides the terminal's character set: every test starts
    // from none, and tests of the UTF-8 path ask for it themselves.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
    // The layers above core reach it through hooks, as in the program.
    install_subsystem_hooks();
    error_pause_enabled = 0;
    leak_core_dump_enabled = 0;
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
