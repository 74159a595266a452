// Bundles: folders on disk that hold a component's resources, found by an
// identifier. A component library registers its bundle folder when it is
// loaded (CFBundleRegister, an extension of this platform layer); code then
// finds the bundle by identifier and its resources by name and type.
// All functions are thread-safe; none is for the audio thread.
#pragma once

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/CoreFoundation/CFURL.h"

struct CFBundleOpaque;
using CFBundleRef = CFBundleOpaque*;

CFTypeID CFBundleGetTypeID();

// EXTENSION of this platform layer. Registers folder_path as the folder of
// the bundle named identifier; registering the same identifier again points
// that bundle at the new folder. Returns false (and registers nothing) for a
// null or empty identifier or path. The folder need not exist yet.
Boolean CFBundleRegister(CFStringRef identifier, const char* folder_path);

// The registered bundle with that identifier, or null (not retained for the
// caller; registered bundles live until the program ends).
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);

// The bundle of the running program: the folder that holds its executable,
// with no identifier. Null if that folder cannot be found.
CFBundleRef CFBundleGetMainBundle();

// A new, unregistered bundle for the folder of bundleURL (no identifier).
// Null for a null URL.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);

// The bundle's identifier (not retained for the caller), or null.
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);

// A new URL of the bundle's folder.
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);

// A new URL of the bundle's executable: the shared library
// <bundle folder>/<folder name without its extension>.so (for
// FNPelorinViewFactory.bundle, FNPelorinViewFactory.bundle/FNPelorinViewFactory.so).
// Null for a null bundle or a folder without a name. The file need not exist.
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);

// Loads the bundle's executable into the process (dlopen, every symbol bound
// now, its own symbols kept local). A loaded executable stays loaded until
// the program ends: objects and callbacks it handed out may outlive the
// bundle. True when loaded (also when it already was); false for a null
// bundle or a library that cannot be loaded, with the reason kept for
// CFBundleCopyLoadFailureReason. Host or main thread.
Boolean CFBundleLoadExecutable(CFBundleRef bundle);

// Whether the bundle's executable has been loaded.
Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);

// EXTENSION of this platform layer. A new string saying why the last
// CFBundleLoadExecutable of the bundle failed (the dynamic loader's message),
// or null when it did not fail.
CFStringRef CFBundleCopyLoadFailureReason(CFBundleRef bundle);

// The address of the exported function functionName of the loaded
// executable, or null (not loaded, not exported, null arguments).
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);

// A new URL of the resource file or folder named resourceName plus, when
// resourceType is given and not empty, "." and resourceType. It is looked
// for first in <bundle folder>/[subDirName/], then in
// <bundle folder>/Resources/[subDirName/]. Null when it exists in neither,
// or for a null bundle or name.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                 CFStringRef resourceType, CFStringRef subDirName);
