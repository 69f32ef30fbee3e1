#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support
{
// Points HOME (and so the user's application-data folder) at a fresh folder for the lifetime of
// the object, so no test ever reads or writes the real user's files.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        saveVariable ("HOME", savedHome);
        saveVariable ("XDG_CONFIG_HOME", savedConfig);
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~TemporaryHome()
    {
        restoreVariable ("HOME", savedHome);
        restoreVariable ("XDG_CONFIG_HOME", savedConfig);
        folder.deleteRecursively();
    }

    juce::File path() const { return folder; }
    juce::File presetFile() const
    {
        return folder.getChildFile (".config/Vantol Audio/Tessaravine/UserPresets.xml");
    }

private:
    static void saveVariable (const char* name, std::optional<std::string>& into)
    {
        if (const char* value = std::getenv (name))
            into = value;
    }

    static void restoreVariable (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tessaravine-home", "", false);
    std::optional<std::string> savedHome, savedConfig;
};
} // namespace testing_support
