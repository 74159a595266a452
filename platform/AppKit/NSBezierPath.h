// Paths drawn with the current graphics context: fill uses its fill colour,
// stroke its stroke colour and the path's own line width. Main thread.
#pragma once

#include "platform/CoreGraphics/CGGeometry.h"

#include <vector>

enum NSBezierPathElement : int {
    NSMoveToBezierPathElement = 0,
    NSLineToBezierPathElement = 1,
    NSCurveToBezierPathElement = 2,
    NSClosePathBezierPathElement = 3,
};

class NSBezierPath {
  public:
    static NSBezierPath bezierPath() { return NSBezierPath{}; }
    static NSBezierPath bezierPathWithRect(CGRect rect);
    static NSBezierPath bezierPathWithOvalInRect(CGRect rect);

    void moveToPoint(CGPoint p);
    // Without a current point a line or curve starts with a move.
    void lineToPoint(CGPoint p);
    void curveToPoint(CGPoint end, CGPoint controlPoint1, CGPoint controlPoint2);
    void closePath();
    void removeAllPoints() { elements_.clear(); }
    void appendBezierPathWithRect(CGRect rect);
    void appendBezierPathWithOvalInRect(CGRect rect);

    CGFloat lineWidth() const { return line_width_; }
    void setLineWidth(CGFloat width) { line_width_ = width; }
    bool isEmpty() const { return elements_.empty(); }
    int elementCount() const { return static_cast<int>(elements_.size()); }
    // Kind of element i and its points (1 for move/line, 3 for a curve:
    // control points then end, 0 for close). Out of range: close, no points.
    NSBezierPathElement elementAtIndex(int i, CGPoint points[3]) const;
    CGPoint currentPoint() const;
    // Non-zero winding.
    bool containsPoint(CGPoint p) const;

    // Paint the path into the current graphics context. Filling closes open
    // subpaths with a straight line.
    void fill() const;
    void stroke() const;
    // Intersects the current context's clip with the path or a rect.
    void addClip() const;
    static void clipRect(CGRect rect);
    static void fillRect(CGRect rect);
    static void strokeRect(CGRect rect);

  private:
    struct Element {
        NSBezierPathElement kind;
        CGPoint p[3];
    };
    void add_to_context() const;
    std::vector<Element> elements_;
    CGFloat line_width_ = 1.0;
};
