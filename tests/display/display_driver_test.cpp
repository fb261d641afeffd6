// Choosing, starting and saving the display driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/event_loop.h"
#include "core/options.h"
#include "core/zivra.h"
#include "display/display_driver.h"
#include "display/driver_options.h"
#include "display/memory_driver.h"
#include "display/pm_driver.h"

namespace {

class DriverRegistry : public testing::Test {
  protected:
    long blocks = 0;
    // A copy, because the pointer from getenv may no longer be valid once the variable is removed.
    std::string saved_display;
    bool had_display = false;
    void SetUp() override {
        reset_display_driver_for_tests();
        if (const char *d = getenv("DISPLAY")) {
            had_display = true;
            saved_display = d;
        }
        // Without DISPLAY the pmshell driver fails with a known message, whatever machine the
        // tests run on.
        unsetenv("DISPLAY");
        blocks = dbg_live_blocks();
    }
    void TearDown() override {
        // Driver and options must release their memory before the blocks are counted, or the
        // comparison with the count from SetUp fails.
        reset_display_driver_for_tests();
        release_option_data();
        if (had_display) setenv("DISPLAY", saved_display.c_str(), 1);
        EXPECT_EQ(dbg_live_blocks(), blocks);
    }
    // A null result means success and becomes an empty string. A message is a block owned by the
    // caller, so it is freed after copying.
    std::string open(const char *name) {
        char *r = open_graphics_driver(name, nullptr, nullptr);
        std::string s = r ? r : "";
        if (r) mem_free(r);
        return s;
    }
};

const char *supported = ".\nThe following graphics drivers are supported:\npmshell\n";

TEST_F(DriverRegistry, UnknownNamesListTheDrivers) {
    EXPECT_EQ(open("vga"), std::string("Unknown graphics driver vga") + supported);
    EXPECT_EQ(open("PMSHELL"), std::string("Unknown graphics driver PMSHELL") + supported) << "names match exactly";
    int flags = pm_driver.option_flags;
    // With its only listed driver barred from being the default, an empty name finds nothing and
    // is reported as unknown. The flags are global and are put back before the test ends.
    pm_driver.option_flags |= DRIVER_NOT_DEFAULT;
    EXPECT_EQ(open(""), std::string("Unknown graphics driver ") + supported);
    pm_driver.option_flags = flags;
    EXPECT_EQ(graphics_mode, 0);
}

TEST_F(DriverRegistry, AFailedStartNamesTheDriverAndItsReason) {
    EXPECT_EQ(open("pmshell"),
              "Could not initialize graphics driver pmshell:\nCould not open the X display: DISPLAY is not set.\n");
    // A null name tries the drivers in turn and lists each with its reason, under a different
    // heading from that of a driver asked for by name.
    EXPECT_EQ(open(nullptr), "Could not initialize any graphics driver. Tried the following drivers:\n"
                             "pmshell:\nCould not open the X display: DISPLAY is not set.\n");
    EXPECT_EQ(pm_driver.shell_command, nullptr) << "a failed start keeps no shell text";
    EXPECT_EQ(current_display_driver, nullptr);
    EXPECT_EQ(graphics_mode, 0);
}

TEST_F(DriverRegistry, ShellTextIsCutToTheBufferAndSavedBack) {
    save_graphics_driver_options(); // nothing runs yet: nothing happens
    driver_settings *s = find_driver_settings("memory");
    EXPECT_EQ(s->defaults_only, 1);
    std::string long_shell(1500, 's');
    mem_free(s->shell);
    s->shell = copy_text(long_shell.c_str());
    s->keyboard_codepage = 7;
    ASSERT_EQ(start_display_driver(&memory_driver, nullptr, nullptr), nullptr);
    // The 1500 characters are cut to 1023, which with the terminating zero fill a buffer of 1024.
    EXPECT_EQ(strlen(memory_driver.shell_command), 1023u);
    EXPECT_EQ(memory_driver.code_page, 7);
    // The driver was started directly and not through open_graphics_driver, so the test makes it
    // current itself; saving and closing act on the current driver.
    current_display_driver = &memory_driver;
    memory_driver.code_page = 9;
    // A zero at position 3 shortens the running driver's text to "sss", which shows that saving
    // reads the driver's buffer and not the old setting.
    memory_driver.shell_command[3] = 0;
    save_graphics_driver_options();
    EXPECT_STREQ(s->shell, "sss");
    EXPECT_EQ(s->keyboard_codepage, 9);
    EXPECT_EQ(s->parameter, nullptr);
    EXPECT_EQ(s->defaults_only, 0);
    close_graphics_driver();
    EXPECT_EQ(memory_driver.shell_command, nullptr);
}

} // namespace
