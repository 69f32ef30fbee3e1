// Unloading the module while its window's update check still waits on a slow server.
#include "HostedPlugin.h"
#include "support/LoopbackHttpServer.h"

using namespace testing_support;

TEST (ModuleUnload, ReturnsPromptlyWhileAnUpdateCheckWaits)
{
    auto slow = HttpAnswer::ok ("{\"products\": {\"tessaravine\": {\"latest_version\": \"2\"}}}");
    // The three times work together: an unload that waited for this answer would take at least 20
    // s, well over the 8 s allowed below. The probe is a separate process and inherits the site
    // variable, which therefore has to be set before it starts.
    slow.delayMs = 20000;
    LoopbackHttpServer server ([slow] (const juce::String&) { return slow; });
    setenv ("TESSARAVINE_SITE", server.address().toRawUTF8(), 1);

    juce::ChildProcess probe;
    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (probe.start (juce::StringArray { TESSARAVINE_UNLOAD_PROBE, hosted::bundle().getFullPathName() }));
    const auto output = probe.readAllProcessOutput();
    const bool finished = probe.waitForProcessToFinish (30000);
    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    // Set before the assertions, so a failing one cannot leave later tests pointing at this
    // server, which ends with the test.
    setenv ("TESSARAVINE_SITE", "http://127.0.0.1:9", 1);

    ASSERT_TRUE (finished) << output;
    EXPECT_EQ (probe.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("module unloaded")) << output;
    EXPECT_EQ (server.requestedPaths(), juce::StringArray ({ "/products.json" })) << "the window did ask";
    EXPECT_LT (elapsed, 8000u) << output;
}
