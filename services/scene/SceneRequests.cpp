/*
 * Carries edits of a source from the process that asks to the process that owns it, through a file
 * of fixed slots that both read and write. `ask` only merges an edit into `outgoing`, under the
 * mutex and without touching the disk. `exchange` takes a turn: under the file's lock it reads the
 * file, writes this process's slots, and picks out the requests aimed at this process.
 * `Gestures::follow` compares those with what it saw on earlier turns and gives back begin, change
 * and end edits for the caller to make. A slot carries the latest state, not a queue, so moves
 * between two turns collapse into one.
 */
#include "SceneRequests.h"

#include "services/files/XmlFile.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tessaravine
{

namespace
{
// A turn that can't get the file's lock in this time gives no edits; `outgoing` is untouched, so
// the next turn writes it.
constexpr int lockWaitMs = 50;
// A finished request reopened this long after its end starts afresh: its owner has read the end.
constexpr juce::int64 seenAfterMs = 250;
constexpr std::uint32_t allFields = SourceEdit::position | SourceEdit::sourceDirection | SourceEdit::listenerDirection;

using Header = SlotFile::Header;

// One asking process's latest request for one source, in the byte order of the machine.
struct Slot
{
    std::uint32_t requester; // the asking process's token; 0 for a free slot
    std::uint32_t sequence;  // a new number for every change of the request
    // Renewed by its requester on each turn that writes the slot; once it is stale, the slot
    // counts as free and its request as gone.
    std::int64_t heartbeatMs;
    std::int64_t changedMs;  // when the latest values were asked for: the latest wins
    std::uint32_t targetProcess;
    std::uint32_t targetOrder;
    std::uint32_t finished;  // 1: the gesture has ended
    std::uint32_t fields;    // SourceEdit::Fields: which values are asked for
    float x, y, sourceDegrees, listenerDegrees;
};
// 8 bytes for the first two members, 16 for the two times, 16 for the next four and 16 for the
// floats make 56, so there is no padding and processes agree on where each value lies.
static_assert (sizeof (Header) == 16 && sizeof (Slot) == 56, "the file's layout");

constexpr Header ourHeader { { 'T', 'S', 'V', 'R', 'E', 'Q', '1', '\0' }, SceneRequests::slotCount, sizeof (Slot) };
const SlotFile::Layout layout { &ourHeader, sizeof ourHeader, sizeof (Slot), SceneRequests::slotCount };

Slot slotIn (const void* bytes, size_t size, int index) noexcept
{
    return layout.slotAt<Slot> (bytes, size, index);
}

Slot slotIn (const juce::MemoryBlock& image, int index) noexcept
{
    return slotIn (image.getData(), image.getSize(), index);
}

bool isLive (const Slot& slot, juce::int64 now) noexcept
{
    return slot.requester != 0 && SlotFile::isFresh (slot.heartbeatMs, now);
}

// The limit itself passes: with 180, an angle of -180 is accepted, while 180.5, an infinity or a
// NaN is not.
bool within (float value, float limit) noexcept
{
    return std::isfinite (value) && std::abs (value) <= limit;
}

// Copies all four values whatever `fields` says; only those whose bit is set in `fields` mean
// anything to the taker.
SourceEdit editOf (SourceEdit::Step step, std::uint32_t fields, const SceneRequests::Request& r)
{
    SourceEdit edit;
    edit.step = step;
    edit.fields = fields;
    edit.x = r.x;
    edit.y = r.y;
    edit.sourceDegrees = r.sourceDegrees;
    edit.listenerDegrees = r.listenerDegrees;
    return edit;
}
} // namespace

juce::File SceneRequests::fileBeside (const juce::File& sceneFile)
{
    return sceneFile.getSiblingFile ("Scene.requests");
}

// The token must be the one this process's sources carry in the shared scene, since other
// processes address their requests by it.
SceneRequests::SceneRequests (juce::File file, std::uint32_t token)
    : processToken (token), slotFile (std::move (file), layout, "a Tessaravine scene requests file")
{
}

SceneRequests::~SceneRequests()
{
    bool holdsSlots = false;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto& [key, request] : outgoing)
        {
            request.finishedMs = 1; // long finished: given back with this last turn
            holdsSlots = holdsSlots || request.slot >= 0;
        }
    }
    // Called after the mutex is released, because `exchange` locks it again and it is not
    // recursive. If this turn fails, the slots free themselves once their heartbeat goes stale.
    if (holdsSlots)
        exchange();
}

void SceneRequests::ask (std::uint32_t process, int order, const SourceEdit& edit)
{
    const auto now = juce::Time::currentTimeMillis();
    const auto fields = edit.fields & allFields;
    const std::lock_guard<std::mutex> lock (mutex);
    auto found = outgoing.find (SceneSource::keyOf (process, order));
    if (found == outgoing.end())
    {
        if (edit.step == SourceEdit::Step::end)
            return; // nothing open to end
        found = outgoing.emplace (SceneSource::keyOf (process, order), Outgoing {}).first;
    }

    auto& request = found->second;
    // With an end at 1000 ms, a begin at 1100 keeps the old fields, as the owner may not have read
    // them yet; a begin at 1300 clears them, so only values of the new gesture are sent.
    if (edit.step != SourceEdit::Step::end && request.finishedMs != 0)
    {
        if (now - request.finishedMs > seenAfterMs)
            request.fields = 0; // a new gesture: the last one's values are its owner's now
        request.finishedMs = 0;
    }
    switch (edit.step)
    {
        // Leaves `request.fields` alone: there is no value to send yet, and a request without
        // fields claims no slot. A begin that no change follows never reaches the owner.
        case SourceEdit::Step::begin:
            request.open |= fields;
            break;
        case SourceEdit::Step::change:
            if ((fields & SourceEdit::position) != 0)
                request.x = edit.x, request.y = edit.y;
            if ((fields & SourceEdit::sourceDirection) != 0)
                request.sourceDegrees = edit.sourceDegrees;
            if ((fields & SourceEdit::listenerDirection) != 0)
                request.listenerDegrees = edit.listenerDegrees;
            request.fields |= fields;
            request.open |= fields;
            break;
        // Gestures on one source may overlap: with position and source direction open (3), ending
        // position (1) leaves 2, and the request is finished only when that ends too.
        case SourceEdit::Step::end:
            request.open &= ~fields;
            if (request.open == 0)
                request.finishedMs = now;
            break;
    }
    // The owner skips a sequence it has already seen, so without a new number this step would go
    // unnoticed.
    ++request.sequence;
    request.changedMs = now;
}

std::map<juce::int64, SceneRequests::Asked> SceneRequests::askedOfOthers() const
{
    // Finished requests stay in the list until a turn drops them, so a window can go on drawing
    // the asked values while the owner catches up. The registry calls this with its own lock held,
    // so nothing that holds this mutex may call back into the registry.
    std::map<juce::int64, Asked> asked;
    const std::lock_guard<std::mutex> lock (mutex);
    for (const auto& [key, request] : outgoing)
        if (request.fields != 0)
            asked[key] = { request.fields, request.x, request.y, request.sourceDegrees, request.listenerDegrees, request.finishedMs != 0 };
    return asked;
}

std::vector<SceneRequests::Edit> SceneRequests::exchange()
{
    std::vector<Edit> edits;
    // Nothing asked of others and nobody has written the file since the last turn: nothing can
    // have changed, until the requests read then may have gone stale.
    const auto now = juce::Time::currentTimeMillis();
    bool asking;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        asking = ! outgoing.empty();
    }
    // A negative difference means the clock was set back; the turn is then taken rather than put
    // off until the clock passes the old time.
    if (! asking && now - lastTurnMs >= 0 && now - lastTurnMs < SlotFile::renewAfterMs && slotFile.looksAsLeft())
        return edits;

    // Held from the read to the write, so two processes can't both find the same slot free and
    // claim it.
    FileLock lock (slotFile.getFile());
    if (! lock.enter (lockWaitMs))
        return edits;
    if (takeTurn (edits))
    {
        lastTurnMs = now;
        // Noted while the lock is still held, so another process's write can't come in between and
        // pass for our own.
        slotFile.noteAsLeft();
    }
    else
    {
        edits.clear();
        slotFile.forgetNote();
    }
    return edits;
}

juce::String SceneRequests::getProblem() const
{
    return slotFile.getProblem();
}

// The caller holds the file's lock. Gestures move on only after the write has succeeded, so
// requests met in a failed turn are still new to the next one.
bool SceneRequests::takeTurn (std::vector<Edit>& edits)
{
    juce::MemoryBlock image;
    if (! slotFile.read (image))
        return false;

    const auto now = juce::Time::currentTimeMillis();
    std::vector<std::pair<int, Slot>> writes;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Slots spoken for in this turn. The image was read before any claim, so without this two
        // new requests would both pick the same free slot.
        std::vector<bool> taken (slotCount, false);
        for (auto& [key, request] : outgoing)
        {
            // Another process may also have claimed the slot after our heartbeat went stale;
            // writing to it then would wipe out that process's request.
            if (request.slot >= 0 && slotIn (image, request.slot).requester != processToken)
                request.slot = -1; // the file was replaced under us: claimed again below
            if (request.slot >= 0)
                taken[static_cast<size_t> (request.slot)] = true;
        }

        for (auto it = outgoing.begin(); it != outgoing.end();)
        {
            auto& request = it->second;
            // A request that never had a value goes at once; one that had is kept a while after
            // its end, so its owner has time to read that end.
            const bool done = request.finishedMs != 0 && (request.fields == 0 || now - request.finishedMs > keepFinishedMs);
            if (done)
            {
                // An empty slot has requester 0, which marks it free. Its index stays in `taken`,
                // so no other request claims it this turn and `writes` never names one slot twice.
                if (request.slot >= 0)
                    writes.emplace_back (request.slot, Slot {});
                it = outgoing.erase (it);
                continue;
            }
            if (request.fields != 0 && request.slot < 0)
            {
                for (int i = 0; i < slotCount && request.slot < 0; ++i)
                    if (! taken[static_cast<size_t> (i)] && ! isLive (slotIn (image, i), now))
                        request.slot = i;
                if (request.slot >= 0)
                    taken[static_cast<size_t> (request.slot)] = true;
            }
            // Written even when nothing changed: the new heartbeat keeps the slot ours, while the
            // unchanged sequence tells the owner there is nothing to do. The key is split back
            // into the token (high 32 bits) and the order (low 32).
            if (request.slot >= 0) // else every slot is busy: asked again next turn
                writes.emplace_back (request.slot,
                                     Slot { processToken, request.sequence, now, request.changedMs,
                                            static_cast<std::uint32_t> (it->first >> 32),
                                            static_cast<std::uint32_t> (it->first & 0xffffffff),
                                            request.finishedMs != 0 ? 1u : 0u, request.fields, request.x, request.y,
                                            request.sourceDegrees, request.listenerDegrees });
            ++it;
        }
    }

    if (! slotFile.write (writes))
        return false;

    // The image predates our own writes, which doesn't matter here: requests made by this process
    // are left out.
    edits = gestures.follow (requestsIn (image.getData(), image.getSize(), processToken, now));
    return true;
}

SlotFile::Contents SceneRequests::classify (const void* bytes, size_t size) noexcept
{
    return SlotFile::classify (layout, bytes, size);
}

std::vector<SceneRequests::Request> SceneRequests::requestsIn (const void* bytes, size_t size, std::uint32_t ownProcess,
                                                               juce::int64 now)
{
    std::vector<Request> found;
    if (classify (bytes, size) == SlotFile::Contents::notOurs)
        return found;

    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (int i = 0; i < slotCount; ++i)
    {
        // An order above 0x7fffffff would turn negative as an `int`. The insertion into `seen`
        // stands last, so a slot refused by an earlier condition doesn't use up its pair; of two
        // that pass, the lower index wins.
        const auto slot = slotIn (bytes, size, i);
        // Only a live request for one of ours, from someone else, for something a source has,
        // within the parameters' ranges; one request per asker and source.
        if (! isLive (slot, now) || slot.requester == ownProcess || slot.targetProcess != ownProcess
            || slot.targetOrder == 0 || slot.targetOrder > 0x7fffffffu || slot.finished > 1u || slot.fields == 0
            || (slot.fields & ~allFields) != 0 || ! seen.emplace (slot.requester, slot.targetOrder).second)
            continue;
        // One bad value drops the whole request, but only fields that are asked for are checked.
        if (((slot.fields & SourceEdit::position) != 0 && ! (within (slot.x, 1.0f) && within (slot.y, 1.0f)))
            || ((slot.fields & SourceEdit::sourceDirection) != 0 && ! within (slot.sourceDegrees, 180.0f))
            || ((slot.fields & SourceEdit::listenerDirection) != 0 && ! within (slot.listenerDegrees, 180.0f)))
            continue;

        Request r;
        r.requester = slot.requester;
        r.sequence = slot.sequence;
        r.changedMs = slot.changedMs;
        r.order = static_cast<int> (slot.targetOrder);
        r.finished = slot.finished != 0;
        r.fields = slot.fields;
        r.x = slot.x;
        r.y = slot.y;
        r.sourceDegrees = slot.sourceDegrees;
        r.listenerDegrees = slot.listenerDegrees;
        found.push_back (r);
    }
    return found;
}

// `open` lasts from turn to turn. Fields 1, then 3, then 3 finished give begin 1 and change 1;
// begin 2 and change 3; change 3 and end 3. A drag that started and ended between two turns gives
// all three steps at once.
std::vector<SceneRequests::Edit> SceneRequests::Gestures::follow (std::vector<Request> live)
{
    // Two windows dragging one source: the values asked for last are made last, and stay.
    std::stable_sort (live.begin(), live.end(), [] (const Request& a, const Request& b) { return a.changedMs < b.changedMs; });

    std::vector<Edit> edits;
    std::set<std::pair<std::uint32_t, int>> present;
    for (const auto& r : live)
    {
        const auto key = std::make_pair (r.requester, r.order);
        present.insert (key);
        const auto known = open.find (key);
        if (known != open.end() && known->second.sequence == r.sequence)
            continue; // nothing new
        auto& gesture = open[key];
        gesture.sequence = r.sequence;

        if (const auto opening = r.fields & ~gesture.fields; opening != 0)
            edits.push_back ({ r.order, editOf (SourceEdit::Step::begin, opening, r) });
        gesture.fields |= r.fields;
        edits.push_back ({ r.order, editOf (SourceEdit::Step::change, r.fields, r) });
        if (r.finished)
        {
            // Ends what was begun here, which can be more than the request's present fields if it
            // started afresh meanwhile.
            edits.push_back ({ r.order, editOf (SourceEdit::Step::end, gesture.fields, r) });
            // The entry itself stays with its sequence, so the finished slot, still in the file
            // for some turns, isn't played again; reopening it gives a new sequence and a new
            // begin.
            gesture.fields = 0;
        }
    }

    // Requests that went (finished and given back, or their process quit mid-drag): no gesture
    // stays open.
    for (auto it = open.begin(); it != open.end();)
    {
        // Unchanged requests were put in `present` too, so a drag held still is not taken for one
        // that went.
        if (present.count (it->first) != 0)
        {
            ++it;
            continue;
        }
        if (it->second.fields != 0)
        {
            // No request is left to take values from, so only the fields are filled in.
            SourceEdit end;
            end.step = SourceEdit::Step::end;
            end.fields = it->second.fields;
            edits.push_back ({ it->first.second, end });
        }
        // Forgetting the pair also lets a later request from the same process count as new,
        // whatever its sequence.
        it = open.erase (it);
    }
    return edits;
}
} // namespace tessaravine
