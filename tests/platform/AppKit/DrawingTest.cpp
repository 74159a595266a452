/*
 * Draws through the colour, path and graphics-context classes into an in-memory bitmap, then reads
 * single pixels back to see what was painted. A pixel test builds a Canvas first, because that
 * makes its bitmap the current context, and setFill, fill, stroke and clipRect find their target
 * there instead of taking it as an argument. Text layout, font metrics, colour components, log
 * output and rectangle hit tests need no bitmap and compare returned values directly.
 */
#include "platform/AppKit/NSBezierPath.h"
#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSGeometry.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSLog.h"
#include "platform/AppKit/NSStringDrawing.h"
#include "platform/CoreGraphics/CoreGraphics.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Owns a bitmap and keeps it current for its own lifetime. The destructor sets the current context
// to null and does not bring back an earlier one, so two canvases must not overlap in one test.
class Canvas {
  public:
    Canvas(int w, int h) : h_(h) {
        space_ = CGColorSpaceCreateDeviceRGB();
        // Alpha first in host byte order makes each pixel, read as a 32-bit integer, 0xAARRGGBB,
        // which the shifts in at() depend on. Passing 0 for the row size lets CoreGraphics choose
        // it, possibly with padding, so at() asks for the stride instead of using w * 4.
        ctx_ = CGBitmapContextCreate(nullptr, w, h, 8, 0, space_,
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
        graphics_ = std::make_unique<NSGraphicsContext>(ctx_);
        NSGraphicsContext::setCurrentContext(graphics_.get());
    }
    ~Canvas() {
        // Teardown runs in reverse: the current pointer is cleared before the wrapper it points to
        // goes, and the wrapper goes before the bitmap context it was built on.
        NSGraphicsContext::setCurrentContext(nullptr);
        graphics_.reset();
        CGContextRelease(ctx_);
        CGColorSpaceRelease(space_);
    }
    // R, G, B, A (not premultiplied) at (x, y), y up.
    std::array<double, 4> at(int x, int y) const {
        const auto* d = static_cast<const unsigned char*>(CGBitmapContextGetData(ctx_));
        std::uint32_t v;
        // The top row comes first in memory while y counts upwards, so in a canvas 60 high y = 20
        // reads row 39. The caller must keep x and y inside the canvas, as nothing checks them
        // here.
        std::memcpy(&v, d + (h_ - 1 - y) * CGBitmapContextGetBytesPerRow(ctx_) + x * 4, 4);
        const double a = ((v >> 24) & 0xFF) / 255.0;
        // Colours are stored multiplied by alpha and are divided by it below, so an empty pixel
        // must return early to avoid 0 / 0. Half-transparent red stored as 0x80800000 gives (128 /
        // 255) / (128 / 255) = 1 for red.
        if (a == 0)
            return {0, 0, 0, 0};
        return {((v >> 16) & 0xFF) / 255.0 / a, ((v >> 8) & 0xFF) / 255.0 / a,
                (v & 0xFF) / 255.0 / a, a};
    }

  private:
    int h_;
    CGColorSpaceRef space_;
    CGContextRef ctx_;
    std::unique_ptr<NSGraphicsContext> graphics_;
};

TEST(NSColor, NamedColoursAndAlpha) {
    EXPECT_EQ(NSColor::blueColor(), NSColor::colorWithDeviceRed(0, 0, 1, 1));
    EXPECT_EQ(NSColor::yellowColor(), NSColor::colorWithDeviceRed(1, 1, 0, 1));
    EXPECT_EQ(NSColor::blackColor(), NSColor::colorWithDeviceWhite(0, 1));
    EXPECT_EQ(NSColor::clearColor().alphaComponent(), 0.0);
    const NSColor c = NSColor::blackColor().colorWithAlphaComponent(0.3);
    EXPECT_DOUBLE_EQ(c.alphaComponent(), 0.3);
    EXPECT_DOUBLE_EQ(c.redComponent(), 0.0);
    // Components outside 0 to 1 are clamped, so a red of 2 reads back as 1.
    EXPECT_DOUBLE_EQ(NSColor::colorWithDeviceRed(2, -1, 0.5, 1).redComponent(), 1.0);
}

TEST(NSBezierPath, FillAndStrokeUseTheContextColours) {
    Canvas canvas(60, 60);
    NSBezierPath path = NSBezierPath::bezierPath();
    path.moveToPoint(CGPointMake(10, 10));
    path.lineToPoint(CGPointMake(50, 10));
    path.lineToPoint(CGPointMake(50, 50));
    EXPECT_EQ(path.elementCount(), 3);
    NSColor::blueColor().setFill();
    path.fill(); // closed by a straight line back to (10, 10)
    // The triangle fills the side of the diagonal where x is greater than y: (45, 20) is inside it
    // and (15, 40) is not.
    EXPECT_NEAR(canvas.at(45, 20)[2], 1.0, 0.01);
    EXPECT_EQ(canvas.at(15, 40)[3], 0.0) << "above the closing chord";
    path.setLineWidth(4);
    NSColor::redColor().setStroke();
    path.stroke();
    // A stroke is centred on its path, so a width of 4 on the edge x = 50 covers x from 48 to 52
    // and paints red over the blue fill at 49.
    EXPECT_NEAR(canvas.at(49, 30)[0], 1.0, 0.01);
    path.removeAllPoints();
    EXPECT_TRUE(path.isEmpty());
}

TEST(NSBezierPath, ClipRectLimitsLaterDrawing) {
    Canvas canvas(40, 40);
    NSGraphicsContext::saveGraphicsState();
    NSBezierPath::clipRect(CGRectMake(0, 0, 20, 40));
    NSColor::greenColor().setFill();
    // The fill spans the whole canvas, so only the clip at x = 20 can leave the pixel at x = 30
    // empty.
    NSBezierPath::fillRect(CGRectMake(0, 0, 40, 40));
    NSGraphicsContext::restoreGraphicsState();
    EXPECT_NEAR(canvas.at(10, 20)[1], 1.0, 0.01);
    EXPECT_EQ(canvas.at(30, 20)[3], 0.0);
}

TEST(NSBezierPath, OvalContainsItsCentreNotItsCorners) {
    const NSBezierPath oval = NSBezierPath::bezierPathWithOvalInRect(CGRectMake(0, 0, 40, 20));
    EXPECT_TRUE(oval.containsPoint(CGPointMake(20, 10)));
    // (1, 1) lies in the bounding rectangle but outside the curve: (19 / 20)² + (9 / 10)² is about
    // 1.71, and inside points stay below 1.
    EXPECT_FALSE(oval.containsPoint(CGPointMake(1, 1)));
}

TEST(StringDrawing, LinesBreakAtSpacesAndStartFromTheTop) {
    NSStringAttributes attrs;
    attrs.setObject(NSFont::systemFontOfSize(10), NSFontAttributeName);
    const NSFont font = NSFont::systemFontOfSize(10);
    const CGRect rect = CGRectMake(0, 0, 60, 100);
    const auto lines = NSStringLayoutInRect("alpha beta gamma delta epsilon", rect, attrs);
    ASSERT_GE(lines.size(), 2u);
    // With y up, the top of the rectangle is y = 100, so the first baseline sits one ascender
    // below it and the next a full line height lower.
    EXPECT_DOUBLE_EQ(lines[0].baseline, 100 - font.ascender());
    EXPECT_DOUBLE_EQ(lines[1].baseline, lines[0].baseline - font.lineHeight());
    for (const auto& l : lines)
        EXPECT_LE(l.width, 60.0 + 1e-9) << l.text;
    EXPECT_DOUBLE_EQ(lines[0].x, 0.0) << "natural alignment starts at the left";
}

TEST(NSFont, SystemAndTitleBarFonts) {
    const NSFont sys = NSFont::systemFontOfSize(9);
    const NSFont title = NSFont::titleBarFontOfSize(12);
    EXPECT_FALSE(sys.familyName().empty());
    EXPECT_FALSE(sys.isBold());
    EXPECT_TRUE(title.isBold());
    EXPECT_DOUBLE_EQ(title.pointSize(), 12);
    EXPECT_GT(sys.ascender(), 0);
    EXPECT_LT(sys.descender(), 0);
    EXPECT_GT(title.lineHeight(), sys.lineHeight());
}

TEST(NSLog, WritesOneLineToStandardError) {
    ::testing::internal::CaptureStderr();
    NSLog("value %d of %s", 7, "nine");
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("value 7 of nine\n"), std::string::npos);
    // The format string has no newline, so the one counted here is added by NSLog.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

} // namespace

namespace {

TEST(NSGeometry, PointInRectIncludesTheLowerEdgesOnly) {
    const NSRect r = NSMakeRect(0, 0, 15, 20);
    struct Row {
        NSPoint p;
        bool in;
    };
    // The rectangle is half-open: x = 0 is in and 14.9 is in, but x = 15 and y = 20 are out, so
    // two rectangles sharing an edge never both claim a point on it.
    const Row rows[] = {{{0, 0}, true},   {{14.9, 19.9}, true}, {{15, 10}, false},
                        {{7, 20}, false}, {{-0.1, 5}, false},   {{7.5, 10}, true}};
    for (const Row& row : rows)
        EXPECT_EQ(NSPointInRect(row.p, r), row.in) << row.p.x << "," << row.p.y;
}

} // namespace
