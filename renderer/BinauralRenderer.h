#pragma once

// Everything the plug-in renders with: the source delay line, three binaural taps, each ear's
// filters and diffuser, the proximity shelf, the smoothers, the limiter and the dry/wet mix.
// It allocates only in prepare(); render() is real-time safe.

#include "PlacementValues.h"
#include "PlacementSnapshot.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <limits>

// The five placement parameters as the host leaves them: read once per sample, or once per run of
// eight samples while the placement is settled.
struct PlacementTargets
{
    const std::atomic<float>* sourceX = nullptr;
    const std::atomic<float>* sourceY = nullptr;
    const std::atomic<float>* sourceDirection = nullptr;
    const std::atomic<float>* listenerDirection = nullptr;
    const std::atomic<float>* blur = nullptr;
};

// Per-block values, read once at the start of each rendered block.
struct BlockSettings
{
    float mix = 1.0f;
    float outputDb = 0.0f;
};

class BinauralRenderer
{
public:
    explicit BinauralRenderer (PlacementTargets targets);

    void prepare (double sampleRate);

    // Renders in place. right may equal left for a mono input; the output is written to both
    // outLeft and outRight (which are the same buffers as the inputs in the plug-in).
    void render (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples,
                 BlockSettings settings) noexcept;

    PlacementSnapshot getSnapshot() const noexcept { return snapshot.load(); }

    // Silences everything the chain remembers of the audio (delay lines, filters, diffusers,
    // limiter) and keeps the smoothed placement: rendering then resumes from silence where the
    // source was. Real-time safe.
    void clearAudioHistory() noexcept;

    // How long the output goes on after the input stops: the longest tap delay plus the time the
    // chain takes to ring down by 90 dB. Safe to read from any thread.
    double getTailSeconds() const noexcept { return tailSeconds.load (std::memory_order_relaxed); }

    // The fast paths: runs of eight samples while the placement is settled (nothing derived from
    // it changes, so it is reused), runs of four while it moves, and shelf coefficients kept while
    // their gain is. Off, every sample takes the straightforward path: tests compare the two.
    void setFastPathsEnabled (bool enabled) noexcept { fastPathsEnabled = enabled; }

    // Read-only views for tests and tools.
    float getLimiterGain (int index) const noexcept { return limiterGains[index]; }
    const juce::dsp::IIR::Coefficients<float>& getProximityCoefficients() const noexcept { return *proximityCoefficients; }
    int getProximityRefreshCount() const noexcept { return proximityRefreshCount; }

private:
    // The values one sample's smoothed placement decides, with the inputs they came from.
    struct PlacementFrame : PlacementValues<float>
    {
        float x = 0, y = 0, sourceDegrees = 0, listenerDegrees = 0, blur = 0; // the smoothed inputs
        bool valid = false;

        bool hasInputs (float x, float y, float sourceDegrees, float listenerDegrees, float blur) const noexcept;
        void setInputs (float x, float y, float sourceDegrees, float listenerDegrees, float blur) noexcept; // and valid
    };

    // The block's mix and output gains, computed once per block.
    struct BlockGains
    {
        float dry = 1, wet = 0, output = 1;
    };

    void computeFrame (float x, float y, float sourceDegrees, float listenerDegrees, float blur) noexcept;

    // While the placement moves, the frame's values are left in the last run's last lane until
    // something reads them (most runs are followed by another): this takes them out.
    void completeFrame() noexcept;
    void publishSnapshot (const PlacementGeometry& g) noexcept;
    void accumulateTap (const TapReading& tap, float level, float tapGain, float& sumLeft, float& sumRight) const noexcept;
    void refreshProximityShelf (float shelfDb) noexcept;

    static constexpr int proximityRefreshInterval = 32; // samples of a block between shelf refreshes

    static float loadTarget (const std::atomic<float>* value) noexcept { return value->load (std::memory_order_relaxed); }

    // One sample of the straightforward chain: smoothers, placement, filters, limiter, mix.
    void renderSample (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int j,
                       const BlockGains& gains) noexcept;

    // The same chain while the placement moves, in runs of four samples whose placement is
    // computed at once (MovingChain.cpp): every whole run from `start` on. Returns the first sample
    // it did not render.
    int renderMovingRuns (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int start,
                          int numSamples, const BlockGains& gains) noexcept;
    static constexpr int movingRunLength = 4;
    int renderRunsOfFour (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int start,
                          int numSamples, const BlockGains& gains) noexcept;
#if TESSARAVINE_MODEL_MATH_AVX
    int renderRunsOfFourAvx2 (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int start,
                              int numSamples, const BlockGains& gains) noexcept;
#endif

    // The five smoothed inputs of a run's samples.
    struct SmoothedRun
    {
        alignas (16) float x[movingRunLength];
        alignas (16) float y[movingRunLength];
        alignas (16) float sourceDegrees[movingRunLength];
        alignas (16) float listenerDegrees[movingRunLength];
        alignas (16) float blur[movingRunLength];
    };
    void stepSmoothers (SmoothedRun& run, int sample) noexcept;

    // The chain after the placement for those four samples, in lanes. Returns false, having done
    // nothing, when a delay is too short or too long for that.
    bool renderChainRun (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int start,
                         const PlacementValues<lanes::Float4>& values, const BlockGains& gains, bool& trimHeld) noexcept;

    // Everything after the placement for sample j: filters, limiter and mix. Returns whether the
    // level trim stayed where it was.
    bool renderChainSample (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int j,
                            const PlacementValues<float>& values, const BlockGains& gains) noexcept;

    // The same chain while nothing about the placement moves: from sample `start` on, as long as
    // the targets leave every smoother where it is. Returns the first sample it did not render
    // (`start` when the placement is not settled).
    int renderSettled (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int start,
                       int numSamples, const BlockGains& gains) noexcept;
    class SettledChain; // renderSettled's working copy of the chain (SettledChain.cpp)

    PlacementTargets targets;

    double sampleRate = 44100.0;
    SourceDelayLine sourceDelay;
    EarState ears[2];
    OnePoleLowPass rearShadeFilters[2];
    SecondOrderState proximityShelves[2];
    // One coefficient set, rewritten in place, so both ears switch at the same sample and the
    // audio thread never allocates or frees one.
    juce::dsp::IIR::Coefficients<float>::Ptr proximityCoefficients;
    float limiterGains[2] = { 1.0f, 1.0f };

    ParameterSmoother xSmoother, ySmoother;
    AngleSmoother sourceDirectionSmoother, listenerDirectionSmoother;
    ParameterSmoother blurSmoother, trimSmoother;

    SharedPlacementSnapshot snapshot;
    std::atomic<double> tailSeconds { 0.0 };
    PlacementFrame frame;
    PlacementValues<lanes::Float4> lastRun; // the moving runs' placement, computed in place
    bool frameInLastRun = false; // the frame's inputs are set, its values are lastRun's last lane
    bool fastPathsEnabled = true;
    bool lastSampleWasSettled = false; // the frame was reused and the trim did not move
    float appliedShelfDb = std::numeric_limits<float>::quiet_NaN();
    int proximityRefreshCount = 0;
};
