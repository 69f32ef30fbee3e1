#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace testing_support
{
// Points the plug-in at a site for the lifetime of the object.
struct SiteOverride
{
    explicit SiteOverride (const juce::String& address) { setenv ("TESSARAVINE_SITE", address.toRawUTF8(), 1); }
    ~SiteOverride() { setenv ("TESSARAVINE_SITE", "http://127.0.0.1:9", 1); }
};

inline juce::String feedWith (const juce::String& entry)
{
    return "{\"products\": {\"other\": {\"name\": \"Other\", \"latest_version\": \"9.9.9\"}, " + entry + "}}";
}
} // namespace testing_support
