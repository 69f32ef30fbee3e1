// Opens the plug-in's own window through the VST3 view interface, in a real X11 window.
#include "HostedPlugin.h"
#include "support/MessagePump.h"

#if ! JUCE_WINDOWS
 #include "harness/TemporaryHome.h"

 #include <sys/stat.h>
#endif

#include <thread>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

using testing_support::pumpMessages;
using testing_support::pumpUntil;

namespace
{
// JUCE 7's host-side X11 embedding posts resize callbacks that do not check whether their
// window still exists: let them all run before a window goes away.
void closeWindow (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    pumpMessages (100);
    editor.reset();
    // Messages posted during the destruction get a turn here, before the caller opens another
    // window or counts components.
    pumpMessages (10);
}

// Gives the caller ownership of a visible editor, or null if the plug-in made none, so callers
// assert before using it. The tests declare the editor after the instance, so it is destroyed
// first even when an assertion returns early.
std::unique_ptr<juce::AudioProcessorEditor> openOnDesktop (juce::AudioPluginInstance& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor != nullptr)
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (50);
    }
    return editor;
}
} // namespace

TEST (HostWindow, OpensAtItsSizeAndTheViewConstrainsResizing)
{
    auto instance = hosted::load();
    ASSERT_NE (instance, nullptr);
    auto editor = openOnDesktop (*instance);
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (editor->getPeer(), nullptr);

    // The size may settle only after messages have run, so it is polled for up to ten seconds; a
    // failure prints the size reached.
    EXPECT_TRUE (pumpUntil ([&] { return editor->getWidth() == 420 && editor->getHeight() == 520; }, 10000))
        << editor->getWidth() << " x " << editor->getHeight();

    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    // The first case is below both minimums and must grow to 360 x 430, the second is above both
    // maximums and must shrink to 640 x 720, and 500 x 600 lies between them and must stay as
    // asked.
    for (const auto& c : { Case { 100, 100, 360, 430 }, Case { 2000, 2000, 640, 720 }, Case { 500, 600, 500, 600 } })
    {
        editor->setSize (c.w, c.h);
        pumpMessages (20);
        EXPECT_EQ (editor->getWidth(), c.expectedW) << c.w;
        EXPECT_EQ (editor->getHeight(), c.expectedH) << c.h;
    }

    closeWindow (editor);
}

TEST (HostWindow, OpensAndClosesWhileAudioRuns)
{
    auto instance = hosted::load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };
    // Renders blocks back to back with no pause, so windows open and close against a busy
    // processor. The block size matches the 256 given to prepareToPlay, which has to finish before
    // this thread starts.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);
        while (running)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            instance->processBlock (buffer, midi);
            // The flag is only ever cleared, so one bad block is remembered to the end.
            for (int c = 0; c < 2; ++c)
                if (! std::isfinite (buffer.getMagnitude (c, 0, 256)))
                    allFinite = false;
            ++blocks;
        }
    });

    // Taken before the first editor exists, so any component left on the desktop by the 21
    // openings shows as a difference at the end.
    const int baselineWindows = juce::Desktop::getInstance().getNumComponents();
    {
        auto warmUp = openOnDesktop (*instance); // fonts and caches
        closeWindow (warmUp);
    }
   #if defined (__GLIBC__)
    // Read after the warm-up, so what the first window allocates for good is not counted as
    // growth.
    const auto heapBefore = mallinfo2().uordblks;
   #endif

    for (int round = 0; round < 20; ++round)
    {
        auto editor = openOnDesktop (*instance);
        ASSERT_NE (editor, nullptr);
        closeWindow (editor);
    }

   #if defined (__GLIBC__)
    const auto heapAfter = mallinfo2().uordblks;
   #endif
    // The thread must be joined before releaseResources, or a block could still be rendering while
    // the processor lets its resources go.
    running = false;
    audio.join();
    instance->releaseResources();

    EXPECT_GT (blocks.load(), 20);
    EXPECT_TRUE (allFinite.load());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), baselineWindows);
   #if defined (__GLIBC__)
    // Both readings are unsigned, so they are cast first: a heap that shrank would otherwise wrap
    // to a huge number and fail. Two MiB over 20 windows tolerates about 100 KB each.
    EXPECT_LT (static_cast<long long> (heapAfter) - static_cast<long long> (heapBefore), 2LL * 1024 * 1024)
        << "the heap grew by " << (heapAfter - heapBefore) << " bytes over 20 windows";
   #endif
}

#if ! JUCE_WINDOWS // FIFOs and /dev/zero are POSIX's
TEST (HostWindow, OpensAtOnceWhateverIsAtThePresetPath)
{
    // A FIFO or a symlink to /dev/zero where the preset file belongs: the window reads the file
    // as it opens, and used to hang the host there.
    const auto makeFifo = [] (const juce::File& f) { return mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; };
    const auto linkToZero = [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, true); };
    // The two lambdas have different types, so both are wrapped in std::function to share one
    // list.
    for (const auto& make : { std::function<bool (const juce::File&)> (makeFifo), std::function<bool (const juce::File&)> (linkToZero) })
    {
        testing_support::TemporaryHome home;
        home.presetFile().getParentDirectory().createDirectory();
        // A plain blocking open of a FIFO without a writer waits for one, and /dev/zero never
        // reaches an end of file. A hang would show as a test that does not finish.
        ASSERT_TRUE (make (home.presetFile()));

        auto instance = hosted::load();
        ASSERT_NE (instance, nullptr);
        auto editor = openOnDesktop (*instance);
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (editor->isShowing());
        closeWindow (editor);
    }
}
#endif
