// Layout files: JSON in place of nibs.
//
// {
//   "owner": { "class": "SomeOwner", "outlets": { "field": "objectId" } },
//   "objects": [
//     { "id": "main", "class": "NSView", "frame": [x, y, width, height],
//       "properties": { "hidden": false },
//       "outlets": { "field": "otherId" },          // or "$owner"
//       "subviews": [ { "id": ..., ... } ] }
//   ]
// }
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSControl.h"
#include "platform/AppKit/NSLog.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSWindow.h"

#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/CoreFoundation/CFURL.h"

#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

using nlohmann::json;

namespace {

// Carries a finished message from Loader::fail to NSNibLoadFromString, which catches it after the
// loader has been destroyed.
struct Fault {
    std::string message;
};

// One object of the layout. spec points into the parsed document, a local of Loader::run, so it
// must not be used once run has ended.
struct Node {
    const json* spec;
    std::string id;
    std::string class_name;
    CGRect frame;
    Node* parent = nullptr;
    std::unique_ptr<NSObject> owned; // until placed in its superview or the result
    // Stays usable after owned has been given away, which the later stages rely on.
    NSObject* object = nullptr;
};

// Builds one layout in stages, each finishing for the whole file before the next starts. Use a
// loader for a single run, since nodes_ and ids_ are not reset.
class Loader {
  public:
    Loader(const std::string& file, NSObject* owner, const NSNibClassRegistry& registry)
        : file_(file), owner_(owner), registry_(registry) {}

    void run(const std::string& text, NSNibTopLevelObjects* out) {
        // Must outlive the stages below, because each node keeps a pointer into it.
        json doc;
        try {
            doc = json::parse(text);
        } catch (const json::exception& e) {
            fail(std::string("malformed JSON: ") + e.what());
        }
        if (!doc.is_object())
            fail("the layout must be a JSON object");
        // Unknown keys are refused so that a misspelt section is reported instead of being
        // ignored. "format" is accepted but its value is not read.
        for (auto it = doc.begin(); it != doc.end(); ++it)
            if (it.key() != "objects" && it.key() != "owner" && it.key() != "format")
                fail("unknown top-level key '" + it.key() + "'");
        if (!doc.contains("objects") || !doc["objects"].is_array())
            fail("'objects' must be an array");

        // 1. Read every object's description, depth first.
        for (const json& spec : doc["objects"])
            collect(spec, nullptr);
        // 2. Check the owner section.
        const json* owner_spec = nullptr;
        // The owner section is optional; owner_spec stays null without it, even if an owner was
        // passed in.
        if (doc.contains("owner")) {
            owner_spec = &doc["owner"];
            if (!owner_spec->is_object())
                fail("'owner' must be an object");
        }
        // 3. Make the objects (initWithFrame:), then the view tree.
        for (auto& n : nodes_) {
            // Nothing is linked until all objects exist, so an outlet or action may name an object
            // that comes later in the file.
            n->owned = registry_.make(n->class_name, n->frame);
            if (!n->owned)
                fail(where(*n) + ": class '" + n->class_name + "' could not be made");
            n->object = n->owned.get();
            // Objects that are not views, such as a window, get no identifier but can still be
            // found by id through ids_.
            if (auto* view = dynamic_cast<NSView*>(n->object))
                view->setIdentifier(n->id);
        }
        for (auto& n : nodes_) {
            if (!n->parent)
                continue;
            // Nodes are in depth-first order, so siblings are added to their superview in the
            // order the file lists them.
            auto* parent_view = dynamic_cast<NSView*>(n->parent->object);
            if (auto* parent_window = dynamic_cast<NSWindow*>(n->parent->object))
                parent_view = parent_window->contentView(); // a window's subviews fill its content
            auto* view = dynamic_cast<NSView*>(n->object);
            if (!parent_view)
                fail(where(*n->parent) + ": class '" + n->parent->class_name +
                     "' is not a view and cannot have subviews");
            if (!view)
                fail(where(*n) + ": class '" + n->class_name + "' is not a view");
            // Both checks come before this release, because a fault thrown after it would leave
            // the object without an owner. view points to the same object, and the superview takes
            // it over on the next line.
            n->owned.release();
            parent_view->addSubview(std::unique_ptr<NSView>(view));
        }
        // 4. Properties.
        for (auto& n : nodes_) {
            if (!n->spec->contains("properties"))
                continue;
            const json& props = (*n->spec)["properties"];
            if (!props.is_object())
                fail(where(*n) + ": 'properties' must be an object");
            // Setters are looked up by the class name written in the file. Each one judges the
            // value itself and explains a refusal in why.
            for (auto it = props.begin(); it != props.end(); ++it) {
                const auto* set = registry_.property(n->class_name, it.key());
                if (!set)
                    fail(where(*n) + ": unknown property '" + it.key() + "' of class '" +
                         n->class_name + "'");
                std::string why;
                if (!(*set)(n->object, value_of(*n, it.key(), it.value()), &why))
                    fail(where(*n) + ": property '" + it.key() + "' " + why);
            }
        }
        // 5. Outlets: all checked before any is set.
        struct Connection {
            // set points to a setter held by the registry, while self and target are borrowed from
            // the nodes or the owner.
            const NSNibClassRegistry::OutletSet* set;
            NSObject* self;
            NSObject* target;
        };
        // Filled with checked connections from the objects first, then from the owner, and applied
        // in that order.
        std::vector<Connection> connections;
        for (auto& n : nodes_)
            if (n->spec->contains("outlets"))
                plan_outlets(where(*n), n->class_name, n->object, (*n->spec)["outlets"],
                             connections);
        if (owner_spec) {
            if (owner_spec->contains("outlets")) {
                if (!owner_)
                    fail("owner outlets are given but there is no owner");
                // The owner is made outside the loader, so the file must state the class name
                // under which its outlets are looked up.
                if (!owner_spec->contains("class") || !(*owner_spec)["class"].is_string())
                    fail("the owner's 'class' must be a string");
                const std::string owner_class = (*owner_spec)["class"];
                plan_outlets("owner", owner_class, owner_, (*owner_spec)["outlets"], connections);
            }
        }
        // Actions: "target" names an object (or "$owner"), "action" one of
        // the actions registered for the target's class.
        struct Action {
            NSControl* control;
            NSObject* target;
            NSSelector selector;
        };
        // Held back like the connections, so that a bad action further down the file is found
        // before any control is changed.
        std::vector<Action> actions;
        for (auto& n : nodes_) {
            const bool has_target = n->spec->contains("target");
            const bool has_action = n->spec->contains("action");
            // Having neither key is normal; having just one gets past this test and is refused
            // below.
            if (!has_target && !has_action)
                continue;
            auto* control = dynamic_cast<NSControl*>(n->object);
            if (!control)
                fail(where(*n) + ": class '" + n->class_name +
                     "' is not a control and sends no action");
            if (!has_target || !has_action || !(*n->spec)["target"].is_string() ||
                !(*n->spec)["action"].is_string())
                fail(where(*n) + ": 'target' and 'action' must both be strings");
            const std::string target_id = (*n->spec)["target"];
            const std::string action = (*n->spec)["action"];
            NSObject* target = nullptr;
            std::string target_class;
            if (target_id == "$owner") {
                // Actions are registered by the target's class, so an owner without a stated class
                // can't be a target, even though an outlet may still name it.
                if (!owner_ || !owner_spec || !owner_spec->contains("class") ||
                    !(*owner_spec)["class"].is_string())
                    fail(where(*n) +
                         ": the action's target is the owner, whose class is not given");
                target = owner_;
                target_class = (*owner_spec)["class"];
            } else {
                auto found = ids_.find(target_id);
                if (found == ids_.end())
                    fail(where(*n) + ": target names unknown object '" + target_id + "'");
                target = found->second->object;
                target_class = found->second->class_name;
            }
            // A selector that tests false means the class has no such action registered.
            const NSSelector selector = registry_.actionSelector(target_class, action);
            if (!selector)
                fail(where(*n) + ": unknown action '" + action + "' of class '" + target_class +
                     "'");
            actions.push_back(Action{control, target, selector});
        }
        // No call to fail follows this point. The owner's outlets are first written here, so a
        // layout refused by an earlier check has not touched them.
        for (const Connection& c : connections)
            (*c.set)(c.self, c.target);
        for (const Action& a : actions) {
            a.control->setTarget(a.target);
            a.control->setAction(a.selector);
        }
        // 6. Hand over the top-level objects, then wake everyone up.
        std::vector<NSObject*> order;
        // Plain pointers are gathered for subviews and top-level objects alike, before the
        // ownership of the latter moves to out.
        for (auto& n : nodes_)
            order.push_back(n->object);
        // Nodes with a parent gave up their ownership when they were added to a superview, so only
        // parentless ones have something to hand over.
        for (auto& n : nodes_)
            if (!n->parent)
                out->push_back(std::move(n->owned));
        // Waking comes last so that awakeFromNib finds properties, outlets and targets already
        // set.
        for (NSObject* o : order)
            o->awakeFromNib();
        if (owner_)
            owner_->awakeFromNib();
    }

    // Since it doesn't return, code after a failed check may rely on that check, and value_of can
    // end in a call to it.
    [[noreturn]] void fail(const std::string& what) const { throw Fault{file_ + ": " + what}; }

  private:
    static std::string where(const Node& n) { return "object '" + n.id + "'"; }

    // Records a node, then its subviews, recursively. An object "main" with subviews "a" and "b"
    // gives the order main, a, b, so a parent comes before its children in nodes_.
    void collect(const json& spec, Node* parent) {
        if (!spec.is_object())
            fail("every object must be a JSON object");
        auto node = std::make_unique<Node>();
        node->spec = &spec;
        node->parent = parent;
        // The id is checked first because the later messages use it to say which object is at
        // fault.
        if (!spec.contains("id") || !spec["id"].is_string() ||
            spec["id"].get<std::string>().empty())
            fail("an object has no 'id' string");
        node->id = spec["id"];
        if (node->id == "$owner")
            fail("object id '$owner' is reserved for the owner");
        // Ids share one map for the whole file, so two objects clash even when they sit under
        // different parents.
        if (ids_.count(node->id))
            fail("object id '" + node->id + "' is used twice");
        for (auto it = spec.begin(); it != spec.end(); ++it) {
            static const char* known[] = {"id",      "class",    "frame",  "properties",
                                          "outlets", "subviews", "target", "action"};
            bool ok = false;
            for (const char* k : known)
                ok = ok || it.key() == k;
            if (!ok)
                fail(where(*node) + ": unknown key '" + it.key() + "'");
        }
        if (!spec.contains("class") || !spec["class"].is_string())
            fail(where(*node) + ": no 'class' string");
        node->class_name = spec["class"];
        // Checked while reading, so an unknown class is reported before any object has been made.
        if (!registry_.hasClass(node->class_name))
            fail(where(*node) + ": unknown class '" + node->class_name + "'");
        node->frame = frame_of(*node);
        // The node lives on the heap, so this pointer stays good when node is moved and when
        // nodes_ grows. ids_ and the children's parent fields depend on that.
        Node* raw = node.get();
        ids_[node->id] = raw;
        nodes_.push_back(std::move(node));
        if (spec.contains("subviews")) {
            if (!spec["subviews"].is_array())
                fail(where(*raw) + ": 'subviews' must be an array");
            for (const json& sub : spec["subviews"])
                collect(sub, raw);
        }
    }

    // A missing frame gives a zero rect, while one that is present must be complete: [10, 20, 300,
    // 200] is an origin of (10, 20) and a size of 300 by 200. Negative origins are accepted,
    // negative sizes are not.
    CGRect frame_of(const Node& n) const {
        const json& spec = *n.spec;
        if (!spec.contains("frame"))
            return CGRectZero;
        const json& f = spec["frame"];
        const std::string bad = where(n) +
                                ": bad frame (expected [x, y, width, height] of finite numbers "
                                "with a size of at least 0)";
        if (!f.is_array() || f.size() != 4)
            fail(bad);
        double v[4];
        for (int i = 0; i < 4; ++i) {
            if (!f[i].is_number())
                fail(bad);
            v[i] = f[i].get<double>();
            if (!std::isfinite(v[i]))
                fail(bad);
        }
        if (v[2] < 0 || v[3] < 0)
            fail(bad);
        return CGRectMake(v[0], v[1], v[2], v[3]);
    }

    // Maps a JSON value to the kinds a property setter can take. Whole numbers become doubles, so
    // 3 arrives as 3.0, and an empty array becomes an empty list. Null, objects and mixed arrays
    // are faults.
    NSNibValue value_of(const Node& n, const std::string& key, const json& v) const {
        if (v.is_boolean())
            return v.get<bool>();
        if (v.is_number())
            return v.get<double>();
        if (v.is_string())
            return v.get<std::string>();
        if (v.is_array()) {
            std::vector<double> numbers;
            for (const json& e : v) {
                if (!e.is_number())
                    fail(where(n) + ": property '" + key + "' must be a list of numbers");
                numbers.push_back(e.get<double>());
            }
            return numbers;
        }
        fail(where(n) + ": property '" + key + "' has a value of no known kind");
    }

    // A template because the Connection type is local to run. It checks one object's outlets, or
    // the owner's, and appends them to out without setting any.
    template <class Connection>
    void plan_outlets(const std::string& who, const std::string& class_name, NSObject* self,
                      const json& outlets, std::vector<Connection>& out) const {
        if (!outlets.is_object())
            fail(who + ": 'outlets' must be an object");
        for (auto it = outlets.begin(); it != outlets.end(); ++it) {
            // An outlet needs both halves in the registry: check decides whether the target fits,
            // set stores it later.
            const auto* check = registry_.outletCheck(class_name, it.key());
            const auto* set = registry_.outletSet(class_name, it.key());
            if (!check || !set)
                fail(who + ": unknown outlet '" + it.key() + "' of class '" + class_name + "'");
            if (!it.value().is_string())
                fail(who + ": outlet '" + it.key() + "' must name an object");
            const std::string target_id = it.value();
            NSObject* target = nullptr;
            std::string target_class;
            if (target_id == "$owner") {
                // The file may name the owner even when the caller passed none, and that is a
                // fault here.
                if (!owner_)
                    fail(who + ": outlet '" + it.key() + "' names the owner, but there is none");
                target = owner_;
                target_class = "the owner";
            } else {
                auto found = ids_.find(target_id);
                if (found == ids_.end())
                    fail(who + ": outlet '" + it.key() + "' names unknown object '" + target_id +
                         "'");
                target = found->second->object;
                target_class = "class '" + found->second->class_name + "'";
            }
            // Asked while planning, so a target of the wrong type stops the load before a single
            // outlet is written.
            if (!(*check)(self, target))
                fail(who + ": outlet '" + it.key() + "' cannot hold object '" + target_id + "' (" +
                     target_class + ")");
            out.push_back(Connection{set, self, target});
        }
    }

    std::string file_;
    // Borrowed, and may be null when the layout is loaded without an owner.
    NSObject* owner_;
    // Held by reference and the source of the setter pointers in the connections, so it must
    // outlive the loader.
    const NSNibClassRegistry& registry_;
    std::vector<std::unique_ptr<Node>> nodes_;
    // Borrowed pointers into nodes_, for looking up outlet and action targets by id.
    std::map<std::string, Node*> ids_;

  public:
    // Going backwards destroys later nodes before the ones they follow. After a successful run
    // each owned is already empty, so this does nothing.
    ~Loader() {
        // On failure, objects not yet handed over go here; views placed in a
        // superview go with it.
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->owned.reset();
    }
};

// Returns ok unchanged, so a caller can log, report and return in one statement. A null error
// still gets the message logged.
bool finish(bool ok, const std::string& message, std::string* error) {
    if (!ok) {
        NSLog("%s", message.c_str());
        if (error)
            *error = message;
    }
    return ok;
}

} // namespace

// With the resource path "/app/res", name "main" and type "nib.json" this gives
// "/app/res/main.nib.json"; an empty type adds no dot. Whether the file exists is not checked.
std::string NSBundle::pathForResource(const std::string& name, const std::string& type) const {
    return resource_path_ + "/" + name + (type.empty() ? "" : "." + type);
}

bool NSNibLoadFromString(const std::string& text, const std::string& file, NSObject* owner,
                         const NSNibClassRegistry& registry, NSNibTopLevelObjects* topLevelObjects,
                         std::string* error) {
    // Results are collected here first, so a failed load leaves the caller's list as it was. On
    // success they are appended to what the list already holds. If topLevelObjects is null, they
    // are destroyed on return, so a caller who needs them must pass a list.
    NSNibTopLevelObjects made;
    try {
        Loader loader(file, owner, registry);
        loader.run(text, &made);
    } catch (const Fault& f) {
        return finish(false, f.message, error);
    } catch (const std::exception& e) {
        // Catches what the loader doesn't turn into a Fault itself, such as an exception from a
        // registered maker or setter, and adds the file name to it.
        return finish(false, file + ": " + e.what(), error);
    }
    if (topLevelObjects)
        for (auto& o : made)
            topLevelObjects->push_back(std::move(o));
    return true;
}

bool NSBundle::loadNibNamed(const std::string& name, NSObject* owner,
                            const NSNibClassRegistry& registry,
                            NSNibTopLevelObjects* topLevelObjects, std::string* error) const {
    // The full path also serves as the file name in the loader's messages.
    const std::string path = pathForResource(name, "nib.json");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return finish(false, path + ": cannot open layout file", error);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file passes this test and is then refused as malformed JSON.
    if (in.bad())
        return finish(false, path + ": cannot read layout file", error);
    return NSNibLoadFromString(text.str(), path, owner, registry, topLevelObjects, error);
}

namespace {

// stat follows symbolic links, so a link to a folder counts as one. Any failure, including a
// missing path, gives false.
bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string string_of(CFStringRef s) {
    // CFStringGetCStringPtr may return null for a valid string when it has no direct pointer to
    // offer; the result is then empty, as for a null s.
    const char* p = s == nullptr ? nullptr : CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
    return p == nullptr ? std::string() : std::string(p);
}

void set_error(std::string* error, const std::string& message) {
    if (error != nullptr)
        *error = message;
}

// The CFBundle of the folder; one per folder and process, so that a library
// is loaded once however many NSBundle values name it.
CFBundleRef cf_bundle_for(const std::string& folder) {
    // Allocated and not freed, so the map is still usable while static objects are being destroyed
    // at exit.
    static std::map<std::string, CFBundleRef>* bundles = new std::map<std::string, CFBundleRef>;
    // The key is the exact text of the path, so two spellings of one folder get separate entries.
    // Callers borrow the result and must not release it.
    auto found = bundles->find(folder);
    if (found != bundles->end())
        return found->second;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(folder.data()),
        static_cast<CFIndex>(folder.size()), true);
    if (url == nullptr)
        return nullptr;
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    // A failure is not remembered, so a later call for the same folder tries again.
    if (bundle != nullptr)
        bundles->emplace(folder, bundle); // kept until the program ends
    return bundle;
}

} // namespace

NSBundle NSBundle::bundleWithPath(const std::string& bundlePath) {
    std::string folder = bundlePath;
    // Trailing slashes are dropped so that "/x/Tool/" and "/x/Tool" share one entry in
    // cf_bundle_for. The size test keeps "/" itself.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The constructor sets both paths to the folder, so the resource path needs changing only when
    // a Resources folder exists.
    NSBundle bundle(folder);
    const std::string resources = folder + "/Resources";
    if (is_directory(resources))
        bundle.resource_path_ = resources;
    return bundle;
}

std::optional<NSBundle> NSBundle::bundleForAddress(const void* address) {
    Dl_info info{};
    // dladdr returns 0 when it fails, which is the reverse of stat's convention.
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return std::nullopt;
    char resolved[PATH_MAX];
    // Symbolic links are resolved, so the bundle is the folder where the library really lies, not
    // the one holding a link to it.
    if (::realpath(info.dli_fname, resolved) == nullptr)
        return std::nullopt;
    std::string path(resolved);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    // "/opt/Tool/libtool.so" gives "/opt/Tool". A library directly under the root has its slash at
    // 0, where the cut would leave an empty path, so "/" is used.
    return bundleWithPath(slash == 0 ? std::string("/") : path.substr(0, slash));
}

bool NSBundle::load(std::string* error) const {
    // Works on the shared CFBundle, so loading through one NSBundle value also counts for others
    // with the same path.
    CFBundleRef bundle = cf_bundle_for(bundle_path_);
    if (bundle == nullptr) {
        set_error(error, "'" + bundle_path_ + "' is not a bundle folder");
        return false;
    }
    if (CFBundleLoadExecutable(bundle))
        return true;
    // A Copy function hands over ownership, so the reason is released below once its text has been
    // taken. It may be null, which gives the general wording.
    CFStringRef why = CFBundleCopyLoadFailureReason(bundle);
    set_error(error, "cannot load the bundle '" + bundle_path_ + "': " +
                         (why != nullptr ? string_of(why) : std::string("unknown failure")));
    if (why != nullptr)
        CFRelease(why);
    return false;
}

std::unique_ptr<NSObject> NSBundle::newObjectOfClassNamed(const std::string& className,
                                                          std::string* error) const {
    // When this fails, load has already filled in the error.
    if (!load(error))
        return nullptr;
    // Not null here, since load has just succeeded with the same cached entry.
    CFBundleRef bundle = cf_bundle_for(bundle_path_);
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, kNSBundleObjectMakerName,
                                                 kCFStringEncodingUTF8);
    void* function = CFBundleGetFunctionPointerForName(bundle, name);
    if (name != nullptr)
        CFRelease(name);
    if (function == nullptr) {
        set_error(error,
                  "the bundle '" + bundle_path_ + "' does not export " + kNSBundleObjectMakerName);
        return nullptr;
    }
    // The cast can't be checked: the library must export the function with exactly the
    // NSBundleObjectMaker signature.
    auto make = reinterpret_cast<NSBundleObjectMaker>(function);
    // Ownership is taken at once. A null result means the library doesn't know the class, and is
    // returned after the error is set.
    std::unique_ptr<NSObject> object(make(className.c_str()));
    if (!object)
        set_error(error, "the bundle '" + bundle_path_ + "' has no class " + className);
    return object;
}
