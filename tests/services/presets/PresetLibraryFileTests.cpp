// The preset library's file shared by several processes, in a temporary home folder.
#include "harness/TemporaryHome.h"
#include "services/presets/PresetLibrary.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace tessaravine;

using namespace testing_support;

// Starts three child processes that each save forty presets into one shared file, and reads that
// file repeatedly until all have exited. A read that reports a problem ends the test at once; the
// closing checks then look for every writer's presets by name.
TEST (PresetLibraryFile, WritersInSeveralProcessesLoseNothing)
{
    TemporaryHome home;
    const auto file = home.presetFile();
    constexpr int writers = 3, presetsEach = 40;

    // Held by pointer because a juce::ChildProcess can be neither copied nor moved when the vector
    // grows.
    std::vector<std::unique_ptr<juce::ChildProcess>> processes;
    for (int w = 0; w < writers; ++w)
    {
        processes.push_back (std::make_unique<juce::ChildProcess>());
        // Zero stream flags leave the output uncaptured, so a child cannot stall on a pipe nobody
        // reads.
        ASSERT_TRUE (processes.back()->start (juce::StringArray { TESSARAVINE_PRESET_WRITER, file.getFullPathName(),
                                                                  "Writer" + juce::String (w), juce::String (presetsEach) },
                                              0));
    }

    // While they write, the file is always whole: the old library or the new one.
    const auto running = [&] {
        for (auto& p : processes)
            if (p->isRunning())
                return true;
        return false;
    };
    int reads = 0;
    while (running())
    {
        // Until a first save creates the file there is nothing to check, and the turn is not
        // counted.
        if (file.existsAsFile())
        {
            const auto contents = readPresetFile (file);
            ASSERT_TRUE (contents.problem.isEmpty()) << contents.problem;
            ++reads;
        }
        juce::Thread::sleep (1);
    }
    for (auto& p : processes)
        EXPECT_EQ (p->getExitCode(), 0u);

    const auto contents = readPresetFile (file);
    // 3 * 40 = 120; a save overwriting another's would leave fewer.
    EXPECT_EQ (contents.presets.size(), static_cast<size_t> (writers * presetsEach));
    // The names run from "Writer0 1" to "Writer2 40"; the total alone could hide a duplicate
    // standing in for a missing one.
    for (int w = 0; w < writers; ++w)
        for (int i = 1; i <= presetsEach; ++i)
            EXPECT_GE (findPresetIndex (contents.presets, "Writer" + juce::String (w) + " " + juce::String (i)), 0)
                << w << " " << i;
    std::cout << "[ measured ] " << reads << " reads of the file while " << writers << " processes wrote it" << std::endl;
}
