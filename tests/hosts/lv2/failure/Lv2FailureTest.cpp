// Instantiate gives the host no instance that could only render silence,
// and says why: through the host's log (LV2_LOG__log, type log:Error) when
// the host offers it with urid:map, on stderr otherwise. Both plugins,
// loaded from the bundle through lilv as a host would.
#include "hosts/lv2/Lv2PluginLayout.h"
#include "tests/hosts/lv2/Lv2TestWorld.h"
#include "tests/support/CountingAllocator.h"

#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace pelorin::lv2::test {
namespace {

// The host's log: every message with its type.
struct HostLog {
    struct Message {
        LV2_URID type;
        std::string text;
    };
    std::vector<Message> messages;
    LV2_Log_Log feature{this, &HostLog::print, &HostLog::vprint};

    static int vprint(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
        char text[1024];
        const int n = std::vsnprintf(text, sizeof text, format, args);
        static_cast<HostLog*>(handle)->messages.push_back({type, text});
        return n;
    }
    static int print(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int n = vprint(handle, type, format, args);
        va_end(args);
        return n;
    }
};

// Which features the host offers.
enum class Offer { Nothing, LogAndMap, LogWithoutMap };

struct Instantiation {
    LilvInstance* instance = nullptr;
    HostLog log;
    std::string stderr_text;
};

void instantiate(const Lv2PluginLayout& layout, double rate, Offer offer, Instantiation& out) {
    Lv2TestWorld& world = Lv2TestWorld::get();
    const LilvPlugin* plugin = world.plugin(layout.uri);
    ASSERT_NE(plugin, nullptr);
    const LV2_Feature log_feature{LV2_LOG__log, &out.log.feature};
    const LV2_Feature map_feature{LV2_URID__map, world.urids().map_feature()};
    std::vector<const LV2_Feature*> features;
    if (offer != Offer::Nothing)
        features.push_back(&log_feature);
    if (offer == Offer::LogAndMap)
        features.push_back(&map_feature);
    features.push_back(nullptr);
    ::testing::internal::CaptureStderr();
    out.instance = lilv_plugin_instantiate(plugin, rate, features.data());
    out.stderr_text = ::testing::internal::GetCapturedStderr();
}

class Lv2Failure : public ::testing::TestWithParam<const Lv2PluginLayout*> {
  protected:
    const Lv2PluginLayout& layout = *GetParam();
    LV2_URID error_type() { return Lv2TestWorld::get().urids().map(LV2_LOG__Error); }
};

// A sample rate the effect cannot run at, told wherever the host listens.
TEST_P(Lv2Failure, RefusedSampleRatesAreTold) {
    struct Case {
        double rate;
        Offer offer;
        const char* rate_text; // as the message gives it
    };
    const Case cases[] = {
        {500.0, Offer::LogAndMap, "500 Hz"},     {0.0, Offer::LogAndMap, "0 Hz"},
        {1.0e9, Offer::LogAndMap, "1e+09 Hz"},   {500.0, Offer::Nothing, "500 Hz"},
        {500.0, Offer::LogWithoutMap, "500 Hz"}, // no type to give: stderr
    };
    for (const Case& c : cases) {
        Instantiation result;
        instantiate(layout, c.rate, c.offer, result);
        EXPECT_EQ(result.instance, nullptr) << c.rate;
        const std::string expected =
            std::string(layout.name) + ": a sample rate of " + c.rate_text + " is not supported";
        if (c.offer == Offer::LogAndMap) {
            ASSERT_EQ(result.log.messages.size(), 1u) << c.rate;
            EXPECT_EQ(result.log.messages[0].type, error_type());
            EXPECT_EQ(result.log.messages[0].text.rfind(expected, 0), 0u)
                << result.log.messages[0].text;
            EXPECT_EQ(result.log.messages[0].text.back(), '\n');
            EXPECT_EQ(result.stderr_text, "");
        } else {
            EXPECT_TRUE(result.log.messages.empty());
            EXPECT_EQ(result.stderr_text.rfind(expected, 0), 0u) << result.stderr_text;
        }
        if (result.instance != nullptr)
            lilv_instance_free(result.instance);
    }
}

// Out of memory while the engine starts (its delay lines do not fit): no
// instance, and the log says so. Once memory is back the same call works and
// says nothing.
TEST_P(Lv2Failure, AnEngineThatCannotStartGivesNoInstance) {
    {
        Instantiation result;
        {
            // The delay lines at 48 kHz need about 3.7 MiB each; the rest fits.
            pelorin_test::Allocation_Size_Limit limit(1024 * 1024);
            instantiate(layout, 48000.0, Offer::LogAndMap, result);
        }
        EXPECT_EQ(result.instance, nullptr);
        ASSERT_EQ(result.log.messages.size(), 1u);
        EXPECT_EQ(result.log.messages[0].type, error_type());
        const std::string& text = result.log.messages[0].text;
        EXPECT_EQ(text.rfind(std::string(layout.name) + ": the effect cannot start at 48000 Hz", 0),
                  0u)
            << text;
        EXPECT_NE(text.find("out of memory"), std::string::npos) << text;
        if (result.instance != nullptr)
            lilv_instance_free(result.instance);
    }
    Instantiation result;
    instantiate(layout, 48000.0, Offer::LogAndMap, result);
    ASSERT_NE(result.instance, nullptr);
    EXPECT_TRUE(result.log.messages.empty());
    EXPECT_EQ(result.stderr_text, "");
    lilv_instance_activate(result.instance);
    lilv_instance_deactivate(result.instance);
    lilv_instance_free(result.instance);
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, Lv2Failure, ::testing::Values(&kMonoPlugin, &kStereoPlugin),
                         [](const auto& info) {
                             return info.param->channels == 1 ? "Mono" : "Stereo";
                         });

} // namespace
} // namespace pelorin::lv2::test
