// A fixture for tests of windows on a real X server: one private Xvfb for the
// whole suite (with openbox managing it when PELORIN_TEST_WM asks), and for
// each test a window server connected to it. Tests skip when Xvfb or xdotool
// is not installed and fail when the server or the window manager does not
// start or cannot be reached. A derived SetUp calls this one first and
// returns when it skipped or failed; a suite that needs a larger screen
// than Xvfb's default has a SetUpTestSuite that calls start_xvfb with it.
#pragma once

#include <gtest/gtest.h>

#include "tests/platform/AppKit/XvfbServer.h"

#include "platform/AppKit/NSXlibWindowServer.h"

#include <memory>

class XvfbWindowServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { start_xvfb(); }
    // The suite's server, with a screen of this geometry (WxHxDepth) when
    // given; nothing when Xvfb or xdotool is missing.
    static void start_xvfb(const char* screen = nullptr) {
        if (XvfbServer::installed("Xvfb") && XvfbServer::installed("xdotool")) {
            xvfb_ = screen != nullptr ? new XvfbServer(screen) : new XvfbServer;
            if (XvfbServer::windowManagerRequested())
                wm_started_ = xvfb_->startWindowManager();
        }
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    void SetUp() override {
        if (!xvfb_)
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        if (XvfbServer::windowManagerRequested()) {
            ASSERT_TRUE(wm_started_) << xvfb_->wmError();
        }
        server_ = std::make_unique<NSXlibWindowServer>(xvfb_->display().c_str());
        ASSERT_TRUE(server_->isOpen()) << server_->error();
    }
    // Whether the base SetUp left the test to run.
    bool connected() const { return !IsSkipped() && !HasFatalFailure(); }

    static inline XvfbServer* xvfb_ = nullptr;
    static inline bool wm_started_ = false;
    std::unique_ptr<NSXlibWindowServer> server_;
};
