#pragma once

// The window's colours, which every part of it shares (the map has its own, in SourceMapLook.h).

#include <juce_graphics/juce_graphics.h>

namespace tessaravine::window_look
{
const juce::Colour text { 0xFFF3EFE7 };
const juce::Colour mutedText { 0xFF8F9897 };
const juce::Colour button { 0xFF1B222B };
const juce::Colour buttonOn { 0xFF273342 };
const juce::Colour background { 0xFF0B0D10 };
const juce::Colour headerTop { 0xFF202632 };
const juce::Colour panelBottom { 0xFF101318 };
const juce::Colour bodyTop { 0xFF15191F };
const juce::Colour headerOutline { 0x32FFFFFF };
const juce::Colour bodyOutline { 0x18FFFFFF };
const juce::Colour accent { 0xFFE1B866 };
const juce::Colour updateDot { 0xFFFF3B30 };
const juce::Colour warning { 0xFFFFB454 };
// The control row's bypass while it is on.
const juce::Colour switchOn { 0xFF6B5426 };
} // namespace tessaravine::window_look
