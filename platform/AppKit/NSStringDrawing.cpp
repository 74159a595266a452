// Text layout and drawing on cairo's text API. Metrics are unhinted so that
// the same layout comes out at every scale factor.
#include "platform/AppKit/NSStringDrawing.h"
#include "platform/AppKit/NSFontMetrics.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/CoreGraphics/CGContextCairo.h"

#include <cmath>
#include <sstream>

namespace {

// A scratch context for measuring; one per thread, never drawn on.
cairo_t* measuring_context() {
    // The surface is declared before the context because members are initialised in that order and
    // cairo_create needs it. One pixel is enough, since measuring paints nothing.
    struct Holder {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(surface);
        ~Holder() {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    };
    thread_local Holder holder;
    return holder.cr;
}

// Hinted metrics are rounded to device pixels, which would make line breaks depend on the scale.
// Cairo copies the options into the context, so they can be destroyed here.
void set_font_options(cairo_t* cr) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// Layout, measuring and drawing share this fallback; a different default in one of them would put
// glyphs where the layout did not expect them.
NSFont font_of(const NSStringAttributes& attrs) {
    const NSFont* f = attrs.objectForKey<NSFont>(NSFontAttributeName);
    return f ? *f : NSFont::systemFontOfSize(12);
}

// Lines of the text broken to width (a non-positive width breaks only at
// newlines).
std::vector<std::string> break_lines(const std::string& text, const NSFont& font, CGFloat width) {
    std::vector<std::string> lines;
    std::stringstream paragraphs(text);
    std::string paragraph;
    // getline yields nothing for an empty text and no extra line after a final newline, so "a\n"
    // is one line while "a\n\nb" is three.
    while (std::getline(paragraphs, paragraph, '\n')) {
        // A paragraph that fits is kept as it stands, spaces included; the word loop below drops
        // leading spaces.
        if (width <= 0 || NSFontTextWidth(font, paragraph.c_str()) <= width) {
            lines.push_back(paragraph);
            continue;
        }
        std::string line;
        std::size_t pos = 0;
        // Words are added greedily until the next one would overflow. At 6 units a character and a
        // width of 30, "aa bb cc" becomes "aa bb" (30) and "cc". The <= lets a trailing space
        // produce a last empty word.
        while (pos <= paragraph.size()) {
            std::size_t end = paragraph.find(' ', pos);
            if (end == std::string::npos)
                end = paragraph.size();
            const std::string word = paragraph.substr(pos, end - pos);
            const std::string candidate = line.empty() ? word : line + " " + word;
            // A word wider than the limit still gets a line of its own, because an empty line
            // takes whatever comes; words are not split.
            if (!line.empty() && NSFontTextWidth(font, candidate.c_str()) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            pos = end + 1;
        }
        lines.push_back(line);
    }
    // Callers can count on at least one line, so an empty text still has the height of one.
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

} // namespace

// Measuring and drawing both set the font up here, which keeps the measured widths valid for the
// glyphs drawn.
void NSFontApply(const NSFont& font, cairo_t* cr) {
    cairo_select_font_face(cr, font.familyName().c_str(), CAIRO_FONT_SLANT_NORMAL,
                           font.isBold() ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font.pointSize());
    set_font_options(cr);
}

NSFontMetrics NSFontMetricsOf(const NSFont& font) {
    cairo_t* cr = measuring_context();
    NSFontApply(font, cr);
    cairo_font_extents_t e;
    cairo_font_extents(cr, &e);
    return NSFontMetrics{e.ascent, e.descent, e.height};
}

CGFloat NSFontTextWidth(const NSFont& font, const char* text) {
    cairo_t* cr = measuring_context();
    NSFontApply(font, cr);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    // The advance, unlike the ink width, counts trailing spaces; an insertion point placed by this
    // width therefore moves when a space is typed.
    return e.x_advance;
}

std::vector<NSStringLine> NSStringLayoutInRect(const std::string& text, CGRect rect,
                                               const NSStringAttributes& attrs) {
    rect = CGRectStandardize(rect);
    const NSFont font = font_of(attrs);
    const NSFontMetrics m = NSFontMetricsOf(font);
    const NSParagraphStyle* style =
        attrs.objectForKey<NSParagraphStyle>(NSParagraphStyleAttributeName);
    const NSTextAlignment align = style ? style->alignment() : NSTextAlignmentNatural;
    std::vector<NSStringLine> out;
    // Baselines step down from the top edge. For a rect from 0 to 40, ascent 11 and height 14 they
    // are 29, 15 and 1; the next, -13, has its top at -2 and ends the loop.
    CGFloat baseline = CGRectGetMaxY(rect) - m.ascent;
    for (const std::string& line : break_lines(text, font, rect.size.width)) {
        if (baseline + m.ascent < rect.origin.y)
            break; // the line lies wholly below the rect
        NSStringLine l;
        l.text = line;
        l.width = NSFontTextWidth(font, line.c_str());
        l.baseline = baseline;
        switch (align) {
        case NSTextAlignmentCenter:
            l.x = rect.origin.x + (rect.size.width - l.width) / 2;
            break;
        case NSTextAlignmentRight:
            l.x = rect.origin.x + rect.size.width - l.width;
            break;
        default:
            l.x = rect.origin.x;
        }
        out.push_back(l);
        baseline -= m.height;
    }
    return out;
}

void NSStringDrawInRect(const std::string& text, CGRect rect, const NSStringAttributes& attrs) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g || text.empty())
        return;
    CGContextRef port = g->graphicsPort();
    const NSFont font = font_of(attrs);
    const NSColor* fg = attrs.objectForKey<NSColor>(NSForegroundColorAttributeName);
    const NSColor color = fg ? *fg : NSColor::blackColor();
    // The lines are computed before the clip and colour are set, and the save and restore around
    // those keep them from leaking into later drawing.
    const auto lines = NSStringLayoutInRect(text, rect, attrs);
    rect = CGRectStandardize(rect);
    CGContextSaveGState(port);
    CGContextSetRGBFillColor(port, color.redComponent(), color.greenComponent(),
                             color.blueComponent(), color.alphaComponent());
    CGContextClipToRect(port, rect);
    CGContextPaintWithCairo(port, [&](cairo_t* cr) {
        NSFontApply(font, cr);
        for (const NSStringLine& l : lines) {
            cairo_save(cr);
            // The move must come before the flip, or the baseline offset would be negated too.
            // Saving and restoring around each line stops the transforms from adding up.
            cairo_translate(cr, l.x, l.baseline);
            cairo_scale(cr, 1, -1); // upright glyphs in y-up space
            cairo_move_to(cr, 0, 0);
            cairo_show_text(cr, l.text.c_str());
            cairo_restore(cr);
        }
    });
    CGContextRestoreGState(port);
}

CGSize NSStringSizeWithAttributes(const std::string& text, const NSStringAttributes& attrs) {
    const NSFont font = font_of(attrs);
    const NSFontMetrics m = NSFontMetricsOf(font);
    CGFloat width = 0;
    // Width 0 turns off breaking at spaces, so only newlines separate lines: "ab\nc" measures as
    // wide as its wider line and two line heights tall.
    const auto lines = break_lines(text, font, 0);
    for (const std::string& l : lines)
        width = std::max(width, NSFontTextWidth(font, l.c_str()));
    return CGSize{width, m.height * static_cast<CGFloat>(lines.size())};
}
