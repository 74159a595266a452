// The lilv world of the LV2 tests: the bundle of this build tree plus the LV2
// core and extension bundles installed on the system (for the plugin classes
// and properties). One per test program, built on first use.
#pragma once

#include "tests/hosts/lv2/UridMap.h"

#include <lilv/lilv.h>

#include <string>

namespace pelorin::lv2::test {

class Lv2TestWorld {
  public:
    static Lv2TestWorld& get();

    Lv2TestWorld(const Lv2TestWorld&) = delete;
    Lv2TestWorld& operator=(const Lv2TestWorld&) = delete;

    LilvWorld* world() const { return world_; }
    UridMap& urids() { return urids_; }
    // The plugin with this URI, or null.
    const LilvPlugin* plugin(const char* uri) const;
    // A node for `uri` owned by the world object (kept until the end).
    const LilvNode* node(const std::string& uri);

    // The folder holding pelorin.lv2 in the build tree, and the LV2_PATH the
    // tests give to external hosts.
    static std::string build_lv2_dir();
    static std::string lv2_path();

  private:
    Lv2TestWorld();
    ~Lv2TestWorld();

    LilvWorld* world_;
    UridMap urids_;
    std::vector<std::pair<std::string, LilvNode*>> nodes_;
};

} // namespace pelorin::lv2::test
