/*
 * Shows the head tracker's settings as a form and writes edits back. The tracker holds the real
 * values: refresh() copies them into the controls, and apply() copies the controls into the
 * settings, then calls refresh() to show what the tracker kept. refresh() changes the buttons
 * without notification, so it does not set off apply() again.
 */
#include "HeadTrackingPanel.h"

#include "WindowLook.h"

namespace tessaravine
{

namespace
{
const auto panelColour = window_look::button.withAlpha (static_cast<juce::uint8> (0xF0));
} // namespace

// Keeps a reference, so the tracker must outlive the panel.
HeadTrackingPanel::HeadTrackingPanel (HeadTracker& t) : tracker (t)
{
    updateButton.setTooltip ("Asks the maker's site for the newest version number as a window opens; nothing else is sent");
    // A toggle button flips its state before onClick runs, so apply() already reads the new state.
    for (auto* button : { &followButton, &networkButton, &invertButton, &updateButton })
    {
        button->setColour (juce::ToggleButton::textColourId, window_look::text);
        button->onClick = [this] { apply(); };
        addAndMakeVisible (*button);
    }

    portLabel.setText ("UDP port", juce::dontSendNotification);
    portLabel.setColour (juce::Label::textColourId, window_look::mutedText);
    addAndMakeVisible (portLabel);

    // Five digits still allow numbers up to 99999, so apply() has to check the range itself.
    portEditor.setInputRestrictions (5, "0123456789");
    portEditor.setJustification (juce::Justification::centredLeft);
    portEditor.onReturnKey = [this] { apply(); };
    portEditor.onFocusLost = [this] { apply(); };
    portEditor.onEscapeKey = [this] { refresh(); };
    addAndMakeVisible (portEditor);

    recentreButton.setTooltip ("The direction the head faces now becomes straight ahead");
    recentreButton.onClick = [this] { tracker.recentre(); };
    addAndMakeVisible (recentreButton);

    statusLabel.setColour (juce::Label::textColourId, window_look::mutedText);
    statusLabel.setFont (juce::Font (12.0f));
    statusLabel.setJustificationType (juce::Justification::topLeft);
    // A minimum scale of 1 keeps a long status from being squeezed sideways to fit.
    statusLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (statusLabel);

    refresh();
}

void HeadTrackingPanel::refresh()
{
    const auto settings = tracker.getSettings();
    followButton.setToggleState (settings.enabled, juce::dontSendNotification);
    networkButton.setToggleState (settings.network, juce::dontSendNotification);
    invertButton.setToggleState (settings.invert, juce::dontSendNotification);
    updateButton.setToggleState (settings.checkForUpdates, juce::dontSendNotification);
    // A refresh that arrives while the user is typing must not overwrite the half-typed port.
    if (! portEditor.hasKeyboardFocus (true))
        portEditor.setText (juce::String (settings.port), false);
    statusLabel.setText (tracker.describeStatus(), juce::dontSendNotification);
}

void HeadTrackingPanel::apply()
{
    // Starts from the tracker's current settings, so a field without a control here keeps its
    // value.
    auto settings = tracker.getSettings();
    settings.enabled = followButton.getToggleState();
    settings.network = networkButton.getToggleState();
    settings.invert = invertButton.getToggleState();
    settings.checkForUpdates = updateButton.getToggleState();
    // A port out of range is not taken: the field shows the port in use again.
    const auto port = portEditor.getText().getIntValue();
    // Empty text reads as 0 and is refused like 70000; the other settings are still applied.
    if (port >= 1 && port <= 65535)
        settings.port = port;
    tracker.setSettings (settings);
    // Set directly because refresh() skips the field while it has the focus, as it does after
    // Return.
    portEditor.setText (juce::String (tracker.getSettings().port), false);
    refresh();
}

void HeadTrackingPanel::paint (juce::Graphics& g)
{
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp.
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (panelColour);
    g.fillRoundedRectangle (bounds, 8.0f);
    g.setColour (window_look::headerOutline);
    g.drawRoundedRectangle (bounds, 8.0f, 1.0f);
}

void HeadTrackingPanel::resized()
{
    auto area = getLocalBounds().reduced (10, 8);
    followButton.setBounds (area.removeFromTop (24));
    auto portRow = area.removeFromTop (26);
    portLabel.setBounds (portRow.removeFromLeft (70));
    portEditor.setBounds (portRow.removeFromLeft (64).reduced (0, 2));
    portRow.removeFromLeft (8);
    recentreButton.setBounds (portRow.reduced (0, 1));
    networkButton.setBounds (area.removeFromTop (24));
    invertButton.setBounds (area.removeFromTop (24));
    // Taken from the bottom before the status gets the rest. The rows and margins use 138 pixels,
    // so a panel 200 high leaves 62 for the status.
    updateButton.setBounds (area.removeFromBottom (24));
    statusLabel.setBounds (area);
}
} // namespace tessaravine
