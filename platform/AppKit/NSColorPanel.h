// The colour picker of a window server: one per server, created on first
// use. A colour well that the user clicks attaches itself and shows the
// panel. The panel shows the colour in a swatch and has a bar for each of
// hue, saturation and value, red, green and blue, and alpha, and a hex entry
// (#RRGGBB or #RRGGBBAA); presses and drags in a bar, or Return in the entry,
// change the colour and hand it to the attached well (which sends its
// action). The well and the panel forget each other when either goes.
// Main thread.
#pragma once

#include "platform/AppKit/NSWindow.h"

#include <optional>
#include <string>

class NSColorWell;
class NSTextField;

class NSColorPanel : public NSWindow {
  public:
    // The bars, each a component in [0, 1].
    enum Component : int {
        kRed = 0,
        kGreen = 1,
        kBlue = 2,
        kAlpha = 3,
        kHue = 4, // 0 red, 1/3 green, 2/3 blue
        kSaturation = 5,
        kValue = 6,
    };
    static constexpr int kComponentCount = 7;

    explicit NSColorPanel(NSWindowServer* server);
    ~NSColorPanel() override;

    NSColor color() const { return color_; }
    // Shows a colour without handing it to the well.
    void setColor(const NSColor& color);
    NSColorWell* attachedWell() const { return well_; }
    // Makes well the receiver of the user's choices (detaching the previous
    // one), shows its colour and brings the panel up as the key window.
    void attachWell(NSColorWell* well);
    void detachWell(NSColorWell* well);

    // The component's value in the colour shown (hue and saturation are
    // kept while they are undefined, at grey and black).
    CGFloat component(int component) const;
    // The user set a component to a value (clamped to [0, 1]).
    void userSetComponent(int component, CGFloat value);

    // The colour as hex: #RRGGBB when opaque, else #RRGGBBAA (each channel
    // rounded to the nearest of 0 to 255).
    std::string hexString() const;
    // The user entered a hex colour: #RRGGBB, #RRGGBBAA, with or without the
    // '#', either case, surrounding blanks ignored. False (and nothing
    // changes; the entry shows the colour again) for anything else.
    bool userEnteredHex(const std::string& text);
    // The colour of a hex text, or nothing.
    static std::optional<NSColor> colorFromHex(const std::string& text);
    NSTextField* hexField() const { return hex_field_; }

    // Geometry of the content view: the bars top to bottom hue, saturation,
    // value, red, green, blue, alpha, under the swatch; the hex entry below.
    static CGRect barRect(int component);
    static CGRect swatchRect();
    static CGRect hexFieldRect();
    static constexpr CGFloat kWidth = 240;
    static constexpr CGFloat kHeight = 250;

  private:
    void show(const NSColor& color, bool keep_hue);
    void choose(const NSColor& color);

    NSColor color_ = NSColor::whiteColor();
    CGFloat hue_ = 0, saturation_ = 0, value_ = 1;
    NSColorWell* well_ = nullptr;
    NSTextField* hex_field_ = nullptr; // in the content view
};
