// The mirrored unit: an editor's parameter sets reach the peer's write, the
// peer's values reach the editor's listener, echoes of the editor's own
// writes and values that arrive during a gesture do not move it again.
#include "platform/AudioToolbox/AUMirroredUnit.h"
#include "tests/platform/AudioToolbox/ParameterUnit.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace toolbox_test;

namespace {

AudioUnitParameterInfo Info(const char* name, float min, float max, float def) {
    AudioUnitParameterInfo info{};
    std::strncpy(info.name, name, sizeof info.name - 1);
    info.unit = kAudioUnitParameterUnit_Generic;
    info.minValue = min;
    info.maxValue = max;
    info.defaultValue = def;
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    return info;
}

// Three parameters: a level in dB, a delay in ms and an index.
const std::vector<AudioUnitParameterInfo> kInfos = {
    Info("Level", -80.0f, 0.0f, -6.0f),
    Info("Delay", 0.0f, 4500.0f, 15.0f),
    Info("Index", 0.0f, 4.0f, 2.0f),
};

double gNow = 0.0;
double FakeClock() {
    return gNow;
}

// What the peer (the host) was told.
struct PeerLog {
    struct Write {
        AudioUnitParameterID id;
        AudioUnitParameterValue value;
    };
    struct Touch {
        AudioUnitParameterID id;
        bool began;
    };
    std::vector<Write> writes;
    std::vector<Touch> touches;
    std::string order; // 'w' write, 'b' touch begin, 'e' touch end

    static void OnWrite(void* refCon, AudioUnitParameterID id, AudioUnitParameterValue value) {
        static_cast<PeerLog*>(refCon)->writes.push_back({id, value});
        static_cast<PeerLog*>(refCon)->order += 'w';
    }
    static void OnGesture(void* refCon, AudioUnitParameterID id, bool began) {
        static_cast<PeerLog*>(refCon)->touches.push_back({id, began});
        static_cast<PeerLog*>(refCon)->order += began ? 'b' : 'e';
    }
};

int gEditorObject; // the editor's registration object (its view)

class Mirror : public ::testing::Test {
  protected:
    void SetUp() override {
        gNow = 100.0;
        const AUMirroredUnit::Peer peer{&peer_log, &PeerLog::OnWrite, &PeerLog::OnGesture};
        ASSERT_EQ(AUMirroredUnit::Create(kInfos, peer, mirror, &FakeClock), noErr);
        ASSERT_NE(mirror, nullptr);
        unit = mirror->GetUnit();
        ASSERT_EQ(AUEventListenerCreate(&DeliveryLog::Record, &editor_log, CFRunLoopGetCurrent(),
                                        kMode, 0.05f, 0.05f, &editor),
                  noErr);
        for (AudioUnitParameterID id = 0; id < kInfos.size(); ++id) {
            const AudioUnitEvent event = ValueChange(unit, id);
            ASSERT_EQ(AUEventListenerAddEventType(editor, &gEditorObject, &event), noErr);
        }
    }
    void TearDown() override {
        EXPECT_EQ(AUListenerDispose(editor), noErr);
        mirror.reset();
    }

    // The editor's gesture: AUParameterSet naming its own listener.
    void EditorSets(AudioUnitParameterID id, float value) {
        const AudioUnitParameter p = Parameter(unit, id);
        ASSERT_EQ(AUParameterSet(editor, &gEditorObject, &p, value, 0), noErr);
    }
    float Stored(AudioUnitParameterID id) {
        AudioUnitParameterValue v = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    // One pass of the editor's run loop; what it delivered.
    std::vector<Delivery> Deliver() {
        editor_log.count = 0;
        CFRunLoopRunPending(CFRunLoopGetCurrent(), kMode);
        return std::vector<Delivery>(editor_log.entries, editor_log.entries + editor_log.count);
    }

    static inline const CFStringRef kMode = CFSTR("mirror-test-mode");
    PeerLog peer_log;
    std::unique_ptr<AUMirroredUnit> mirror;
    AudioUnit unit = nullptr;
    AUEventListenerRef editor = nullptr;
    DeliveryLog editor_log;
};

TEST_F(Mirror, StartsAtTheDefaultsAndDescribesItsParameters) {
    EXPECT_EQ(mirror->GetParameterCount(), 3u);
    for (AudioUnitParameterID id = 0; id < kInfos.size(); ++id) {
        EXPECT_EQ(Stored(id), kInfos[id].defaultValue) << id;
        AudioUnitParameterInfo info{};
        UInt32 size = sizeof info;
        ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo,
                                       kAudioUnitScope_Global, id, &info, &size),
                  noErr);
        EXPECT_STREQ(info.name, kInfos[id].name);
        EXPECT_EQ(info.minValue, kInfos[id].minValue);
        EXPECT_EQ(info.maxValue, kInfos[id].maxValue);
        EXPECT_EQ(info.defaultValue, kInfos[id].defaultValue);
    }
    AudioUnitParameterValue v = 0;
    EXPECT_EQ(AudioUnitGetParameter(unit, 3, kAudioUnitScope_Global, 0, &v),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(mirror->PeerValueChanged(3, 1.0f), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(mirror->BeginGesture(3), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(mirror->EndGesture(7), kAudioUnitErr_InvalidParameter);
    EXPECT_TRUE(Deliver().empty());
}

TEST(MirrorCreation, RefusesDescriptionsItCannotMirror) {
    const AUMirroredUnit::Peer peer{};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<AudioUnitParameterInfo> infos;
    };
    const Case cases[] = {
        {"no parameters", {}},
        {"minimum above maximum", {Info("a", 1.0f, 0.0f, 0.5f)}},
        {"default below the range", {Info("a", 0.0f, 1.0f, -0.5f)}},
        {"default above the range", {Info("a", 0.0f, 1.0f, 1.5f)}},
        {"NaN maximum", {Info("a", 0.0f, nan, 0.0f)}},
        {"infinite minimum", {Info("a", -inf, 0.0f, 0.0f)}},
        {"one bad among good ones", {Info("a", 0.0f, 1.0f, 0.0f), Info("b", 0.0f, 1.0f, nan)}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<AUMirroredUnit> mirror;
        EXPECT_EQ(AUMirroredUnit::Create(c.infos, peer, mirror), paramErr) << c.what;
        EXPECT_EQ(mirror, nullptr) << c.what;
    }
    // A single-point range is a valid (if fixed) parameter.
    std::unique_ptr<AUMirroredUnit> mirror;
    const std::vector<AudioUnitParameterInfo> fixed = {Info("a", 2.0f, 2.0f, 2.0f)};
    EXPECT_EQ(AUMirroredUnit::Create(fixed, peer, mirror), noErr);
    ASSERT_NE(mirror, nullptr);
}

TEST_F(Mirror, EditorSetsReachThePeerAndNotTheEditor) {
    int other_object;
    DeliveryLog other_log;
    AUEventListenerRef other = nullptr;
    ASSERT_EQ(AUEventListenerCreate(&DeliveryLog::Record, &other_log, CFRunLoopGetCurrent(), kMode,
                                    0.05f, 0.05f, &other),
              noErr);
    const AudioUnitEvent event = ValueChange(unit, 1);
    ASSERT_EQ(AUEventListenerAddEventType(other, &other_object, &event), noErr);

    EditorSets(1, 250.5f);
    ASSERT_EQ(peer_log.writes.size(), 1u);
    EXPECT_EQ(peer_log.writes[0].id, 1u);
    EXPECT_EQ(peer_log.writes[0].value, 250.5f);
    EXPECT_EQ(Stored(1), 250.5f);
    EXPECT_TRUE(Deliver().empty()); // the sender is left out
    ASSERT_EQ(other_log.count, 1u); // a second editor on the unit hears it
    EXPECT_EQ(other_log.entries[0].id, 1u);
    EXPECT_EQ(other_log.entries[0].value, 250.5f);
    EXPECT_EQ(AUListenerDispose(other), noErr);
}

TEST_F(Mirror, PeerValuesMoveTheEditorWithoutWritingBack) {
    // A preset chosen in the host: every parameter changes at once.
    const float preset[] = {-3.0f, 40.0f, 1.0f};
    for (AudioUnitParameterID id = 0; id < 3; ++id)
        ASSERT_EQ(mirror->PeerValueChanged(id, preset[id]), noErr);
    const auto delivered = Deliver();
    ASSERT_EQ(delivered.size(), 3u);
    for (AudioUnitParameterID id = 0; id < 3; ++id) {
        EXPECT_EQ(delivered[id].object, &gEditorObject);
        EXPECT_EQ(delivered[id].id, id);
        EXPECT_EQ(delivered[id].value, preset[id]);
        EXPECT_EQ(Stored(id), preset[id]);
    }
    EXPECT_TRUE(peer_log.writes.empty());
    // The same values again change nothing and move nothing.
    for (AudioUnitParameterID id = 0; id < 3; ++id)
        ASSERT_EQ(mirror->PeerValueChanged(id, preset[id]), noErr);
    EXPECT_TRUE(Deliver().empty());
}

TEST_F(Mirror, PeerValuesAreTakenAsThePluginAppliesThem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        AudioUnitParameterID id;
        float sent;
        float stored; // clamped to [min, max]; NaN is the default
    };
    const Case cases[] = {
        {0, 6.0f, 0.0f}, {0, -120.0f, -80.0f}, {0, nan, -6.0f}, {1, inf, 4500.0f}, {1, -inf, 0.0f},
        {2, 3.5f, 3.5f}, {2, nan, 2.0f},       {2, 4.0f, 4.0f}, {1, -0.25f, 0.0f},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(mirror->PeerValueChanged(c.id, c.sent), noErr);
        EXPECT_EQ(Stored(c.id), c.stored) << c.id << " " << c.sent;
    }
}

TEST_F(Mirror, TheEchoOfTheEditorsOwnWriteMovesNothing) {
    // A drag writes three values; the host echoes each of them afterwards.
    for (float v : {100.0f, 120.0f, 140.0f})
        EditorSets(1, v);
    EXPECT_TRUE(Deliver().empty());
    for (float v : {100.0f, 120.0f, 140.0f}) {
        ASSERT_EQ(mirror->PeerValueChanged(1, v), noErr);
        EXPECT_EQ(Stored(1), 140.0f) << v; // never back to an older value
    }
    EXPECT_TRUE(Deliver().empty());
    // With the echoes answered, the host's own change of the same value is a change.
    ASSERT_EQ(mirror->PeerValueChanged(1, 100.0f), noErr);
    const auto delivered = Deliver();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].value, 100.0f);
    // Only the three writes went to the peer.
    ASSERT_EQ(peer_log.writes.size(), 3u);
}

TEST_F(Mirror, ALateEchoOfAnOlderWriteDoesNotMoveTheControlBack) {
    // A host that echoes only some writes, late: the echo of the first write
    // arrives after the third.
    for (float v : {-20.0f, -18.0f, -16.0f})
        EditorSets(0, v);
    ASSERT_EQ(mirror->PeerValueChanged(0, -20.0f), noErr);
    EXPECT_EQ(Stored(0), -16.0f);
    ASSERT_EQ(mirror->PeerValueChanged(0, -16.0f), noErr);
    EXPECT_EQ(Stored(0), -16.0f);
    EXPECT_TRUE(Deliver().empty());
}

TEST_F(Mirror, AWriteNoEchoAnswersExpires) {
    // A host that never echoes: after the echo window a value equal to an
    // old write is the host's own change.
    EditorSets(1, 30.0f);
    EditorSets(1, 60.0f);
    gNow += AUMirroredUnit::kEchoWindowSeconds * 1.5;
    ASSERT_EQ(mirror->PeerValueChanged(1, 30.0f), noErr);
    EXPECT_EQ(Stored(1), 30.0f);
    const auto delivered = Deliver();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].value, 30.0f);
    // Within the window it would have been taken for an echo.
    EditorSets(1, 70.0f);
    EditorSets(1, 80.0f);
    gNow += AUMirroredUnit::kEchoWindowSeconds * 0.5;
    ASSERT_EQ(mirror->PeerValueChanged(1, 70.0f), noErr);
    EXPECT_EQ(Stored(1), 80.0f);
}

TEST_F(Mirror, RemembersOnlyTheLatestWritesOfAParameter) {
    // More writes than it remembers: the oldest are forgotten, the newest kept.
    const std::size_t writes = AUMirroredUnit::kEchoCapacity + 4;
    for (std::size_t i = 0; i < writes; ++i)
        EditorSets(1, static_cast<float>(i));
    ASSERT_EQ(mirror->PeerValueChanged(1, 0.0f), noErr); // forgotten: a host value
    EXPECT_EQ(Stored(1), 0.0f);
    EXPECT_EQ(Deliver().size(), 1u);
    ASSERT_EQ(mirror->PeerValueChanged(1, static_cast<float>(writes - 1)), noErr); // remembered
    EXPECT_EQ(Stored(1), 0.0f);
    EXPECT_TRUE(Deliver().empty());
}

TEST_F(Mirror, GesturesTouchThePeerAndHoldItsValuesBack) {
    ASSERT_EQ(mirror->BeginGesture(1), noErr);
    ASSERT_EQ(mirror->BeginGesture(1), noErr); // the knob and the bound readout
    EXPECT_TRUE(mirror->IsGestureActive(1));
    EXPECT_FALSE(mirror->IsGestureActive(0));
    EditorSets(1, 200.0f);
    // Host automation of the parameter during the drag: held back.
    ASSERT_EQ(mirror->PeerValueChanged(1, 900.0f), noErr);
    ASSERT_EQ(mirror->PeerValueChanged(1, 950.0f), noErr);
    EXPECT_EQ(Stored(1), 200.0f);
    EXPECT_TRUE(Deliver().empty());
    // Other parameters are not held.
    ASSERT_EQ(mirror->PeerValueChanged(0, -40.0f), noErr);
    EXPECT_EQ(Stored(0), -40.0f);
    ASSERT_EQ(Deliver().size(), 1u);

    ASSERT_EQ(mirror->EndGesture(1), noErr);
    EXPECT_TRUE(mirror->IsGestureActive(1));
    EXPECT_EQ(Stored(1), 200.0f);
    ASSERT_EQ(mirror->EndGesture(1), noErr);
    EXPECT_FALSE(mirror->IsGestureActive(1));
    // The latest held value is applied when the gesture ends.
    EXPECT_EQ(Stored(1), 950.0f);
    const auto delivered = Deliver();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].value, 950.0f);

    ASSERT_EQ(peer_log.touches.size(), 2u);
    EXPECT_EQ(peer_log.touches[0].id, 1u);
    EXPECT_TRUE(peer_log.touches[0].began);
    EXPECT_EQ(peer_log.touches[1].id, 1u);
    EXPECT_FALSE(peer_log.touches[1].began);
    // An end without a begin does nothing.
    ASSERT_EQ(mirror->EndGesture(1), noErr);
    EXPECT_EQ(peer_log.touches.size(), 2u);
}

TEST_F(Mirror, AGestureThatOnlyHeardItsOwnEchoesMovesNothingAtItsEnd) {
    ASSERT_EQ(mirror->BeginGesture(2), noErr);
    EditorSets(2, 3.0f);
    ASSERT_EQ(mirror->PeerValueChanged(2, 3.0f), noErr);
    ASSERT_EQ(mirror->EndGesture(2), noErr);
    EXPECT_EQ(Stored(2), 3.0f);
    EXPECT_TRUE(Deliver().empty());
}

TEST_F(Mirror, GestureEventsOfAnEditorTouchThePeerBeforeTheValuesTheyBring) {
    // The editor notifies its gestures as the platform's gesture events,
    // naming its own listener as the sender.
    auto notify = [&](AudioUnitEventType type, AudioUnitParameterID id) {
        AudioUnitEvent event{};
        event.mEventType = type;
        event.mArgument.mParameter = Parameter(unit, id);
        ASSERT_EQ(AUEventListenerNotify(editor, &gEditorObject, &event), noErr);
    };
    notify(kAudioUnitEvent_BeginParameterChangeGesture, 1);
    EditorSets(1, 10.0f);
    EditorSets(1, 20.0f);
    // Host automation during the drag is held back.
    ASSERT_EQ(mirror->PeerValueChanged(1, 4000.0f), noErr);
    EXPECT_TRUE(mirror->IsGestureActive(1));
    notify(kAudioUnitEvent_EndParameterChangeGesture, 1);
    EXPECT_EQ(peer_log.order, "bww"); // the end waits for the next delivery
    mirror->DeliverGestures();
    EXPECT_EQ(peer_log.order, "bwwe");
    EXPECT_FALSE(mirror->IsGestureActive(1));
    ASSERT_EQ(peer_log.touches.size(), 2u);
    EXPECT_EQ(peer_log.touches[0].id, 1u);
    EXPECT_EQ(Stored(1), 4000.0f);

    // A click without a change: begin and end waiting together arrive in order.
    notify(kAudioUnitEvent_BeginParameterChangeGesture, 2);
    notify(kAudioUnitEvent_EndParameterChangeGesture, 2);
    mirror->DeliverGestures();
    EXPECT_EQ(peer_log.order, "bwwebe");
    // Running the editor's own loop does not take them: they wait in the mirror's mode.
    notify(kAudioUnitEvent_BeginParameterChangeGesture, 0);
    Deliver();
    EXPECT_FALSE(mirror->IsGestureActive(0));
    mirror->DeliverGestures();
    EXPECT_TRUE(mirror->IsGestureActive(0));
}

TEST_F(Mirror, AnImposedValueIsNeverAnEchoAndEndsTheWaitForThem) {
    // The editor writes 100 and 120; the peer then imposes 100 of its own
    // (PeerValueChanged would take it for the echo of the first write).
    EditorSets(1, 100.0f);
    EditorSets(1, 120.0f);
    ASSERT_EQ(mirror->PeerValueImposed(1, 100.0f), noErr);
    EXPECT_EQ(Stored(1), 100.0f);
    auto delivered = Deliver();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].value, 100.0f);
    // The echoes awaited are forgotten: a later 120 from the peer is a change.
    ASSERT_EQ(mirror->PeerValueChanged(1, 120.0f), noErr);
    EXPECT_EQ(Stored(1), 120.0f);
    EXPECT_EQ(Deliver().size(), 1u);
    // Clamped as the plugin applies it, NaN as the default.
    ASSERT_EQ(mirror->PeerValueImposed(1, 9000.0f), noErr);
    EXPECT_EQ(Stored(1), 4500.0f);
    ASSERT_EQ(mirror->PeerValueImposed(1, std::numeric_limits<float>::quiet_NaN()), noErr);
    EXPECT_EQ(Stored(1), 15.0f);
    // During a gesture it waits for the gesture's end like any peer value.
    Deliver();
    ASSERT_EQ(mirror->BeginGesture(1), noErr);
    EditorSets(1, 300.0f);
    ASSERT_EQ(mirror->PeerValueImposed(1, 250.0f), noErr);
    EXPECT_EQ(Stored(1), 300.0f);
    EXPECT_TRUE(Deliver().empty());
    ASSERT_EQ(mirror->EndGesture(1), noErr);
    EXPECT_EQ(Stored(1), 250.0f);
    delivered = Deliver();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].value, 250.0f);
    EXPECT_EQ(mirror->PeerValueImposed(7, 1.0f), kAudioUnitErr_InvalidParameter);
}

TEST_F(Mirror, ADetachedPeerIsNeverCalled) {
    mirror->DetachPeer();
    EditorSets(0, -10.0f);
    ASSERT_EQ(mirror->BeginGesture(0), noErr);
    ASSERT_EQ(mirror->EndGesture(0), noErr);
    EXPECT_TRUE(peer_log.writes.empty());
    EXPECT_TRUE(peer_log.touches.empty());
    EXPECT_EQ(Stored(0), -10.0f);
}

TEST(MirrorLifetime, ManyMirrorsComeAndGoWithTheirEditors) {
    // A UI opened and closed 300 times, as in a long session: each round's
    // mirror (which listens for gestures) and editor listener go completely
    // (the sanitizer build checks that nothing leaks), and the next round
    // works as the first.
    PeerLog log;
    const AUMirroredUnit::Peer peer{&log, &PeerLog::OnWrite, nullptr};
    for (int round = 0; round < 300; ++round) {
        std::unique_ptr<AUMirroredUnit> mirror;
        ASSERT_EQ(AUMirroredUnit::Create(kInfos, peer, mirror), noErr);
        DeliveryLog delivered;
        AUEventListenerRef listener = nullptr;
        ASSERT_EQ(AUEventListenerCreate(&DeliveryLog::Record, &delivered, nullptr, nullptr, 0.05f,
                                        0.05f, &listener),
                  noErr);
        const AudioUnitEvent event = ValueChange(mirror->GetUnit(), 0);
        ASSERT_EQ(AUEventListenerAddEventType(listener, &delivered, &event), noErr);
        ASSERT_EQ(mirror->PeerValueChanged(0, -1.0f), noErr);
        CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
        ASSERT_EQ(delivered.count, 1u);
        ASSERT_EQ(AUListenerDispose(listener), noErr);
    }
}

} // namespace
