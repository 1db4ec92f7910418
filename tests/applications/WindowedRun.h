#pragma once

#include "support/XServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs of the built executable in real windows of a private X server of
// 1600 x 1200, driven by xdotool. Skipped where Xvfb is not installed; a
// server that does not come up, or a missing xdotool, fails the test.
class WindowedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.Installed())
            GTEST_SKIP() << "Xvfb is not installed: run scripts/install-deps.sh";
        ASSERT_TRUE(server.Started()) << "Xvfb is installed but did not start";
        ASSERT_TRUE(server.XDoTool("version")) << "xdotool is missing: run scripts/install-deps.sh";
    }

    // The environment of a run in the server's windows, as "NAME=value"
    // entries.
    std::vector<std::string> Environment() const
    {
        std::vector<std::string> entries = server.Environment();
        // Mesa and SDL keep blocks LeakSanitizer cannot attribute (as in the GL tests).
        entries.insert(entries.end(), {"LIBGL_ALWAYS_SOFTWARE=1", "ASAN_OPTIONS=detect_leaks=0"});
        return entries;
    }

    // The id of the run's window (waiting for it to exist), in decimal as
    // xdotool gives it; empty when there is none.
    std::string WindowId() const
    {
        std::string window;
        if (!server.XDoTool("search --sync --name Tavrin", &window))
            return "";
        return window.substr(0, window.find('\n'));
    }

    XServer server{1600, 1200};
};
