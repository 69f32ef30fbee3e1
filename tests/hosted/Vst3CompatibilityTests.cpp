// What a host and a saved project see of the VST3 must never change: the factory, the classes,
// the buses, every parameter's number, texts and flags, the program list, and the state bytes.
// The fixtures were written by the release that hosts' projects were saved with; this build must
// read the same answers, take its states back to the same sound and save the same bytes.
//
// TESSARAVINE_WRITE_VST3_FIXTURES=1 writes the fixtures from the module under test instead (only
// ever from a build whose answers are known good).
#include "HostedPlugin.h"
#include "harness/RawVst3Host.h"
#include "harness/RepeatableNoise.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace
{
using namespace rawvst3;

// Each platform's own: class IDs reach a Windows host in another byte order, and the sound of a
// platform's C library may differ in the last bits.
juce::File fixtureFolder()
{
   #if JUCE_WINDOWS
    return juce::File (TESSARAVINE_TESTS_DIR).getChildFile ("fixtures/vst3/windows");
   #else
    return juce::File (TESSARAVINE_TESTS_DIR).getChildFile ("fixtures/vst3/linux");
   #endif
}

bool writingFixtures()
{
    return juce::SystemStats::getEnvironmentVariable ("TESSARAVINE_WRITE_VST3_FIXTURES", {}) == "1";
}

std::vector<char> readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const char*> (block.getData());
    return { data, data + block.getSize() };
}

void writeBytes (const juce::File& file, const std::vector<char>& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
}

// The same noise every time, in both channels (different in each).
void fillNoise (std::vector<float>& left, std::vector<float>& right, uint32_t start)
{
    RepeatableNoise noise { start };
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = noise.next();
        right[i] = noise.next();
    }
}

// A second of noise through an instance, in 512-sample blocks at 48 kHz; what it sounds like, as
// a few sums that any change of the sound moves.
struct Sound
{
    double energy[2] {};
    double weighted[2] {};
    bool equalsInput = true;

    std::string text() const
    {
        std::ostringstream out;
        out.precision (12);
        out << energy[0] << ' ' << energy[1] << ' ' << weighted[0] << ' ' << weighted[1] << ' ' << equalsInput;
        return out.str();
    }
};

Sound listen (Plugin& plugin)
{
    constexpr int blockSize = 512, blocks = 94;
    std::vector<float> inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize);
    float* in[] = { inL.data(), inR.data() };
    float* out[] = { outL.data(), outR.data() };
    Sound sound;
    for (int b = 0; b < blocks; ++b)
    {
        fillNoise (inL, inR, static_cast<uint32_t> (b + 1));
        plugin.process (in, out, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = static_cast<double> (b * blockSize + i) / (blocks * blockSize);
            sound.energy[0] += outL[i] * outL[i];
            sound.energy[1] += outR[i] * outR[i];
            sound.weighted[0] += outL[i] * t;
            sound.weighted[1] += outR[i] * t;
            sound.equalsInput = sound.equalsInput && outL[i] == inL[i] && outR[i] == inR[i];
        }
    }
    return sound;
}

Sound parseSound (const std::string& text)
{
    std::istringstream in (text);
    Sound sound;
    in >> sound.energy[0] >> sound.energy[1] >> sound.weighted[0] >> sound.weighted[1] >> sound.equalsInput;
    return sound;
}

std::string parameterValues (Plugin& plugin)
{
    std::ostringstream out;
    out.precision (17);
    for (Steinberg::int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        plugin.controller->getParameterInfo (i, info);
        out << info.id << '=' << plugin.controller->getParamNormalized (info.id) << ' ';
    }
    return out.str();
}

// The projects the fixtures stand for: placed by host automation, once with the host's bypass on.
struct SavedProject
{
    const char* name;
    bool hostBypassed;
};

const SavedProject savedProjects[] = { { "placed", false }, { "placed-host-bypassed", true } };

void placeAsAProjectWould (Plugin& plugin, bool hostBypassed)
{
    ParameterChanges changes;
    const std::pair<const char*, double> values[] = {
        { "Source X", 0.8 },  { "Source Y", 0.25 }, { "Source Direction", 0.75 }, { "Listener Direction", 0.4 },
        { "Surface Blur", 0.1 }, { "Output", 0.5 }, { "Mix", 0.7 },
    };
    for (auto [title, value] : values)
        changes.add (plugin.idOf (title), { { 0, value } });
    if (hostBypassed)
        changes.add (0x62797073, { { 0, 1.0 } });
    std::vector<float> silence (64, 0.0f);
    float* buffers[] = { silence.data(), silence.data() };
    plugin.process (buffers, buffers, 64, &changes);
}

struct Vst3Compatibility : ::testing::Test
{
    Module module { hosted::moduleBinary().getFullPathName().toStdString() };
    HostApplication host;
};
} // namespace

TEST_F (Vst3Compatibility, AHostReadsTheSameIdentityAsProjectsWereSavedWith)
{
    ASSERT_NE (module.factory, nullptr);
    const auto identity = describeIdentity (module, host);
    const auto fixture = fixtureFolder().getChildFile ("identity.txt");
    if (writingFixtures())
    {
        fixture.getParentDirectory().createDirectory();
        fixture.replaceWithText (identity, false, false, "\n");
    }

    std::istringstream expected (fixture.loadFileAsString().toStdString()), actual (identity);
    std::string expectedLine, actualLine;
    int line = 0;
    while (std::getline (expected, expectedLine))
    {
        ++line;
        ASSERT_TRUE (std::getline (actual, actualLine)) << "missing from line " << line << ": " << expectedLine;
        EXPECT_EQ (actualLine, expectedLine) << "line " << line;
    }
    EXPECT_FALSE (std::getline (actual, actualLine)) << "more than the fixture: " << actualLine;
}

TEST_F (Vst3Compatibility, SavedProjectsReopenWithTheSameSoundAndSaveTheSameBytes)
{
    for (const auto& project : savedProjects)
    {
        SCOPED_TRACE (project.name);
        const auto stateFile = fixtureFolder().getChildFile (juce::String (project.name) + ".state");
        const auto expectationFile = fixtureFolder().getChildFile (juce::String (project.name) + ".expected");

        if (writingFixtures())
        {
            Plugin saving (module, host);
            ASSERT_TRUE (saving.isValid());
            saving.setup (48000.0, 512);
            saving.start();
            placeAsAProjectWould (saving, project.hostBypassed);
            saving.stop();
            writeBytes (stateFile, saving.getState());
        }

        const auto saved = readBytes (stateFile);
        ASSERT_FALSE (saved.empty());

        Plugin reopened (module, host);
        ASSERT_TRUE (reopened.isValid());
        reopened.setup (48000.0, 512);
        EXPECT_EQ (reopened.setState (saved), Steinberg::kResultOk);
        reopened.start();
        const auto values = parameterValues (reopened);
        const auto sound = listen (reopened);
        reopened.stop();

        if (writingFixtures())
            expectationFile.replaceWithText (values + "\n" + sound.text() + "\n", false, false, "\n");

        juce::StringArray expected;
        expected.addLines (expectationFile.loadFileAsString());
        ASSERT_GE (expected.size(), 2);
        EXPECT_EQ (values, expected[0].toStdString());
        const auto expectedSound = parseSound (expected[1].toStdString());
        for (int ear = 0; ear < 2; ++ear)
        {
            EXPECT_NEAR (sound.energy[ear], expectedSound.energy[ear], 1e-6 * expectedSound.energy[ear]);
            EXPECT_NEAR (sound.weighted[ear], expectedSound.weighted[ear], 1e-6 * std::abs (expectedSound.energy[ear]));
        }
        EXPECT_EQ (sound.equalsInput, expectedSound.equalsInput);
        EXPECT_EQ (sound.equalsInput, project.hostBypassed);

        // Saved again, the bytes are those the release wrote: it reads them back as they were.
        EXPECT_EQ (reopened.getState(), saved);
    }
}

#if ! JUCE_WINDOWS
// An outside validator: Ardour's VST3 scanner loads the module, walks its factory, makes an
// instance and notes what it finds, as Ardour does before it lists a plug-in.
TEST_F (Vst3Compatibility, ArdoursScannerListsItAsBefore)
{
    SKIP_WHERE_OUTSIDE_HOSTS_CANNOT_LOAD();
    juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    const auto copy = home.getFile().getChildFile ("Tessaravine.vst3");
    ASSERT_TRUE (hosted::bundle().copyDirectoryTo (copy));

    juce::ChildProcess scanner;
    ASSERT_TRUE (scanner.start (juce::StringArray { "env", "HOME=" + home.getFile().getFullPathName(),
                                                    "LD_LIBRARY_PATH=/usr/lib/ardour7", "/usr/lib/ardour7/ardour-vst3-scanner",
                                                    "-f", copy.getFullPathName() }));
    const auto output = scanner.readAllProcessOutput();
    ASSERT_TRUE (scanner.waitForProcessToFinish (60000));
    EXPECT_EQ (scanner.getExitCode(), 0u) << output;

    const auto caches = home.getFile().getChildFile (".cache/ardour7/vst").findChildFiles (juce::File::findFiles, false, "*.v3i");
    ASSERT_EQ (caches.size(), 1) << output;
    const auto found = caches[0].loadFileAsString().fromFirstOccurrenceOf ("<VST3Info", true, false)
                           .upToFirstOccurrenceOf ("/>", true, false);
    const auto fixture = fixtureFolder().getChildFile ("ardour-scan.txt");
    if (writingFixtures())
        fixture.replaceWithText (found + "\n", false, false, "\n");
    EXPECT_EQ (found, fixture.loadFileAsString().trimEnd());
}
#endif
