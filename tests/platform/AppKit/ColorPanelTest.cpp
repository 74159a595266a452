// The colour panel's hue, saturation and value bars, its alpha bar and its
// hex entry. Expected colours are worked out here from the hexcone model
// (value = max, saturation = (max - min) / max, hue by sixths) and from the
// hex digits.
#include "platform/AppKit/NSColorPanel.h"
#include "platform/AppKit/NSColorWell.h"
#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSTextField.h"

#include <gtest/gtest.h>

namespace {

struct Target : NSObject {
    int calls = 0;
    void act(NSObject*) { ++calls; }
};

void expect_rgba(const NSColor& c, double r, double g, double b, double a, const char* what) {
    EXPECT_NEAR(c.redComponent(), r, 1e-12) << what;
    EXPECT_NEAR(c.greenComponent(), g, 1e-12) << what;
    EXPECT_NEAR(c.blueComponent(), b, 1e-12) << what;
    EXPECT_NEAR(c.alphaComponent(), a, 1e-12) << what;
}

TEST(NSColorPanelHSV, ComponentsOfAColourAndStepsThroughTheBars) {
    NSOffscreenWindowServer server;
    NSColorPanel& panel = server.sharedColorPanel();
    panel.setColor(NSColor::colorWithDeviceRed(0, 0.15, 0.8, 1));
    // max 0.8 (blue), min 0, delta 0.8: hue (4 + (0 - 0.15) / 0.8) / 6.
    EXPECT_NEAR(panel.component(NSColorPanel::kHue), (4 - 0.15 / 0.8) / 6, 1e-12);
    EXPECT_NEAR(panel.component(NSColorPanel::kSaturation), 1.0, 1e-12);
    EXPECT_NEAR(panel.component(NSColorPanel::kValue), 0.8, 1e-12);

    struct Step {
        int component;
        double value;
        double r, g, b, a;
        const char* what;
    };
    const Step steps[] = {
        {NSColorPanel::kHue, 0.0, 0.8, 0, 0, 1, "hue to red"},
        {NSColorPanel::kValue, 0.5, 0.5, 0, 0, 1, "value halved"},
        // s = 0.5 at hue 0: (v, v(1 - s), v(1 - s)).
        {NSColorPanel::kSaturation, 0.5, 0.5, 0.25, 0.25, 1, "saturation halved"},
        // hue 1/3 is green: (v(1 - s), v, v(1 - s)).
        {NSColorPanel::kHue, 1.0 / 3.0, 0.25, 0.5, 0.25, 1, "hue to green"},
        // hue 1/2 is cyan: sector 3, f = 0: (p, q, v) = (v(1-s), v, v).
        {NSColorPanel::kHue, 0.5, 0.25, 0.5, 0.5, 1, "hue to cyan"},
        {NSColorPanel::kAlpha, 0.25, 0.25, 0.5, 0.5, 0.25, "alpha"},
        {NSColorPanel::kRed, 2.0, 1, 0.5, 0.5, 0.25, "red clamped to 1"},
        // Saturation 0 makes grey; the hue stays for the next step.
        {NSColorPanel::kSaturation, 0.0, 1, 1, 1, 0.25, "grey"},
        {NSColorPanel::kSaturation, 1.0, 1, 0, 0, 0.25, "back to full: hue kept"},
    };
    for (const Step& s : steps) {
        panel.userSetComponent(s.component, s.value);
        expect_rgba(panel.color(), s.r, s.g, s.b, s.a, s.what);
    }
    // Black keeps hue and saturation as well.
    panel.userSetComponent(NSColorPanel::kHue, 2.0 / 3.0); // blue
    panel.userSetComponent(NSColorPanel::kValue, 0);
    expect_rgba(panel.color(), 0, 0, 0, 0.25, "black");
    panel.userSetComponent(NSColorPanel::kValue, 0.6);
    expect_rgba(panel.color(), 0, 0, 0.6, 0.25, "value back, blue kept");
}

TEST(NSColorPanelHex, TextOfTheColourAndEntries) {
    NSOffscreenWindowServer server;
    NSColorPanel& panel = server.sharedColorPanel();
    panel.setColor(NSColor::colorWithDeviceRed(0, 0.15, 0.8, 1));
    // 0.15 × 255 = 38.25 -> 38 = 0x26; 0.8 × 255 = 204 = 0xCC.
    EXPECT_EQ(panel.hexString(), "#0026CC");
    ASSERT_NE(panel.hexField(), nullptr);
    EXPECT_EQ(panel.hexField()->stringValue(), "#0026CC");
    panel.setColor(NSColor::colorWithDeviceRed(0, 0.15, 0.8, 0.5)); // 127.5 -> 128
    EXPECT_EQ(panel.hexString(), "#0026CC80");

    struct Entry {
        const char* text;
        bool taken;
        double r, g, b, a;
    };
    const Entry entries[] = {
        {"#FF8000", true, 1, 128 / 255.0, 0, 1},
        {"ff800040", true, 1, 128 / 255.0, 0, 64 / 255.0},
        {"  #00ff00  ", true, 0, 1, 0, 1},
        {"#12345", false, 0, 1, 0, 1},
        {"#1234567", false, 0, 1, 0, 1},
        {"#GG0000", false, 0, 1, 0, 1},
        {"", false, 0, 1, 0, 1},
        {"#", false, 0, 1, 0, 1},
        {"0x00FF00", false, 0, 1, 0, 1},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(panel.userEnteredHex(e.text), e.taken) << e.text;
        expect_rgba(panel.color(), e.r, e.g, e.b, e.a, e.text);
        EXPECT_EQ(panel.hexField()->stringValue(), panel.hexString()) << e.text;
    }
}

TEST(NSColorPanelHex, ReturnInTheEntryHandsTheColourToTheWell) {
    NSOffscreenWindowServer server;
    NSWindow window(CGRectMake(0, 0, 100, 100), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                    false, &server);
    auto* well = static_cast<NSColorWell*>(
        window.contentView()->addSubview(std::make_unique<NSColorWell>(CGRectMake(0, 0, 40, 20))));
    Target target;
    well->setTarget(&target);
    well->setAction(NSSel(&Target::act));
    NSColorPanel& panel = server.sharedColorPanel();
    panel.attachWell(well);
    panel.hexField()->setStringValue("#336699");
    panel.hexField()->sendAction();
    EXPECT_EQ(target.calls, 1);
    expect_rgba(well->color(), 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1, "well");
    panel.hexField()->setStringValue("nonsense");
    panel.hexField()->sendAction();
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(panel.hexField()->stringValue(), "#336699");
    // A bar change reaches the well too.
    panel.userSetComponent(NSColorPanel::kAlpha, 0.5);
    EXPECT_EQ(target.calls, 2);
    EXPECT_NEAR(well->color().alphaComponent(), 0.5, 1e-12);
    // Every bar lies inside the panel and apart from the others.
    for (int a = 0; a < NSColorPanel::kComponentCount; ++a) {
        const CGRect ra = NSColorPanel::barRect(a);
        EXPECT_GE(ra.origin.y, CGRectGetMaxY(NSColorPanel::hexFieldRect())) << a;
        EXPECT_LE(CGRectGetMaxY(ra), NSColorPanel::swatchRect().origin.y) << a;
        for (int b = a + 1; b < NSColorPanel::kComponentCount; ++b)
            EXPECT_TRUE(CGRectIsEmpty(CGRectIntersection(ra, NSColorPanel::barRect(b))))
                << a << " " << b;
    }
}

} // namespace
