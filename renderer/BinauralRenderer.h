#pragma once

// The whole render: the smoothers follow the host's placement parameters sample by sample, the
// placement model turns each sample's smoothed placement into what the chain does, and the chain
// (RenderChain.h) renders it. It allocates only in prepare(); render() is real-time safe.
//
// Most samples take a shortcut that changes no arithmetic: while the placement is settled, what
// it decides is reused and the chain renders four samples at once with it; while it moves, the
// placement of four samples is computed at once and the chain renders them together.

#include "PlacementSnapshot.h"
#include "RenderChain.h"

#include <atomic>
#include <type_traits>

namespace tessaravine
{

// The five placement parameters as the host leaves them: read once per sample, or once per run of
// four samples while the placement is settled.
struct PlacementTargets
{
    const std::atomic<float>* sourceX = nullptr;
    const std::atomic<float>* sourceY = nullptr;
    const std::atomic<float>* sourceDirection = nullptr;
    const std::atomic<float>* listenerDirection = nullptr;
    const std::atomic<float>* blur = nullptr;
};

// The five placement inputs of one sample, as the host set them or as the smoothers made them.
struct PlacementInputs
{
    float x = 0, y = 0, sourceDegrees = 0, listenerDegrees = 0, blur = 0;

    static PlacementInputs load (const PlacementTargets& targets) noexcept
    {
        // A value that is not a number would stay in its smoother: it is read as 0, the centre of
        // every range, which the model's clamps then keep inside the plan.
        const auto read = [] (const std::atomic<float>* value) { return lanes::finiteOrZero (value->load (std::memory_order_relaxed)); };
        return { read (targets.sourceX), read (targets.sourceY), read (targets.sourceDirection),
                 read (targets.listenerDirection), read (targets.blur) };
    }

    // Bitwise equality: the same inputs give the same outputs, to the last bit.
    bool sameBitsAs (const PlacementInputs& other) const noexcept
    {
        return sameBits (x, other.x) && sameBits (y, other.y) && sameBits (sourceDegrees, other.sourceDegrees)
            && sameBits (listenerDegrees, other.listenerDegrees) && sameBits (blur, other.blur);
    }
};

// The placement targets sample by sample through one render call, for a host that moves them
// within its block (VST3 automation follows the host's lines): each array holds the value for
// every sample of the call. The render then follows them without being cut into parts, and looks
// ahead along them as it does along its own smoothers.
struct PlacementTargetLanes
{
    const float* x = nullptr;
    const float* y = nullptr;
    const float* sourceDegrees = nullptr;
    const float* listenerDegrees = nullptr;
    const float* blur = nullptr;

    PlacementInputs at (int sample) const noexcept
    {
        const auto read = [sample] (const float* lane) { return lanes::finiteOrZero (lane[sample]); };
        return { read (x), read (y), read (sourceDegrees), read (listenerDegrees), read (blur) };
    }
};

// The turn of a tracked head, in degrees to the left: a straight ramp to each new target, short
// enough to follow a head and long enough to leave no step in the sound.
struct HeadTurnRamp
{
    static constexpr double rampSeconds = 0.005;

    float value = 0.0f;
    float target = 0.0f;

    void prepare (double sampleRate) noexcept;
    // Starts a ramp from where the turn is now; the same target again changes nothing.
    void setTarget (float degrees) noexcept;
    void jumpTo (float degrees) noexcept;
    float step() noexcept;
    bool rests() const noexcept { return remaining == 0; }

private:
    float increment = 0.0f;
    int remaining = 0;
    int length = 1;
};

// The five smoothers that take the placement inputs from where they were to the host's targets,
// and the head's turn, which is added to the listener's smoothed direction.
struct PlacementSmoothers
{
    ParameterSmoother x, y;
    AngleSmoother sourceDegrees, listenerDegrees;
    ParameterSmoother blur;
    HeadTurnRamp headTurn;

    // Jumps to the targets, with the time constants for this rate.
    void prepare (const PlacementInputs& targets, double sampleRate) noexcept;
    // One sample towards the targets.
    PlacementInputs step (const PlacementInputs& targets) noexcept;
    // Whether every smoother rests on its target: a step would leave it where it is.
    bool restOn (const PlacementInputs& targets) const noexcept;
    bool holdOnlyFiniteValues() const noexcept;
    PlacementInputs values() const noexcept { return { x.value, y.value, sourceDegrees.value, listenerFacing(), blur.value }; }

private:
    // A head turned to the left turns the listener anticlockwise on the plan. With no turn, the
    // listener's direction is the parameter's, to the bit.
    float listenerFacing() const noexcept
    {
        return headTurn.value == 0.0f ? listenerDegrees.value : wrapDegrees (listenerDegrees.value - headTurn.value);
    }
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

    // The rates the model renders at: below 1 kHz its filters and delays have no meaning (and
    // stop being finite). Above, the cues hold up to 4.1 MHz and fail from 4.2 MHz, where the
    // float steps of the smoothers and filters grow too coarse for their time constants; 64 times
    // 48 kHz keeps clear of that. Every format and tool refuses the rest.
    static constexpr double lowestSampleRate = 1000.0;
    static constexpr double highestSampleRate = 3072000.0;
    static constexpr bool rendersAt (double sampleRate) noexcept
    {
        return sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate;
    }

    // At a rate rendersAt() accepts.
    void prepare (double sampleRate);

    // Renders in place. right may equal left for a mono input; the output is written to both
    // outLeft and outRight (which are the same buffers as the inputs in the plug-in). The targets
    // are the parameters' values, or, given lanes, the lanes' values sample by sample.
    void render (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples,
                 BlockSettings settings, const PlacementTargetLanes* targetLanes = nullptr) noexcept;

    PlacementSnapshot getSnapshot() const noexcept { return snapshot.load(); }

    // The tracked head's turn to the left, in degrees, for the blocks from this one on: the
    // listener glides there in HeadTurnRamp::rampSeconds. 0 is no turn, and with no turn the
    // render is the same as without head tracking, to the bit. Audio thread, before render().
    void setHeadTurn (float degreesLeft) noexcept { smoothers.headTurn.setTarget (degreesLeft); }
    // No head turn from here on, without a glide (an offline render has no head in it).
    void dropHeadTurn() noexcept { smoothers.headTurn.jumpTo (0.0f); }

    // The placement jumps to the targets as they are now, as prepare() leaves it, instead of gliding
    // there: for hosts that hand over their values only with the first block after preparing (LV2's
    // control ports). Real-time safe.
    void settleOnTargets() noexcept;

    // Silences everything the chain remembers of the audio (delay lines, filters, diffusers,
    // limiter) and keeps the smoothed placement: rendering then resumes from silence where the
    // source was. Real-time safe.
    void clearAudioHistory() noexcept { chain.clearAudioHistory(); }

    // How long the output goes on after the input stops: the longest tap delay plus the time the
    // chain takes to ring down by 90 dB. Safe to read from any thread.
    double getTailSeconds() const noexcept { return tailSeconds.load (std::memory_order_relaxed); }
    // The rate of the last prepare() (44.1 kHz before the first). Audio thread.
    double getSampleRate() const noexcept { return sampleRate; }

    // Read-only views for tests and tools.
    float getLimiterGain (int ear) const noexcept { return chain.getLimiterGain (ear); }
    float getProximityShelfDb() const noexcept { return chain.getProximityShelfDb(); }

private:
    // The values one sample's smoothed placement decides, with the inputs they came from.
    struct PlacementFrame : PlacementValues<float>
    {
        PlacementInputs inputs; // the smoothed inputs
        bool valid = false;

        bool hasInputs (const PlacementInputs& smoothed) const noexcept { return valid && inputs.sameBitsAs (smoothed); }
        void setInputs (const PlacementInputs& smoothed) noexcept
        {
            inputs = smoothed;
            valid = true;
        }
    };

    // The five smoothed inputs of a run's samples.
    static constexpr int runLength = 4;
    template <size_t length>
    struct SmoothedRun
    {
        alignas (32) float x[length];
        alignas (32) float y[length];
        alignas (32) float sourceDegrees[length];
        alignas (32) float listenerDegrees[length];
        alignas (32) float blur[length];

        void set (int i, const PlacementInputs& p) noexcept
        {
            x[i] = p.x, y[i] = p.y, sourceDegrees[i] = p.sourceDegrees, listenerDegrees[i] = p.listenerDegrees, blur[i] = p.blur;
        }
        PlacementInputs at (int i) const noexcept { return { x[i], y[i], sourceDegrees[i], listenerDegrees[i], blur[i] }; }
    };

    void computeFrame (const PlacementInputs& smoothed) noexcept;
    // While the placement moves, the frame's values are left in the last run's last lane until
    // something reads them (most runs are followed by another): this takes them out.
    void completeFrame() noexcept;
    void publishSnapshot (float distanceMetres, float distanceNorm) noexcept;
    // Whether the block came out finite and everything the next one starts from is; if not, the
    // render starts again from silence at the targets, and the block's samples that are not
    // numbers are silenced. Nothing a host sends through the formats should get here (they keep
    // values that are not numbers and a second thread out): should anything still, the sound
    // heals within the block instead of staying lost.
    void healAfter (float* outLeft, float* outRight, int numSamples) noexcept;
    // The targets for a sample of the call: the lanes' if it has them, else the parameters'.
    PlacementInputs targetsAt (int sample) const noexcept
    {
        return lanesThisCall != nullptr ? lanesThisCall->at (sample) : targetsThisCall;
    }
    // Whether the targets stay those of `from` through `length` samples from there.
    bool targetsStay (const PlacementInputs& from, int start, int length) const noexcept;
    // Steps the smoothers towards the targets of `sample`, into lane i of a run.
    template <size_t length>
    void stepSmoothers (SmoothedRun<length>& run, int i, int sample) noexcept
    {
        run.set (i, smoothers.step (targetsAt (sample)));
    }

    // One sample: the smoothers step, the placement is computed unless they stayed where they
    // were, and the chain renders it.
    void renderSample (const ChainBuffers& io, int j, const BlockGains& gains) noexcept;

    // Four samples from j with their own values: at once where the delays allow, else one by one.
    // Returns whether the trim stayed where it was on the last.
    bool renderPass (const PlacementValues<lanes::Float4>& four, const ChainBuffers& io, int j, const BlockGains& gains) noexcept;
#if TESSARAVINE_LANES_WIDE
    // Eight at once where the delays allow, else four and four.
    bool renderPass (const PlacementValues<lanes::Float8>& eight, const ChainBuffers& io, int j,
                     const BlockGains& gains) noexcept;
#endif

    // While nothing about the placement moves: from sample `start` on, as long as the targets
    // leave every smoother where it is, four samples at a time with the frame in every lane.
    // Returns the first sample it did not render (`start` when the placement is not settled).
    int renderSettled (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept;
    template <bool passesOfEight>
    int renderSettledPasses (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept;
#if TESSARAVINE_MODEL_MATH_AVX
    int renderSettledAvx2 (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept;
#endif

    // While the placement moves: every whole run of four from `start` on, the smoothers stepping
    // sample by sample and the four samples' placement computed at once. Returns the first sample
    // it did not render. Where the processor has AVX2 or AVX-512, runs of eight samples go first,
    // their placement computed eight at once, and the runs of four are built for AVX2.
    int renderMovingRuns (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept;
    int renderRunsOfFour (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept;
#if TESSARAVINE_MODEL_MATH_AVX
    int renderRunsOfFourAvx2 (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept;
    int renderRunsOfEightAvx512 (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept;
    int renderRunsOfEightAvx2 (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept;
#endif
    // The runs of four (V = lanes::Float4) or of eight (lanes::Float8).
    template <typename V>
    int renderRuns (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept;

    PlacementTargets targets;
    const PlacementTargetLanes* lanesThisCall = nullptr; // within render() only
    // The parameters' values as render() found them: they hold for the whole call.
    PlacementInputs targetsThisCall;

    double sampleRate = 44100.0;
    PlacementSmoothers smoothers;
    RenderChain chain;

    SharedPlacementSnapshot snapshot;
    std::atomic<double> tailSeconds { 0.0 };
    PlacementFrame frame;
    PlacementValues<lanes::Float4> lastRun; // the moving runs' placement, computed in place
#if TESSARAVINE_LANES_WIDE
    PlacementValues<lanes::Float8> lastEight; // the same for the runs of eight
#endif
    // 0 when the frame is whole; 4 or 8 when its inputs are set and its values are the last lane of
    // lastRun or lastEight.
    int frameInLastRunOf = 0;

    template <typename V>
    PlacementValues<V>& lastRunOf() noexcept
    {
        if constexpr (std::is_same_v<V, lanes::Float4>)
            return lastRun;
#if TESSARAVINE_LANES_WIDE
        else
            return lastEight;
#endif
    }

    // Which of the next run's samples the runs step beside each stage of the placement (0: none):
    // in a run of four, one after the geometry, the layout and the taps; in one of eight, one after
    // each of the first seven stages.
    template <int length>
    static constexpr int stepAfterStage (int stage) noexcept
    {
        static_assert (length == 4 || length == 8);
        static_assert (placement_stage::count >= 7);
        if constexpr (length == 8)
            return stage < 7 ? stage + 1 : 0;
        else
            return stage == placement_stage::geometry ? 1
                 : stage == placement_stage::layout   ? 2
                 : stage == placement_stage::taps     ? 3
                                                      : 0;
    }
    // Where the stream stands since the last prepare, on the chain's grid of periodic work: where a
    // host's blocks start never moves it.
    int streamPhase = 0;
    bool lastSampleWasSettled = false; // the frame was reused and the trim did not move
};
} // namespace tessaravine
