#pragma once

#include "services/headtracking/HeadTracker.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tessaravine
{

// The head tracker's settings and status, opened from the window's header, and whether windows
// check for updates. The settings are the user's, shared by every instance in the process: a
// change here applies in every window.
class HeadTrackingPanel : public juce::Component
{
public:
    explicit HeadTrackingPanel (HeadTracker& tracker);

    // Shows the tracker's settings and status as they are now (another window may have changed them).
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ToggleButton followButton { "Follow a head tracker (OSC)" };
    juce::TextEditor portEditor;
    juce::ToggleButton networkButton { "Listen on the network" };
    juce::ToggleButton invertButton { "Invert yaw" };
    juce::TextButton recentreButton { "Recentre" };
    // Kept with the tracker's settings, the user's own: never in a project.
    juce::ToggleButton updateButton { "Check for updates when a window opens" };
    juce::Label statusLabel;

private:
    void apply();

    HeadTracker& tracker;
    juce::Label portLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeadTrackingPanel)
};
} // namespace tessaravine
