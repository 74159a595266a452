// Number formatting and checking for text fields: decimal numbers with a
// fixed count of fraction digits, and an optional minimum and maximum that
// refuse numbers outside them.
#pragma once

#include <optional>
#include <string>

class NSNumberFormatter {
  public:
    // Values are single precision, as NSNumber floats.
    void setMinimum(std::optional<float> minimum) { minimum_ = minimum; }
    void setMaximum(std::optional<float> maximum) { maximum_ = maximum; }
    std::optional<float> minimum() const { return minimum_; }
    std::optional<float> maximum() const { return maximum_; }
    void setMaximumFractionDigits(int digits);
    int maximumFractionDigits() const { return fraction_digits_; }

    // The text of a number ("%.*f" with the fraction digits).
    std::string stringFromNumber(double value) const;
    // Reads a whole decimal number (spaces around it allowed) within the
    // range. On refusal returns false with the reason in *error.
    bool getObjectValue(float* value, const std::string& text, std::string* error) const;

  private:
    std::optional<float> minimum_, maximum_;
    int fraction_digits_ = 4;
};
