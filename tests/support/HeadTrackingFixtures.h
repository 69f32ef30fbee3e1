/*
 * Sets up head tracker tests: a local UDP port to send to, a settings file written beside the
 * preset file, and a wait that runs the message loop until the tracker's yaw arrives.
 */
#pragma once

#include "harness/TemporaryHome.h"
#include "services/headtracking/HeadTracker.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testing_support
{
inline int freeUdpPort()
{
    juce::DatagramSocket probe (false);
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}

inline juce::File headTrackingFileIn (const TemporaryHome& home)
{
    return home.presetFile().getSiblingFile ("HeadTracking.xml");
}

inline void writeSettings (const juce::File& file, const juce::String& attributes)
{
    file.getParentDirectory().createDirectory();
    // The attributes go in as raw XML, quotes included. A failed assertion leaves this helper, not
    // the calling test.
    ASSERT_TRUE (file.replaceWithText ("<HeadTracking " + attributes + "/>"));
}

inline bool waitForYaw (const tessaravine::HeadTracker& tracker, float expected)
{
    return pumpUntil ([&] { return std::abs (tracker.getYawDegrees() - expected) < 1.0e-3f; }, 3000);
}
} // namespace testing_support
