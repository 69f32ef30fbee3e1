#pragma once

#include "Identity.h"

#include <juce_core/juce_core.h>

namespace tessaravine
{

// <user application data>/Vantol Audio/Tessaravine: the user's presets, head-tracking settings and
// the scene shared across processes live here, and nothing of a project.
inline juce::File getUserFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (identity::companyName)
        .getChildFile (identity::productName);
}
} // namespace tessaravine
