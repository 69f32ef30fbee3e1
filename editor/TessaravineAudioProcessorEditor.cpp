/*
 * Builds, lays out and paints the plug-in window, and keeps its live parts current. The
 * constructor creates the controls and wires their callbacks, then a 30 Hz timer repaints the map
 * and polls the slower notices and head tracking state. The header's height depends on whether the
 * description needs one line or two, and both resized() and paint() take it from
 * headerContentHeight() so that controls and panels agree. The labels under the map take space
 * only while visible, so a change in their visibility needs a new resized(). serveWindows() makes
 * the processor open this window.
 */
#include "TessaravineAudioProcessorEditor.h"

#include "Identity.h"
#include "WindowLook.h"

namespace tessaravine
{

namespace
{

// Sets the text without notifying listeners and aligns it left, so a label that is to be centred
// must change its justification after this call.
void styleLabel (juce::Label& label, const juce::String& text, juce::Colour colour, juce::Font font)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, colour);
    label.setFont (font);
}
} // namespace

TessaravineAudioProcessorEditor::TessaravineAudioProcessorEditor (TessaravineAudioProcessor& p, PluginServices& s)
    : juce::AudioProcessorEditor (p), processorRef (p), services (s), parameters (p.parameters), sourceMap (p, s),
      controlRow (p.parameters), presetLibrary (s.getPresetLibrary())
{
    sourceMap.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // JUCE draws nothing beneath an opaque component, so paint() has to cover the whole area; its
    // fillAll() does that before the panels go on.
    setOpaque (true);
    setResizable (true, true);
    using namespace identity;
    setResizeLimits (smallestWindow.width, smallestWindow.height, largestWindow.width, largestWindow.height);
    // Calls resized() at once, while headTrackingPanel is still null, which is one reason
    // resized() tests it.
    setSize (windowSize.width, windowSize.height);

    styleLabel (titleLabel, productName, window_look::text, juce::Font (24.0f, juce::Font::bold));
    titleLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // A click on the label goes to the label, not to its parent; listening here brings it to this
    // editor's mouseUp() as well.
    titleLabel.addMouseListener (this, false);
    addAndMakeVisible (titleLabel);

    styleLabel (descriptionLabel, description, window_look::mutedText,
                juce::Font (13.0f, juce::Font::plain));
    addAndMakeVisible (descriptionLabel);

    styleLabel (presetCaptionLabel, "Preset", window_look::mutedText, juce::Font (11.0f, juce::Font::plain));
    addAndMakeVisible (presetCaptionLabel);

    presetButton.setButtonText ("Init");
    presetButton.setColour (juce::TextButton::buttonColourId, window_look::button);
    presetButton.setColour (juce::TextButton::buttonOnColourId, window_look::buttonOn);
    presetButton.setColour (juce::TextButton::textColourOffId, window_look::text);
    presetButton.setColour (juce::TextButton::textColourOnId, window_look::text);
    presetButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (presetButton);

    addAndMakeVisible (sourceMap);
    addAndMakeVisible (controlRow);
    // Tab goes from the map through the row to Head and Preset.
    sourceMap.setExplicitFocusOrder (1);
    // The row numbers its controls from 2 and Head comes at 6, so it has 2 to 5 to itself; a
    // control numbered beyond that would upset the Tab order.
    controlRow.setFocusOrderFrom (2);
    headTrackingButton.setExplicitFocusOrder (6);
    presetButton.setExplicitFocusOrder (7);

    // Without a tracker neither the button nor the panel is added, and a null headTrackingPanel
    // tells the rest of the class so.
    if (auto* tracker = services.getHeadTracker())
    {
        headTrackingButton.setColour (juce::TextButton::buttonColourId, window_look::button);
        headTrackingButton.setColour (juce::TextButton::buttonOnColourId, window_look::buttonOn);
        headTrackingButton.setClickingTogglesState (true);
        // JUCE flips the toggle before it calls onClick, so the state read here is the new one.
        // The refresh comes first because a hidden panel is skipped by showHeadTrackingStatus()
        // and may be out of date.
        headTrackingButton.onClick = [this] {
            headTrackingPanel->refresh();
            headTrackingPanel->setVisible (headTrackingButton.getToggleState());
        };
        addAndMakeVisible (headTrackingButton);
        headTrackingPanel = std::make_unique<HeadTrackingPanel> (*tracker);
        addChildComponent (*headTrackingPanel);
        showHeadTrackingStatus();
    }

    styleLabel (presetStatusLabel, {}, window_look::warning, juce::Font (12.0f, juce::Font::plain));
    presetStatusLabel.setJustificationType (juce::Justification::centred);
    presetStatusLabel.setMinimumHorizontalScale (1.0f);
    addChildComponent (presetStatusLabel);
    // The callback captures this window, while the library belongs to the services; the destructor
    // has to clear it.
    presetLibrary.onChange = [this] {
        updatePresetButtonText();
        showPresetStatus();
    };

    styleLabel (noticeLabel, {}, window_look::warning, juce::Font (11.0f, juce::Font::plain));
    noticeLabel.setJustificationType (juce::Justification::centred);
    noticeLabel.setMinimumHorizontalScale (1.0f);
    addChildComponent (noticeLabel);

    loadUserPresets();
    updatePresetButtonText();
    showPresetStatus();
    showNotices();
    startUpdateCheck();

    // The size was set before the optional parts existed.
    resized();
    startTimerHz (30);
}

TessaravineAudioProcessorEditor::~TessaravineAudioProcessorEditor()
{
    // The Timer base is destroyed after the members, so it is stopped before they go.
    stopTimer();
    presetLibrary.onChange = nullptr;
    // The flag is null until an owner is set. It is shared, so a holder elsewhere can still read
    // false from it after the window has gone; clearing it comes before this window gives up its
    // share.
    if (aliveFlag != nullptr)
        aliveFlag->store (false);
    aliveFlag.reset();
}

bool TessaravineAudioProcessorEditor::descriptionTakesTwoLines() const
{
    // One line while the label's squeeze (to 70 % of the width) fits it; narrower, two lines.
    const auto border = descriptionLabel.getBorderSize();
    // Worked out from the window's width because the label is not yet placed when resized() asks.
    // The 28 is both 14 px margins, 132 the preset column and 8 the gap, the same figures
    // resized() uses. With a window 600 px wide and 10 px of label border, 422 px remain, so text
    // up to about 602 px long stays on one line at 70 %.
    const int width = getWidth() - 28 - 132 - 8 - border.getLeftAndRight();
    return descriptionLabel.getFont().getStringWidthFloat (descriptionLabel.getText()) * descriptionSqueeze > static_cast<float> (width);
}

int TessaravineAudioProcessorEditor::headerContentHeight() const
{
    // The 42 is the preset column's caption and button, 14 + 28, and also the title's 25 plus 17
    // for one line of description. A second line adds the font's height: 42 + 13 = 55.
    return descriptionTakesTwoLines() ? 42 + juce::roundToInt (descriptionLabel.getFont().getHeight()) : 42;
}

void TessaravineAudioProcessorEditor::resized()
{
    auto area = getLocalBounds().reduced (14);
    const auto headerHeight = headerContentHeight();
    auto header = area.removeFromTop (headerHeight);
    auto column = header.removeFromRight (132);
    presetCaptionLabel.setBounds (column.removeFromTop (14));
    presetButton.setBounds (column.removeFromTop (28));
    header.removeFromRight (8);
    auto titleRow = header.removeFromTop (25);
    if (headTrackingPanel != nullptr)
    {
        headTrackingButton.setBounds (titleRow.removeFromRight (52).reduced (0, 2));
        // Over the top of the map, under the button that opens it.
        const int width = juce::jmin (280, getWidth() - 28);
        // Not cut from the area, so opening the panel leaves the map where it is. In a window 600
        // px wide with a one-line header it sits at x = 600 - 14 - 280 = 306 and y = 14 + 42 + 6 =
        // 62.
        headTrackingPanel->setBounds (getWidth() - 14 - width, 14 + headerHeight + 6, width, 176);
    }
    titleLabel.setBounds (titleRow);
    // At 1.0 the text wraps into the second line instead of being squeezed into one.
    descriptionLabel.setMinimumHorizontalScale (descriptionTakesTwoLines() ? 1.0f : descriptionSqueeze);
    descriptionLabel.setBounds (header);

    area.removeFromTop (12);
    // With a one-line header the contents start at 14 + 42 + 12 + 10 = 78, which is 8 px inside
    // the body panel that paint() starts at 70. Change these offsets together with those in
    // paint().
    area = area.reduced (10);
    // Only while presets are not saved: the reason and what to do, under the map.
    if (presetStatusLabel.isVisible())
        presetStatusLabel.setBounds (area.removeFromBottom (48));
    if (noticeLabel.isVisible())
        noticeLabel.setBounds (area.removeFromBottom (32));
    controlRow.setBounds (area.removeFromBottom (ControlRow::height));
    area.removeFromBottom (8);
    // The map stays square and centred: in 560 by 300 it gets a side of 300 and starts 130 px in.
    const int side = juce::jmin (area.getWidth(), area.getHeight());
    sourceMap.setBounds (area.getX() + (area.getWidth() - side) / 2, area.getY() + (area.getHeight() - side) / 2, side,
                         side);
}

void TessaravineAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // The clamps here and below keep a very small window from giving rectangles of negative size.
    const float innerWidth = juce::jmax (w - 20.0f, 0.0f);
    const float innerHeight = juce::jmax (h - 20.0f, 0.0f);
    const float headerHeight = juce::jmin (innerHeight, static_cast<float> (headerContentHeight() + 10));
    const juce::Rectangle<float> headerPanel (10.0f, 10.0f, innerWidth, headerHeight);
    const juce::Rectangle<float> bodyPanel (10.0f, 10.0f + headerHeight + 8.0f, innerWidth,
                                            juce::jmax (innerHeight - headerHeight - 16.0f, 0.0f));

    g.setGradientFill (juce::ColourGradient (window_look::background.brighter (0.10f), w / 2.0f, 0.0f,
                                             window_look::background.darker (0.42f), w / 2.0f, h, false));
    g.fillAll();

    g.setColour (juce::Colours::black.withAlpha (0.28f));
    g.fillRoundedRectangle (bodyPanel.translated (0.0f, 3.0f), 10.0f);
    g.fillRoundedRectangle (headerPanel.translated (0.0f, 2.0f), 10.0f);

    g.setGradientFill (juce::ColourGradient (window_look::headerTop, 0.0f, headerPanel.getY(), window_look::panelBottom, 0.0f,
                                             headerPanel.getBottom(), false));
    g.fillRoundedRectangle (headerPanel, 10.0f);

    g.setGradientFill (juce::ColourGradient (window_look::bodyTop.brighter (0.06f), 0.0f, bodyPanel.getY(),
                                             window_look::panelBottom, 0.0f, bodyPanel.getBottom(), false));
    g.fillRoundedRectangle (bodyPanel, 10.0f);

    g.setColour (window_look::headerOutline);
    // The half-pixel inset centres the 1 px stroke within a pixel, so the outline stays sharp.
    g.drawRoundedRectangle ({ 10.5f, 10.5f, juce::jmax (innerWidth - 1.0f, 0.0f), juce::jmax (headerHeight - 1.0f, 0.0f) },
                            10.0f, 1.0f);

    g.setColour (window_look::bodyOutline);
    g.drawRoundedRectangle ({ bodyPanel.getX() + 0.5f, bodyPanel.getY() + 0.5f,
                              juce::jmax (bodyPanel.getWidth() - 1.0f, 0.0f), juce::jmax (bodyPanel.getHeight() - 1.0f, 0.0f) },
                            10.0f, 1.0f);

    g.setColour (window_look::accent.withAlpha (0.22f));
    const float ruleY = 10.0f + headerHeight - 1.0f;
    // Ends at innerWidth - 4, which is the window's width less 24, to match the 24 px at the left.
    g.drawLine (24.0f, ruleY, innerWidth - 4.0f, ruleY, 1.0f);

    if (updateAvailable)
    {
        // Just after the title's last letter, at the height of its lower case: clear of every glyph.
        const auto title = titleLabel.getBounds().toFloat();
        const auto font = titleLabel.getFont();
        const auto textEnd = title.getX() + titleLabel.getBorderSize().getLeft() + font.getStringWidthFloat (titleLabel.getText());
        g.setColour (window_look::updateDot);
        // The dot's centre lies 7 px past the text and its radius is 3.5, which leaves a gap of
        // 3.5 px. This relies on the title being aligned left.
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ textEnd + 7.0f, title.getCentreY() + 3.0f }));
    }
}

void TessaravineAudioProcessorEditor::timerCallback()
{
    // Host automation, presets, the renderer's smoothing and the tracked head reach the map only
    // through this.
    sourceMap.repaint();
    // Eight ticks at 30 Hz make these checks run about every 0.27 s.
    if (headTrackingPanel != nullptr && ++ticksSinceHeadStatus >= 8)
        showHeadTrackingStatus();
    if (++ticksSinceNotices >= 8)
        showNotices();
}

void TessaravineAudioProcessorEditor::showNotices()
{
    ticksSinceNotices = 0;
    juce::StringArray notices;
    if (processorRef.isSampleRateRefused())
        notices.add ("Silent: the host runs at " + juce::String (processorRef.getRefusedSampleRate(), 0) + " Hz; Tessaravine renders at "
                     + juce::String (BinauralRenderer::lowestSampleRate / 1000.0, 0) + " kHz to "
                     + juce::String (BinauralRenderer::highestSampleRate / 1000.0, 0) + " kHz");
    if (const auto scene = services.getSceneMembership().getScene().acrossProcessesProblem(); scene.isNotEmpty())
        notices.add ("Sources in other processes are not shown: " + scene);

    const auto text = notices.joinIntoString ("\n");
    // Most checks find nothing new; returning here spares a layout several times a second.
    // Visibility is compared too, since it decides whether the label gets any space.
    if (text == noticeLabel.getText() && noticeLabel.isVisible() == text.isNotEmpty())
        return;
    noticeLabel.setText (text, juce::dontSendNotification);
    noticeLabel.setTooltip (text);
    noticeLabel.setVisible (text.isNotEmpty());
    resized();
}

void TessaravineAudioProcessorEditor::showHeadTrackingStatus()
{
    ticksSinceHeadStatus = 0;
    auto* tracker = services.getHeadTracker();
    const auto state = tracker->getState();
    const auto colour = state == HeadTracker::State::receiving   ? window_look::accent
                        : state == HeadTracker::State::off        ? window_look::mutedText
                        : state == HeadTracker::State::portUnavailable ? window_look::warning
                                                                  : window_look::text;
    // Unsaved settings override the colour of the tracker's state, in both toggle positions, so
    // the warning shows whether the panel is open or closed.
    const auto unsaved = tracker->hasUnsavedSettings();
    headTrackingButton.setColour (juce::TextButton::textColourOffId, unsaved ? window_look::warning : colour);
    headTrackingButton.setColour (juce::TextButton::textColourOnId, unsaved ? window_look::warning : colour);
    headTrackingButton.setTooltip ("Head tracking: " + tracker->describeStatus());
    if (headTrackingPanel->isVisible())
        headTrackingPanel->refresh();
}

void TessaravineAudioProcessorEditor::setUpdateAvailable (bool available)
{
    updateAvailable = available;
    // The dot is drawn by paint() and is no component of its own, so the change shows only after a
    // repaint.
    repaint();
}

void serveWindows (TessaravineAudioProcessor& processor, PluginServices& services)
{
    // The services are captured by reference and must outlive the factory. The new window is
    // handed over as a raw pointer, for the caller to own.
    processor.setEditorFactory ([&services] (TessaravineAudioProcessor& p) -> juce::AudioProcessorEditor* {
        return new TessaravineAudioProcessorEditor (p, services);
    });
}
} // namespace tessaravine
