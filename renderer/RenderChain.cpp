#include "RenderChain.h"

namespace tessaravine
{

namespace
{
constexpr double trimSmoothingMs = 45.0;

// Each ear's diffuser: two allpass sections in series. The ears differ only in their delays,
// which decorrelates them.
struct DiffuserSection
{
    float delayMs, feedback;
};
constexpr DiffuserSection diffuserSections[2][2] = { { { 1.07f, 0.38f }, { 3.23f, 0.43f } },
                                                     { { 1.31f, 0.38f }, { 3.8f, 0.43f } } };

float delaySamples (const DiffuserSection& section, double sampleRate) noexcept
{
    return std::max (static_cast<float> (static_cast<double> (section.delayMs) * sampleRate * 0.001), 1.0f);
}

} // namespace

RenderChain::FilterSettings RenderChain::filterSettingsOf (const PlacementValues<float>& f) noexcept
{
    using lanes::broadcast;
    return { broadcast (f.airCoefficient),      broadcast (f.surfaceACoefficient),   broadcast (f.surfaceBCoefficient),
             broadcast (f.rearShadeCoefficient), broadcast (f.surfaceAmount),         broadcast (1.0f - f.surfaceAmount),
             broadcast (1.0f - f.cues.rearShade) };
}

void RenderChain::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    sourceDelay.prepare (sampleRate, sourceDelaySeconds);

    diffusersFitFour = diffusersFitEight = true;
    for (int ear = 0; ear < 2; ++ear)
        for (int s = 0; s < 2; ++s)
        {
            auto& section = diffusers[ear][s];
            section.line.prepare (sampleRate, diffuserBufferSeconds);
            section.delay = clampReadDelay (delaySamples (diffuserSections[ear][s], sampleRate), section.line.size());
            section.feedback = diffuserSections[ear][s].feedback;
            // Read before the pass writes: a pass must reach back past all its samples.
            diffusersFitFour = diffusersFitFour && section.line.fitsPass<4> (section.delay, 5.0f);
            diffusersFitEight = diffusersFitEight && section.line.fitsPass<8> (section.delay, 9.0f);
        }

    trimSmoother.coefficient = smoothingCoefficient (sampleRate, trimSmoothingMs);
    startAgain();
    prepared = true;
}

void RenderChain::clearAudioHistory() noexcept
{
    sourceDelay.clear();
    for (auto& ear : diffusers)
        for (auto& section : ear)
            section.line.clear();
    filters = EarFilters();
    limiters[0] = limiters[1] = Limiter();
}

bool RenderChain::carriesOnlyFiniteState() const noexcept
{
    const lanes::Float4 carried[] = { filters.air,   filters.surfaceA, filters.surfaceB, filters.shade,
                                      filters.shelf0, filters.shelf1,  shelfLanes.b0,    shelfLanes.b1,
                                      shelfLanes.b2,  shelfLanes.a1,   shelfLanes.a2 };
    for (const auto& four : carried)
    {
        float values[4];
        lanes::store (values, four);
        for (const auto value : values)
            if (! std::isfinite (value))
                return false;
    }
    return std::isfinite (appliedShelfDb) && std::isfinite (trimSmoother.value) && std::isfinite (limiters[0].gain)
        && std::isfinite (limiters[1].gain);
}

void RenderChain::startAgain() noexcept
{
    setShelfGain (0.0f);
    trimSmoother.value = 1.0f;
    clearAudioHistory();
}

double RenderChain::ringDownSeconds (double sampleRate) noexcept
{
    // The stages run in series, so the sum of their own ring-down times bounds the whole.
    const double nepers = 4.5 * std::log (10.0); // 90 dB

    // The one-poles at the lowest cutoffs the placement can give them: air, the surface pair (at
    // the surface amount's ceiling) and rear shading.
    using namespace model_facts;
    const double surfaceFloorHz = double (surfaceCutoffTopHz) - double (surfaceAmountCeiling) * double (surfaceCutoffSpanHz);
    double seconds = 0.0;
    for (const double cutoffHz : { double (airCutoffFloorHz), surfaceFloorHz, surfaceFloorHz * double (surfaceSecondCutoffShare),
                                   double (rearShadeCutoffFloorHz) })
        seconds += nepers / (juce::MathConstants<double>::twoPi * cutoffHz);

    // The shelf's poles sit at its frequency over the square root of A (its gain's square root),
    // lowest at the shelf's ceiling, and decay at pole frequency / 2Q.
    const double a = std::pow (10.0, double (proximityShelfCeilingDb) / 40.0);
    const double poleRadiansPerSecond = juce::MathConstants<double>::twoPi * proximityShelfHz / std::sqrt (a);
    seconds += nepers / (poleRadiansPerSecond / (2.0 * static_cast<double> (proximityShelfQ)));

    // Each allpass loses its feedback factor once per trip round its delay.
    double slowestEar = 0.0;
    for (const auto& ear : diffuserSections)
    {
        double earSeconds = 0.0;
        for (const auto& section : ear)
            earSeconds += nepers / -std::log (static_cast<double> (section.feedback))
                        * static_cast<double> (delaySamples (section, sampleRate)) / sampleRate;
        slowestEar = std::max (slowestEar, earSeconds);
    }
    return seconds + slowestEar;
}

bool RenderChain::trimRestsOn (float target) const noexcept
{
    return restsOn (trimSmoother, target);
}

const RenderChain::ShelfCoefficients& RenderChain::setShelfGain (float shelfDb) noexcept
{
    // b0, b1, b2, a0, a1, a2, normalised by a0 as JUCE's coefficient sets are.
    const auto raw = juce::dsp::IIR::ArrayCoefficients<float>::makeLowShelf (sampleRate, proximityShelfHz, proximityShelfQ,
                                                                             decibelsToGain (shelfDb));
    const float a0Inverse = raw[3] != 0.0f ? 1.0f / raw[3] : 0.0f;
    appliedShelfDb = shelfDb;
    shelfLanes = { lanes::broadcast (raw[0] * a0Inverse), lanes::broadcast (raw[1] * a0Inverse),
                   lanes::broadcast (raw[2] * a0Inverse), lanes::broadcast (raw[4] * a0Inverse),
                   lanes::broadcast (raw[5] * a0Inverse) };
    return shelfLanes;
}
} // namespace tessaravine
