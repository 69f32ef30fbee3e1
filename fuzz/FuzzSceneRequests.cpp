// libFuzzer target: the scene's requests file may hold anything another program, a damaged disk
// or a hostile process left in it. A request read moves a source only within its ranges, and
// every gesture it opens is closed.
#include "SharedFileFuzzing.h"

#include "services/scene/SceneRequests.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

using namespace tessaravine;

using fuzzing::within;

namespace
{
constexpr std::uint32_t ownProcess = 11;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto now = fuzzing::firstHeartbeat (data, size, 16 + 8);

    const auto requests = SceneRequests::requestsIn (data, size, ownProcess, now);
    for (const auto& r : requests)
        if (r.order <= 0 || r.fields == 0 || r.fields > 7 || r.requester == ownProcess
            || ((r.fields & SourceEdit::position) != 0 && ! (within (r.x, 1.0f) && within (r.y, 1.0f)))
            || ((r.fields & SourceEdit::sourceDirection) != 0 && ! within (r.sourceDegrees, 180.0f))
            || ((r.fields & SourceEdit::listenerDirection) != 0 && ! within (r.listenerDegrees, 180.0f)))
            std::abort();

    // Read twice and then gone: each field's gestures are opened and closed alike.
    SceneRequests::Gestures gestures;
    std::map<std::pair<int, int>, int> open; // (order, field bit): begins less ends
    for (const auto& turn : { requests, requests, std::vector<SceneRequests::Request> {} })
        for (const auto& e : gestures.follow (turn))
            for (int bit = 0; bit < 3; ++bit)
                if ((e.edit.fields & (1u << bit)) != 0 && e.edit.step != SourceEdit::Step::change)
                    open[{ e.order, bit }] += e.edit.step == SourceEdit::Step::begin ? 1 : -1;
    for (const auto& [key, count] : open)
        if (count != 0)
            std::abort();

    // A whole turn on the bytes as a file: one of ours comes out whole, anyone else's as it was.
    const auto file = fuzzing::scratchFolder().getChildFile ("Scene.requests");
    file.replaceWithData (data, size);
    const bool ours = SceneRequests::classify (data, size) != SlotFile::Contents::notOurs;
    {
        SceneRequests owner (file, ownProcess);
        owner.ask (22, 1, SourceEdit { SourceEdit::Step::change, SourceEdit::position, 0.5f, 0.5f, 0, 0 });
        owner.exchange();
        if (owner.getProblem().isNotEmpty() == ours)
            std::abort();
    }
    juce::MemoryBlock after;
    file.loadFileAsData (after);
    if (ours ? after.getSize() != 16 + 56 * SceneRequests::slotCount : after != juce::MemoryBlock (data, size))
        std::abort();
    return 0;
}
