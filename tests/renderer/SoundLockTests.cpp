// The sound, locked from one version to the next: renders of a fixed set of placements, moves and
// settings, each reduced to a fingerprint of its exact output and compared with the fingerprints
// committed in sound-lock.txt. A change to the model, the chain or the smoothing that moves a
// single bit of any of them fails here. A change meant to change the sound regenerates the file
// with scripts/update-sound-lock.sh, in a commit that says why.
//
// The fingerprints are exact for this build on x86-64 Linux (glibc's libm), with SSE2, with AVX2
// and with the plain loops alike: all three give the same bits. Other C libraries may round the
// few transcendental functions the renderer takes from them (the smoothing and gain coefficients,
// JUCE's shelf design) differently; the Windows build is held to the Linux render within 1e-5 by
// its own test under Wine instead.
#include "renderer/BinauralRenderer.h"
#include "support/FourWideForms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using namespace tessaravine;

namespace
{
struct LockCase
{
    const char* name;
    double rate;
    int blockSize;
    float x, y, source, listener, blur; // where it starts
    bool moves;                         // then glides somewhere else and back, block by block
    float mix, outputDb;
};

// Settled and moving, near and far, partly and fully wet, quiet and loud, odd block sizes, two rates.
const LockCase lockCases[] = {
    { "far-front-settled", 48000.0, 512, 0.0f, 0.9f, 180.0f, 0.0f, 0.3f, false, 1.0f, -6.0f },
    { "near-left-settled-loud", 44100.0, 37, -0.07f, 0.02f, 90.0f, 10.0f, 0.8f, false, 1.0f, 6.0f },
    { "behind-settled-mixed", 96000.0, 512, 0.1f, -0.35f, 20.0f, -45.0f, 0.0f, false, 0.3f, 0.0f },
    { "orbit-moving", 48000.0, 37, 0.25f, 0.0f, -90.0f, 0.0f, 0.5f, true, 1.0f, 0.0f },
    { "close-moving-loud-single-samples", 44100.0, 1, 0.03f, -0.02f, 0.0f, 120.0f, 1.0f, true, 1.0f, 6.0f },
    { "far-moving-mixed", 96000.0, 512, -0.8f, -0.5f, 45.0f, -170.0f, 0.6f, true, 0.3f, -6.0f },
};

constexpr double lockSeconds = 1.5;

struct Targets
{
    std::atomic<float> x, y, source, listener, blur;
    PlacementTargets pointers() { return { &x, &y, &source, &listener, &blur }; }
};

// FNV-1a over the bits of every output sample, left and right interleaved.
struct Fingerprint
{
    std::uint64_t hash = 14695981039346656037ull;
    double sumOfSquares = 0.0;
    std::int64_t samples = 0;

    void add (float sample)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &sample, sizeof bits);
        for (int i = 0; i < 4; ++i)
        {
            hash ^= (bits >> (8 * i)) & 0xffu;
            hash *= 1099511628211ull;
        }
        sumOfSquares += static_cast<double> (sample) * sample;
        ++samples;
    }

    std::string text() const
    {
        std::ostringstream out;
        out << std::hex << hash;
        return out.str();
    }
};

// What the plug-in tells the renderer of a head tracker before each block.
enum class HeadTracker
{
    absent,        // no tracker: the command-line render, the tests
    straightAhead, // tracking on and nothing received yet, or the head straight ahead
    offline,       // the host renders offline: the head turn is dropped
};

// A stereo source whose channels differ: noise on the left, a swept tone on the right.
Fingerprint render (const LockCase& c, HeadTracker head = HeadTracker::absent)
{
    Targets targets;
    targets.x = c.x;
    targets.y = c.y;
    targets.source = c.source;
    targets.listener = c.listener;
    targets.blur = c.blur;
    BinauralRenderer renderer (targets.pointers());
    renderer.prepare (c.rate);

    const int total = static_cast<int> (c.rate * lockSeconds);
    const auto block = static_cast<size_t> (c.blockSize);
    std::vector<float> left (block), right (block), outLeft (block), outRight (block);
    juce::Random random (1234);
    double phase = 0.0;
    Fingerprint fingerprint;
    for (int done = 0; done < total; done += c.blockSize)
    {
        if (c.moves)
        {
            // Out and back once over the render: every smoother moves the whole time.
            const float t = static_cast<float> (done) / static_cast<float> (total);
            const float swing = t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
            targets.x = juce::jlimit (-1.0f, 1.0f, c.x + 0.6f * swing);
            targets.y = juce::jlimit (-1.0f, 1.0f, c.y - 0.4f * swing);
            targets.source = wrapDegrees (c.source + 170.0f * swing);
            targets.listener = wrapDegrees (c.listener - 95.0f * swing);
            targets.blur = juce::jlimit (0.0f, 1.0f, c.blur + 0.5f - swing);
        }
        for (size_t i = 0; i < block; ++i)
        {
            left[i] = random.nextFloat() - 0.5f;
            phase += (200.0 + 4000.0 * static_cast<double> (done) / total) / c.rate;
            right[i] = static_cast<float> (0.4 * std::sin (juce::MathConstants<double>::twoPi * phase));
        }
        if (head == HeadTracker::straightAhead)
            renderer.setHeadTurn (0.0f);
        else if (head == HeadTracker::offline)
            renderer.dropHeadTurn();
        renderer.render (left.data(), right.data(), outLeft.data(), outRight.data(), c.blockSize,
                         { c.mix, c.outputDb });
        for (size_t i = 0; i < block; ++i)
        {
            fingerprint.add (outLeft[i]);
            fingerprint.add (outRight[i]);
        }
    }
    return fingerprint;
}

std::map<std::string, std::string> readLock()
{
    std::map<std::string, std::string> lock;
    std::ifstream in (TESSARAVINE_SOUND_LOCK);
    std::string line;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string name, hash;
        if (fields >> name >> hash)
            lock[name] = hash;
    }
    return lock;
}
} // namespace

TEST (SoundLock, EveryLockedRenderIsTheSameToTheBit)
{
    // scripts/update-sound-lock.sh sets this to write the fingerprints instead of checking them.
    if (const char* update = std::getenv ("TESSARAVINE_UPDATE_SOUND_LOCK"); update != nullptr && *update != 0)
    {
        std::ofstream out (TESSARAVINE_SOUND_LOCK);
        out << "# The sound lock: FNV-1a 64 of each render's output bits (tests/renderer/SoundLockTests.cpp).\n"
               "# Regenerate only with scripts/update-sound-lock.sh, in a commit that says why the sound changed.\n";
        for (const auto& c : lockCases)
            out << c.name << " " << render (c).text() << "\n";
        GTEST_SKIP() << "wrote " << TESSARAVINE_SOUND_LOCK;
    }

    const auto lock = readLock();
    for (const auto& form : testing_support::fourWideForms())
    {
        testing_support::ScopedFourWideForm use (form);
        for (const auto& c : lockCases)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", " << form.name);
            const auto fingerprint = render (c);
            ASSERT_TRUE (lock.count (c.name)) << "no fingerprint for " << c.name << ": run scripts/update-sound-lock.sh";
            EXPECT_EQ (fingerprint.text(), lock.at (c.name))
                << "the sound changed (output RMS now " << std::sqrt (fingerprint.sumOfSquares / fingerprint.samples) << ")";
        }
    }
}

TEST (SoundLock, AHeadTrackerWithNothingToSayLeavesEveryRenderAsLocked)
{
    const auto lock = readLock();
    for (const auto head : { HeadTracker::straightAhead, HeadTracker::offline })
        for (const auto& c : lockCases)
        {
            SCOPED_TRACE (c.name);
            ASSERT_TRUE (lock.count (c.name));
            EXPECT_EQ (render (c, head).text(), lock.at (c.name));
        }
}
