#include "platform/AppKit/NSNumberFormatter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void NSNumberFormatter::setMaximumFractionDigits(int digits) {
    if (digits >= 0 && digits <= 12)
        fraction_digits_ = digits;
}

std::string NSNumberFormatter::stringFromNumber(double value) const {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", fraction_digits_, value);
    return text;
}

bool NSNumberFormatter::getObjectValue(float* value, const std::string& text,
                                       std::string* error) const {
    auto refuse = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(begin, &end);
    if (end == begin)
        return refuse("not a number");
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return refuse("not a number");
    if (!std::isfinite(v) || errno == ERANGE)
        return refuse("out of range");
    if (minimum_ && v < *minimum_)
        return refuse("below the minimum");
    if (maximum_ && v > *maximum_)
        return refuse("above the maximum");
    if (value)
        *value = v;
    return true;
}
