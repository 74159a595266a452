// Names the editor's LV2 UI is known by: its URI, its module, and the
// editor bundle and factory class it loads. Shared by the UI module and the
// Turtle generator. Constant data, any thread.
#pragma once

namespace pelorin::lv2 {

inline constexpr const char* kUiUri = "urn:pelorin:ui";
// File name of the UI module inside pelorin.lv2.
inline constexpr const char* kUiBinaryName = "pelorin_ui.so";
// The editor bundle inside pelorin.lv2, and the factory class it holds.
inline constexpr const char* kEditorBundleName = "FNPelorinViewFactory.bundle";
inline constexpr const char* kEditorFactoryClass = "FNPelorinViewFactory";

} // namespace pelorin::lv2
