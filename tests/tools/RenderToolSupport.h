#pragma once

// What the render tool's tests share: running the built tool, writing and reading WAV files, and
// a fresh temporary folder for each test.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <optional>

namespace render_tool_tests
{
struct Result
{
    int exitCode = -1;
    juce::String output;
};

inline Result runTool (const juce::StringArray& args)
{
    juce::StringArray command { TESSARAVINE_RENDER_TOOL };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    // A tool that hangs (on a FIFO, say) is a failure, not a stuck test run. What it prints fits
    // in the pipe, so it can finish before anything reads it.
    Result r;
    if (! process.waitForProcessToFinish (60000))
    {
        process.kill();
        r.output = "the tool did not finish within a minute: ";
    }
    r.output << process.readAllProcessOutput();
    r.exitCode = static_cast<int> (process.getExitCode());
    return r;
}

// Written with the channel mask of `layout`, or of JUCE's usual layout for the channel count.
inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 24,
               std::optional<juce::AudioChannelSet> layout = {})
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        file.createOutputStream().release(), rate,
        layout.value_or (juce::AudioChannelSet::canonicalChannelSet (audio.getNumChannels())), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline juce::AudioBuffer<float> readWav (const juce::File& file, double* rate = nullptr, int* bits = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    return audio;
}

inline int onset (const juce::AudioBuffer<float>& audio, int channel)
{
    const float peak = audio.getMagnitude (channel, 0, audio.getNumSamples());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (channel, i)) > peak * 0.05f)
            return i;
    return -1;
}

class RenderTool : public testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File impulseFile (int channels, double rate)
    {
        juce::AudioBuffer<float> impulse (channels, static_cast<int> (rate / 4));
        impulse.clear();
        for (int c = 0; c < channels; ++c)
            impulse.setSample (c, 100, 0.5f);
        auto file = folder.getChildFile ("impulse.wav");
        writeWav (file, impulse, rate);
        return file;
    }
};
// Noise between -level and level: a seed gives the same samples every time.
inline juce::AudioBuffer<float> noise (int channels, int frames, int seed, float level = 0.25f)
{
    juce::AudioBuffer<float> audio (channels, frames);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, random.nextFloat() * (2.0f * level) - level);
    return audio;
}

// The same samples, to the bit.
inline bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;
    return true;
}
} // namespace render_tool_tests
