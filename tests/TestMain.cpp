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
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
