/*
 * Loads view layouts written as JSON and checks the objects, outlets and properties that come out,
 * or the error message when a layout is wrong. The registry built here maps class, outlet and
 * property names in the text to C++ types and members, and each load is given it along with an
 * owner that already exists. A good load fills the top-level list, connects the owner and then
 * wakes the objects; a failed one leaves both list and owner as they were. The last test goes
 * through a bundle, which finds the layout by name in a folder.
 */
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSView.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Shared by the awakeFromNib overrides below. It is incremented before use, so the first object
// woken gets 1 and an awoken of 0 means the call never came. It runs on across tests, so a test
// that checks exact positions must reset it first.
int awake_order = 0;

class Knob : public NSView {
  public:
    using NSView::NSView;
    void awakeFromNib() override { awoken = ++awake_order; }
    int awoken = 0;
};

// Has one outlet typed to a subclass and one that takes any view, so the same NSView target fits
// _any but is refused for _knob.
class Panel : public NSView {
  public:
    using NSView::NSView;
    void awakeFromNib() override { awoken = ++awake_order; }
    Knob* _knob = nullptr;
    NSView* _any = nullptr;
    std::string title;
    double level = 0;
    int awoken = 0;
};

// Its outlet is registered but its class is not, because the loader receives a finished instance
// and never has to create one.
class Owner : public NSObject {
  public:
    void awakeFromNib() override { awoken = ++awake_order; }
    Panel* view = nullptr;
    int awoken = 0;
};

// Stands for an object that is not a view. It accepts and ignores a rectangle, so it can be
// constructed with a frame like the views are.
class Plain : public NSObject {
  public:
    explicit Plain(CGRect) {}
    Owner* back = nullptr;
};

// The second argument of registerClass names the parent class, and is empty for Plain, which has
// no view parent. NSView and the hidden property are used by the layouts without being added here,
// so the registry has to know them already.
NSNibClassRegistry registry() {
    NSNibClassRegistry r;
    r.registerClass<Knob>("Knob", "NSView");
    r.registerClass<Panel>("Panel", "NSView");
    r.registerClass<Plain>("Plain", "");
    r.registerOutlet("Panel", "_knob", &Panel::_knob);
    r.registerOutlet("Panel", "_any", &Panel::_any);
    r.registerOutlet("Owner", "view", &Owner::view);
    r.registerOutlet("Plain", "back", &Plain::back);
    // A setter returns false and puts the reason in why when the value has the wrong type, leaving
    // the object unchanged. The loader places that reason after the property name, as in "property
    // 'level' expects a number". The static_cast relies on the setter being called for Panel
    // objects only.
    r.registerProperty("Panel", "title", [](NSObject* self, const NSNibValue& v, std::string* why) {
        const auto* s = std::get_if<std::string>(&v);
        if (!s) {
            *why = "expects a string";
            return false;
        }
        static_cast<Panel*>(self)->title = *s;
        return true;
    });
    r.registerProperty("Panel", "level", [](NSObject* self, const NSNibValue& v, std::string* why) {
        const auto* d = std::get_if<double>(&v);
        if (!d) {
            *why = "expects a number";
            return false;
        }
        static_cast<Panel*>(self)->level = *d;
        return true;
    });
    return r;
}

// References may point forwards: the owner names "panel" before it is defined, and the panel names
// its own subviews. "$owner" stands for the object passed in by the caller.
const char* kValid = R"({
  "owner": { "class": "Owner", "outlets": { "view": "panel" } },
  "objects": [
    { "id": "panel", "class": "Panel", "frame": [0, 0, 300, 200],
      "properties": { "title": "Main", "level": 2.5, "hidden": false },
      "outlets": { "_knob": "knob", "_any": "label" },
      "subviews": [
        { "id": "knob", "class": "Knob", "frame": [10, 20, 64, 64] },
        { "id": "label", "class": "NSView", "frame": [100, 20, 80, 16] }
      ] },
    { "id": "loose", "class": "Plain", "outlets": { "back": "$owner" } }
  ]
})";

TEST(Nib, AValidLayoutBuildsTheTreeAndConnectsOutlets) {
    awake_order = 0;
    Owner owner;
    NSNibTopLevelObjects top;
    std::string error;
    // The list owns the top-level objects, while outlets are plain pointers, so owner.view is
    // valid only as long as top lives.
    ASSERT_TRUE(NSNibLoadFromString(kValid, "Test.nib.json", &owner, registry(), &top, &error))
        << error;
    // Only "panel" and "loose" count as top-level; "knob" and "label" are reached through their
    // superview.
    ASSERT_EQ(top.size(), 2u);
    Panel* panel = dynamic_cast<Panel*>(top[0].get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(owner.view, panel);
    EXPECT_TRUE(CGRectEqualToRect(panel->frame(), CGRectMake(0, 0, 300, 200)));
    ASSERT_EQ(panel->subviews().size(), 2u);
    ASSERT_NE(panel->_knob, nullptr);
    EXPECT_EQ(panel->_knob, panel->subviews()[0]);
    EXPECT_EQ(panel->_any, panel->subviews()[1]);
    EXPECT_EQ(panel->_knob->superview(), panel);
    EXPECT_TRUE(CGRectEqualToRect(panel->_knob->frame(), CGRectMake(10, 20, 64, 64)));
    EXPECT_EQ(panel->title, "Main");
    EXPECT_DOUBLE_EQ(panel->level, 2.5);
    EXPECT_EQ(dynamic_cast<Plain*>(top[1].get())->back, &owner);
    // Every object wakes after all outlets are set: in file order, owner last.
    EXPECT_EQ(panel->awoken, 1);
    EXPECT_EQ(panel->_knob->awoken, 2);
    // The label and the Plain object do not override awakeFromNib and so take no number, which is
    // why the owner is third.
    EXPECT_EQ(owner.awoken, 3);
}

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct FaultCase {
    const char* name;
    std::string text;
    std::string message; // expected after "Bad.nib.json: "
};

class NibFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(NibFault, FailsWithAMessageNamingTheFileAndTheFault) {
    const FaultCase& c = GetParam();
    Owner owner;
    NSNibTopLevelObjects top;
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(NSNibLoadFromString(c.text, "Bad.nib.json", &owner, registry(), &top, &error));
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(error.rfind("Bad.nib.json: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(log.find(error), std::string::npos) << "the fault is logged";
    // Loading is all or nothing: in the duplicate_id case the first object is valid, yet it must
    // not appear in the list.
    EXPECT_TRUE(top.empty());
    EXPECT_EQ(owner.view, nullptr) << "the owner is left untouched";
    EXPECT_EQ(owner.awoken, 0);
}

// Each row breaks one rule, and the expected text names the object, outlet or property at fault.
// Unknown keys are errors too, so a misspelt "frmae" is reported instead of quietly leaving the
// view without its frame.
INSTANTIATE_TEST_SUITE_P(
    Faults, NibFault,
    ::testing::Values(
        FaultCase{"malformed", R"({"objects": [ {"id": "a", )", "malformed JSON"},
        FaultCase{"not_object", R"([1, 2])", "must be a JSON object"},
        FaultCase{"no_objects", R"({"owner": {}})", "'objects' must be an array"},
        FaultCase{"unknown_class", R"({"objects": [{"id": "a", "class": "Dial"}]})",
                  "object 'a': unknown class 'Dial'"},
        FaultCase{"unknown_outlet",
                  R"({"objects": [{"id": "a", "class": "Panel", "outlets": {"_dial": "a"}}]})",
                  "object 'a': unknown outlet '_dial' of class 'Panel'"},
        FaultCase{"unknown_target",
                  R"({"objects": [{"id": "a", "class": "Panel", "outlets": {"_knob": "zz"}}]})",
                  "outlet '_knob' names unknown object 'zz'"},
        FaultCase{"wrong_target_class",
                  R"({"objects": [{"id": "a", "class": "Panel", "outlets": {"_knob": "b"}},
                                  {"id": "b", "class": "NSView"}]})",
                  "outlet '_knob' cannot hold object 'b' (class 'NSView')"},
        FaultCase{"unknown_owner_outlet",
                  R"({"owner": {"class": "Owner", "outlets": {"window": "a"}},
                      "objects": [{"id": "a", "class": "Panel"}]})",
                  "owner: unknown outlet 'window' of class 'Owner'"},
        FaultCase{"short_frame",
                  R"({"objects": [{"id": "a", "class": "Panel", "frame": [0, 0, 1]}]})",
                  "object 'a': bad frame"},
        FaultCase{"negative_frame",
                  R"({"objects": [{"id": "a", "class": "Panel", "frame": [0, 0, -1, 5]}]})",
                  "object 'a': bad frame"},
        FaultCase{"text_frame",
                  R"({"objects": [{"id": "a", "class": "Panel", "frame": [0, "0", 1, 5]}]})",
                  "object 'a': bad frame"},
        FaultCase{"duplicate_id",
                  R"({"objects": [{"id": "a", "class": "Panel"}, {"id": "a", "class": "Knob"}]})",
                  "object id 'a' is used twice"},
        FaultCase{"non_view_subview",
                  R"({"objects": [{"id": "a", "class": "Panel", "subviews": [
                      {"id": "p", "class": "Plain"}]}]})",
                  "object 'p': class 'Plain' is not a view"},
        FaultCase{"unknown_property",
                  R"({"objects": [{"id": "a", "class": "Panel", "properties": {"colour": 1}}]})",
                  "unknown property 'colour' of class 'Panel'"},
        FaultCase{"property_type",
                  R"({"objects": [{"id": "a", "class": "Panel", "properties": {"level": "hi"}}]})",
                  "property 'level' expects a number"},
        FaultCase{"unknown_key", R"({"objects": [{"id": "a", "class": "Panel", "frmae": []}]})",
                  "object 'a': unknown key 'frmae'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Nib, BundleLoadsFromItsFolderAndReportsAMissingFile) {
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/PelorinNibTest.nib.json";
    {
        // The inner scope closes the stream, which flushes the text to disk before the bundle
        // opens the file.
        std::ofstream out(path);
        out << kValid;
    }
    NSBundle bundle(dir);
    Owner owner;
    NSNibTopLevelObjects top;
    std::string error;
    // The caller passes the bare name; the bundle adds its folder and the "nib.json" extension, so
    // this finds the file written above.
    EXPECT_TRUE(bundle.loadNibNamed("PelorinNibTest", &owner, registry(), &top, &error)) << error;
    EXPECT_NE(owner.view, nullptr);
    std::remove(path.c_str());

    Owner other;
    NSNibTopLevelObjects none;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(bundle.loadNibNamed("NoSuchLayout", &other, registry(), &none, &error));
    ::testing::internal::GetCapturedStderr();
    // The message starts with the full path that was tried, and it is written into the same string
    // the successful load used.
    EXPECT_EQ(error,
              bundle.pathForResource("NoSuchLayout", "nib.json") + ": cannot open layout file");
}

} // namespace
