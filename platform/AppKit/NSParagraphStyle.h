// Paragraph styles: only the alignment matters to the editor.
#pragma once

enum NSTextAlignment : int {
    NSTextAlignmentLeft = 0,
    NSTextAlignmentRight = 1,
    NSTextAlignmentCenter = 2,
    NSTextAlignmentJustified = 3,
    NSTextAlignmentNatural = 4,
};

class NSParagraphStyle {
  public:
    static NSParagraphStyle defaultParagraphStyle() { return NSParagraphStyle{}; }
    NSTextAlignment alignment() const { return alignment_; }
    void setAlignment(NSTextAlignment a) { alignment_ = a; }
    bool operator==(const NSParagraphStyle&) const = default;

  private:
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
};
