// A mutable attribute dictionary for string drawing, keyed by the attribute
// names: the font, the paragraph style and the foreground colour.
#pragma once

#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSFont.h"
#include "platform/AppKit/NSParagraphStyle.h"

#include <map>
#include <string>
#include <variant>

inline constexpr const char* NSFontAttributeName = "NSFont";
inline constexpr const char* NSParagraphStyleAttributeName = "NSParagraphStyle";
inline constexpr const char* NSForegroundColorAttributeName = "NSColor";

class NSStringAttributes {
  public:
    using Value = std::variant<NSFont, NSParagraphStyle, NSColor>;

    // Adds or replaces the entry of key.
    void setObject(const Value& value, const std::string& key) { entries_[key] = value; }
    void removeObjectForKey(const std::string& key) { entries_.erase(key); }
    std::size_t count() const { return entries_.size(); }

    // The entry of key when it holds a T, else null.
    template <class T> const T* objectForKey(const std::string& key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : std::get_if<T>(&it->second);
    }

  private:
    std::map<std::string, Value> entries_;
};
