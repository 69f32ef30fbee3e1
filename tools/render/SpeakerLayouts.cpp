/*
 * Turns a layout's name or a WAV channel mask into an ordered list of loudspeakers, and a
 * loudspeaker's azimuth and distance into a place on the plan. A list's order carries meaning:
 * entry i is the loudspeaker of channel i. Names are looked up in one fixed table, while a mask
 * gets a table of its own at each call, since some angles depend on which bits are set.
 */
#include "SpeakerLayouts.h"

#include "renderer/PlacementModel.h"

#include <cmath>

namespace tessaravine
{
namespace
{
Loudspeaker pair (const char* label, float azimuth, float elevation = 0.0f)
{
    return { label, azimuth, elevation, false };
}

struct NamedLayout
{
    const char* name;
    SpeakerLayout speakers;
};

// The table is built at the first call and lives as long as the program, so the returned reference
// stays valid.
const std::vector<NamedLayout>& namedLayouts()
{
    const Loudspeaker l = pair ("L", 30.0f), r = pair ("R", -30.0f), c = pair ("C", 0.0f);
    const Loudspeaker lfe { "LFE", 0.0f, 0.0f, true };
    const Loudspeaker ls = pair ("Ls", 110.0f), rs = pair ("Rs", -110.0f);
    // The layouts list the rear pair before the side pair because its mask bits, 4 and 5, come
    // before the sides' 9 and 10.
    const Loudspeaker lrs = pair ("Lrs", 135.0f), rrs = pair ("Rrs", -135.0f);
    const Loudspeaker lss = pair ("Lss", 90.0f), rss = pair ("Rss", -90.0f);
    const Loudspeaker ltf30 = pair ("Ltf", 30.0f, 30.0f), rtf30 = pair ("Rtf", -30.0f, 30.0f);
    const Loudspeaker ltf45 = pair ("Ltf", 45.0f, 30.0f), rtf45 = pair ("Rtf", -45.0f, 30.0f);
    const Loudspeaker ltr110 = pair ("Ltr", 110.0f, 30.0f), rtr110 = pair ("Rtr", -110.0f, 30.0f);
    const Loudspeaker ltr135 = pair ("Ltr", 135.0f, 30.0f), rtr135 = pair ("Rtr", -135.0f, 30.0f);

    // BS.2051's systems B (0+5+0), C (2+5+0), D (4+5+0), I (0+7+0) and J (4+7+0); 7.1.2 takes
    // J's front heights.
    static const std::vector<NamedLayout> layouts {
        { "5.0", { l, r, c, ls, rs } },
        { "5.1", { l, r, c, lfe, ls, rs } },
        { "7.0", { l, r, c, lrs, rrs, lss, rss } },
        { "7.1", { l, r, c, lfe, lrs, rrs, lss, rss } },
        { "5.1.2", { l, r, c, lfe, ls, rs, ltf30, rtf30 } },
        { "5.1.4", { l, r, c, lfe, ls, rs, ltf30, rtf30, ltr110, rtr110 } },
        { "7.1.2", { l, r, c, lfe, lrs, rrs, lss, rss, ltf45, rtf45 } },
        { "7.1.4", { l, r, c, lfe, lrs, rrs, lss, rss, ltf45, rtf45, ltr135, rtr135 } },
    };
    return layouts;
}
} // namespace

std::optional<SpeakerLayout> layoutNamed (const juce::String& name)
{
    for (const auto& layout : namedLayouts())
        if (name.trim() == layout.name)
            return layout.speakers;
    return std::nullopt;
}

juce::StringArray layoutNames()
{
    juce::StringArray names;
    for (const auto& layout : namedLayouts())
        names.add (layout.name);
    return names;
}

std::optional<SpeakerLayout> layoutOfChannelMask (juce::uint32 mask, int channels)
{
    // The table below ends at bit 17, so a higher bit has no loudspeaker. The count keeps one
    // loudspeaker per channel: 0x3F has six bits set and is refused for an eight-channel file.
    if (mask == 0 || mask >= (1u << 18) || juce::countNumberOfBits (mask) != channels)
        return std::nullopt;

    // The surrounds' angles depend on which others are there: alone, a pair is at ±110 (5.1 is
    // written with either); with both pairs, the back pair is the rear one and the side pair the
    // sides, as in 7.1, whose front heights are also wider.
    const bool backPair = (mask & 0x30) != 0, sidePair = (mask & 0x600) != 0;
    // 0x3F has the back pair alone, at ±110; 0x63F has both pairs, so back is 135, side 90 and the
    // front heights 45.
    const bool sevenBased = backPair && sidePair;
    const float back = sevenBased ? 135.0f : 110.0f, side = sevenBased ? 90.0f : 110.0f;
    const float frontHeight = sevenBased ? 45.0f : 30.0f;

    // Indexed by mask bit, so the entries must stay in bit order.
    const Loudspeaker bits[] = {
        pair ("L", 30.0f), pair ("R", -30.0f), pair ("C", 0.0f), { "LFE", 0.0f, 0.0f, true },
        pair (sevenBased ? "Lrs" : "Ls", back), pair (sevenBased ? "Rrs" : "Rs", -back),
        pair ("Lc", 15.0f), pair ("Rc", -15.0f), pair ("Cs", 180.0f),
        pair (sevenBased ? "Lss" : "Ls", side), pair (sevenBased ? "Rss" : "Rs", -side),
        pair ("Tc", 0.0f, 90.0f),
        pair ("Ltf", frontHeight, 30.0f), pair ("Ctf", 0.0f, 30.0f), pair ("Rtf", -frontHeight, 30.0f),
        pair ("Ltr", back, 30.0f), pair ("Ctr", 180.0f, 30.0f), pair ("Rtr", -back, 30.0f),
    };
    SpeakerLayout layout;
    for (int bit = 0; bit < 18; ++bit)
        if ((mask & (1u << bit)) != 0)
            layout.push_back (bits[bit]);
    return layout;
}

PlanPlace placeOnThePlan (float azimuthDegrees, float metres)
{
    // The inverse of the plug-in's distance law, metres = r^exponent * span + nearest.
    using namespace model_facts;
    // Without the lower limit, pow could get a negative base and return NaN; at nearestMetres the
    // radius is 0.
    const auto clamped = juce::jlimit (nearestMetres, static_cast<float> (farthestMetres), metres);
    const auto radius = std::pow ((clamped - nearestMetres) / distanceSpanMetres, 1.0f / distanceExponent);
    const auto azimuth = juce::degreesToRadians (azimuthDegrees);
    PlanPlace place;
    // Azimuth grows to the left but X to the right, hence the minus. Azimuth 30 at radius 1 gives
    // x -0.5, y 0.87 and direction 150, which points back at the centre.
    place.x = -radius * std::sin (azimuth);
    place.y = radius * std::cos (azimuth);
    place.direction = juce::radiansToDegrees (std::atan2 (-place.x, -place.y));
    return place;
}
} // namespace tessaravine
