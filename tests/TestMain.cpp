#include <gtest/gtest.h>

#include <cstdlib>
#include <juce_events/juce_events.h>

// Every test runs with JUCE's message manager alive, as inside a host.
int main (int argc, char** argv)
{
    // Windows opened by tests check for updates: never against the real site. Port 9 on the
    // loopback address refuses at once; tests that want a feed point this at their own server.
   #if defined (_WIN32)
    _putenv_s ("TESSARAVINE_SITE", "http://127.0.0.1:9");
   #else
    setenv ("TESSARAVINE_SITE", "http://127.0.0.1:9", 1);
   #endif

    testing::InitGoogleTest (&argc, argv);

   #if ! defined (_WIN32)
    // Nor the user's files: each test process has a home folder of its own (presets, head
    // tracking, the scene shared between processes), so tests running side by side never meet.
    const auto home = juce::File::createTempFile ("tessaravine-tests");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
   #endif

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
   #if ! defined (_WIN32)
    home.deleteRecursively();
   #endif
    return result;
}
