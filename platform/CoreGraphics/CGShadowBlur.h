// The blur of a shadow's silhouette: three box blurs in a row, which approach
// a Gaussian of the shadow's deviation. Not part of the Quartz surface of the
// platform; the context's shadows use it, and its tests call it directly.
#pragma once

#include "platform/CoreGraphics/CGGeometry.h"

// Half-width r of each box (width 2r + 1) for a Gaussian of deviation sigma
// (device pixels): three boxes of width w have the variance 3(w² − 1)/12 of
// the Gaussian when w = √(4σ² + 1). At least 1; 0 for sigma <= 0 (no blur).
int CGShadowBoxRadius(CGFloat sigma);

// Blurs an 8-bit alpha image in place: three rounds, each a horizontal and
// then a vertical box average of width 2r + 1 (r = CGShadowBoxRadius), every
// value beyond the image's edges counting as 0, each average rounded to the
// nearest integer (halves up) before the next. Only the rows and columns
// within 3r of a non-zero value are touched: the rest stays 0 in every
// round. Rows are `stride` bytes apart. Returns the block that may hold
// non-zero values afterwards (empty when the image is all 0); with sigma <= 0
// the image is left as it is and the block is the whole image. Thread: any
// (no shared state).
struct CGShadowBlock {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // columns [x0, x1), rows [y0, y1)
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};
CGShadowBlock CGShadowBlurA8(unsigned char* pixels, int width, int height, int stride,
                             CGFloat sigma);
