// A URID map for test hosts: URIs numbered from 1 in the order first seen.
#pragma once

#include <lv2/urid/urid.h>

#include <string>
#include <vector>

namespace pelorin::lv2::test {

class UridMap {
  public:
    // Both feature structs carry this object's address as their handle, so a copy would still call
    // into the original; hence the deleted copy operations.
    UridMap() : map_{this, &UridMap::map_uri}, unmap_{this, &UridMap::unmap_urid} {}
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri) {
        // The id is the index plus one, as LV2 reserves 0 for no URID: the third URI seen gets 3.
        // Entries are never removed, so ids keep their meaning.
        for (std::size_t i = 0; i < uris_.size(); ++i)
            if (uris_[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris_.emplace_back(uri);
        return static_cast<LV2_URID>(uris_.size());
    }
    // Null for 0 and for ids not yet given out.
    const char* unmap(LV2_URID urid) const {
        return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map* map_feature() { return &map_; }
    LV2_URID_Unmap* unmap_feature() { return &unmap_; }

  private:
    static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridMap*>(handle)->map(uri);
    }
    static const char* unmap_urid(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<UridMap*>(handle)->unmap(urid);
    }

    std::vector<std::string> uris_;
    LV2_URID_Map map_;
    LV2_URID_Unmap unmap_;
};

} // namespace pelorin::lv2::test
