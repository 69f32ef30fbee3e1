// The comparison: OpenAL Soft's HRTF renderer for one source on a loopback device at 48 kHz,
// stereo float, measured the same way as tessaravine-bench (thread CPU time per output frame).
// Built only when Debian's libopenal-dev is installed (scripts/bench.sh installs it).
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "ThreadCpuClock.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace
{
template <typename T>
T load (const char* name)
{
    // The extension functions are looked up by name at run time, and the result is null where the
    // library lacks one. T must be the pointer type that belongs to the name, since the cast
    // checks nothing.
    return reinterpret_cast<T> (alcGetProcAddress (nullptr, name));
}

// Returns CPU nanoseconds per stereo frame, or -1 when the loopback extension is missing, which
// then appears as -1.0 in the table.
double run (bool moving, int blockSize, double seconds)
{
    const auto openLoopback = load<LPALCLOOPBACKOPENDEVICESOFT> ("alcLoopbackOpenDeviceSOFT");
    const auto render = load<LPALCRENDERSAMPLESSOFT> ("alcRenderSamplesSOFT");
    if (openLoopback == nullptr || render == nullptr)
        return -1.0;

    // A loopback device plays to no hardware: it mixes when render is called, on the calling
    // thread, so the thread clock sees the work.
    ALCdevice* device = openLoopback (nullptr);
    // Pairs of attribute and value, closed by a 0. The format must match the out buffer: two
    // floats per frame.
    const ALCint attributes[] = { ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                  ALC_FREQUENCY, 48000, ALC_HRTF_SOFT, ALC_TRUE, 0 };
    ALCcontext* context = alcCreateContext (device, attributes);
    alcMakeContextCurrent (context);

    ALCint hrtf = 0;
    alcGetIntegerv (device, ALC_HRTF_STATUS_SOFT, 1, &hrtf);
    if (hrtf != ALC_HRTF_ENABLED_SOFT)
        std::fprintf (stderr, "warning: HRTF is not enabled (status %d)\n", hrtf);

    // One second of noise, looped, as the source.
    std::vector<float> noise (48000);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-0.25f, 0.25f);
    for (auto& s : noise)
        s = uniform (random);
    ALuint buffer = 0, source = 0;
    alGenBuffers (1, &buffer);
    alBufferData (buffer, AL_FORMAT_MONO_FLOAT32, noise.data(), static_cast<ALsizei> (noise.size() * sizeof (float)), 48000);
    alGenSources (1, &source);
    alSourcei (source, AL_BUFFER, static_cast<ALint> (buffer));
    alSourcei (source, AL_LOOPING, AL_TRUE);
    // OpenAL looks along negative z with x to the right, so the still source is ahead and to the
    // right, 2.5 units away.
    alSource3f (source, AL_POSITION, 1.5f, 0.0f, -2.0f);
    alSourcePlay (source);

    std::vector<float> out (static_cast<size_t> (blockSize) * 2);
    const int warmUp = 48000 / blockSize, blocks = static_cast<int> (seconds * 48000 / blockSize);
    double cpu = 0.0;
    const double emptyTiming = emptyTimingSeconds();
    for (int block = -warmUp; block < blocks; ++block)
    {
        const double t = (block + warmUp) * blockSize / 48000.0;
        const double start = threadCpuSeconds();
        // The move sits inside the timed region, so its cost counts. The source circles at a
        // radius of 3, starting straight ahead at (0, 0, -3).
        if (moving)
            alSource3f (source, AL_POSITION, static_cast<float> (3.0 * std::sin (t)), 0.0f, static_cast<float> (-3.0 * std::cos (t)));
        render (device, out.data(), blockSize);
        if (block >= 0)
            cpu += threadCpuSeconds() - start - emptyTiming;
    }

    // The source goes before the buffer, because a buffer still attached to a source cannot be
    // deleted. Likewise the context is released before it is destroyed, and the device is closed
    // last.
    alDeleteSources (1, &source);
    alDeleteBuffers (1, &buffer);
    alcMakeContextCurrent (nullptr);
    alcDestroyContext (context);
    alcCloseDevice (device);
    return cpu / (static_cast<double> (blocks) * blockSize) * 1e9;
}
} // namespace

int main (int argc, char* argv[])
{
    double seconds = 10.0;
    // --seconds is recognised only as the first argument; otherwise each case measures 10 seconds.
    if (argc > 2 && std::strcmp (argv[1], "--seconds") == 0)
        seconds = std::atof (argv[2]);

    std::printf ("%-10s%-7s%-12s\n", "scenario", "block", "ns/frame");
    for (bool moving : { false, true })
        for (int blockSize : { 64, 512 })
            std::printf ("%-10s%-7d%-12.1f\n", moving ? "moving" : "settled", blockSize, run (moving, blockSize, seconds));
    return 0;
}
