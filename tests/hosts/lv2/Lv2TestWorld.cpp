/*
 * Keeps one lilv world for the whole test program, made on the first get() and destroyed at exit.
 * The constructor sets the search path before loading, because loading is what reads it. Plugin
 * lookups search the loaded bundles, and node() caches what it creates.
 */
#include "tests/hosts/lv2/Lv2TestWorld.h"

namespace pelorin::lv2::test {

std::string Lv2TestWorld::build_lv2_dir() {
    return PELORIN_LV2_BUILD_DIR;
}

std::string Lv2TestWorld::lv2_path() {
    return build_lv2_dir() + ":/usr/lib/lv2";
}

Lv2TestWorld& Lv2TestWorld::get() {
    static Lv2TestWorld world;
    return world;
}

Lv2TestWorld::Lv2TestWorld() : world_(lilv_world_new()) {
    LilvNode* path = lilv_new_string(world_, lv2_path().c_str());
    lilv_world_set_option(world_, LILV_OPTION_LV2_PATH, path);
    lilv_node_free(path);
    lilv_world_load_all(world_);
}

Lv2TestWorld::~Lv2TestWorld() {
    // Nodes belong to their world, so they are freed before it.
    for (auto& [uri, node] : nodes_)
        lilv_node_free(node);
    lilv_world_free(world_);
}

const LilvPlugin* Lv2TestWorld::plugin(const char* uri) const {
    LilvNode* node = lilv_new_uri(world_, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return plugin;
}

const LilvNode* Lv2TestWorld::node(const std::string& uri) {
    for (auto& [key, node] : nodes_)
        if (key == uri)
            return node;
    nodes_.emplace_back(uri, lilv_new_uri(world_, uri.c_str()));
    return nodes_.back().second;
}

} // namespace pelorin::lv2::test
