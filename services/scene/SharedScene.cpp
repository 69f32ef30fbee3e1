/*
 * Shares sources between processes through a file of fixed slots, one slot to a source. publish()
 * is the turn: it returns early when nothing has changed, otherwise takes the file lock and lets
 * takeTurn() read the file into `image`, settle which slots this process holds, write them if
 * needed and collect the others' sources. assignSlots() and writeSlots() work on that image, so
 * they need a successful read first and the lock held throughout. sourcesIn() accepts a slot only
 * if its heartbeat is fresh and its positions and angles are in range.
 */
#include "SharedScene.h"

#include "services/files/RegularFileReader.h"
#include "services/files/UserFolder.h"
#include "services/files/XmlFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaravine
{

namespace
{
constexpr int nameBytes = 64; // UTF-8, zero-terminated
constexpr int lockWaitMs = 50;

using Header = SlotFile::Header;

// One instance's source as the file holds it, in the byte order of the machine (the processes
// sharing a file share a machine).
struct Slot
{
    std::uint32_t writes;  // how often the owner has written it
    std::uint32_t owner;   // the owning process's token; 0 for a free slot
    std::uint32_t order;
    std::uint32_t flags;   // 1: bypassed, 2: has a colour, 4: its listener is linked
    std::int64_t heartbeatMs;
    float x, y, sourceDegrees, listenerDegrees;
    std::uint32_t colour;
    char name[nameBytes];
};
// The slot's fields come to 108 bytes, which the eight-byte alignment of `heartbeatMs` rounds up
// to 112. The header records slot count and size, so a file with another table shape fails the
// header comparison and counts as notOurs.
static_assert (sizeof (Header) == 16 && sizeof (Slot) == 112, "the file's layout");

constexpr Header ourHeader { { 'T', 'S', 'V', 'S', 'C', 'N', '1', '\0' }, SharedScene::slotCount, sizeof (Slot) };
const SlotFile::Layout layout { &ourHeader, sizeof ourHeader, sizeof (Slot), SharedScene::slotCount };

Slot slotIn (const void* bytes, size_t size, int index) noexcept
{
    return layout.slotAt<Slot> (bytes, size, index);
}

juce::int64 nowMs() noexcept
{
    return juce::Time::currentTimeMillis();
}

// Written within the last two seconds, by a clock that may be anything in a hostile file.
bool isLive (const Slot& slot, juce::int64 now) noexcept
{
    // A slot given back keeps its recent heartbeat and loses only its owner, so the owner test is
    // what frees it at once instead of after two seconds.
    return slot.owner != 0 && SlotFile::isFresh (slot.heartbeatMs, now);
}

juce::String nameOf (const Slot& slot)
{
    // A name that fills all 64 bytes without a terminator is read as 63, so the scan stays inside
    // the array. Bytes that are not valid UTF-8 give an empty name, which sourcesIn() replaces
    // with one made from the order.
    const auto length = strnlen (slot.name, nameBytes - 1);
    return juce::CharPointer_UTF8::isValidString (slot.name, static_cast<int> (length))
               ? juce::String::fromUTF8 (slot.name, static_cast<int> (length))
               : juce::String();
}

void setName (Slot& slot, const juce::String& name)
{
    // Cut at a character, never inside one.
    auto text = name;
    // At most 63 bytes may remain, leaving one for the terminator: 40 two-byte characters (80
    // bytes) are cut to 31 (62 bytes). The memset then clears what a longer earlier name left in
    // the slot.
    while (text.getNumBytesAsUTF8() >= nameBytes)
        text = text.dropLastCharacters (1);
    std::memset (slot.name, 0, sizeof slot.name);
    std::memcpy (slot.name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool plausible (float value, float limit) noexcept
{
    return std::isfinite (value) && std::abs (value) <= limit;
}
} // namespace

juce::File SharedScene::defaultFile()
{
    return getUserFolder().getChildFile ("Scene.shared");
}

// The lowest bit of the token is forced on so that it can never be 0, which marks a free slot.
SharedScene::SharedScene (juce::File f)
    : file (std::move (f)),
      processToken (static_cast<std::uint32_t> (juce::Random().nextInt64()) | 1u),
      slotFile (file, layout, "a Tessaravine scene file")
{
}

// With no sources left, the turn finds every claim dead and clears the owner of each slot that is
// still ours. If the lock cannot be had in 50 ms or the file cannot be used, the slots go stale
// after two seconds instead.
SharedScene::~SharedScene()
{
    if (! claimed.empty())
        publish ({});
}

SharedScene::Contents SharedScene::classify (const void* bytes, size_t size) noexcept
{
    return SlotFile::classify (layout, bytes, size);
}

std::vector<SceneSource> SharedScene::sourcesIn (const void* bytes, size_t size, std::uint32_t ownProcess, juce::int64 now)
{
    std::vector<SceneSource> found;
    if (classify (bytes, size) == Contents::notOurs)
        return found;

    for (int i = 0; i < slotCount; ++i)
    {
        const auto slot = slotIn (bytes, size, i);
        if (slot.owner == ownProcess || ! isLive (slot, now) || ! plausible (slot.x, 1.0f) || ! plausible (slot.y, 1.0f)
            || ! plausible (slot.sourceDegrees, 180.0f) || ! plausible (slot.listenerDegrees, 180.0f))
            continue;

        SceneSource s;
        s.order = static_cast<int> (slot.order & 0x7fffffff);
        s.x = slot.x;
        s.y = slot.y;
        s.sourceDegrees = slot.sourceDegrees;
        s.listenerDegrees = slot.listenerDegrees;
        s.colour = (slot.flags & 2u) != 0 ? juce::Colour (slot.colour) : juce::Colour();
        s.bypassed = (slot.flags & 1u) != 0;
        s.listenerLinked = (slot.flags & 4u) != 0;
        s.name = nameOf (slot);
        if (s.name.isEmpty())
            s.name = "Source " + juce::String (s.order);
        s.process = slot.owner;
        found.push_back (s);
    }
    return found;
}

// Compares exactly and in sequence: the same sources in another order count as changed, as does a
// different number of them.
bool SharedScene::alreadyPublished (const std::vector<SceneSource>& ours) const noexcept
{
    const auto same = [] (const SceneSource& a, const SceneSource& b) {
        return a.order == b.order && a.x == b.x && a.y == b.y && a.sourceDegrees == b.sourceDegrees
            && a.listenerDegrees == b.listenerDegrees && a.bypassed == b.bypassed && a.listenerLinked == b.listenerLinked
            && a.colour == b.colour && a.name == b.name;
    };
    return std::equal (ours.begin(), ours.end(), published.begin(), published.end(), same);
}

bool SharedScene::publish (const std::vector<SceneSource>& ours)
{
    // Nothing to write and nothing new to read: what the last turn wrote and read still holds.
    const auto sinceLastTurn = nowMs() - lastTurnMs; // a clock set back takes a turn at once
    if (usable && sinceLastTurn >= 0 && sinceLastTurn < renewAfterMs && alreadyPublished (ours) && slotFile.looksAsLeft())
        return true;

    FileLock lock (file);
    if (! lock.enter (lockWaitMs))
        return usable; // another process's turn; ours comes next time

    usable = takeTurn (ours);
    if (usable)
    {
        problem.clear();
        published = ours;
        lastTurnMs = nowMs();
        // Noted while the lock is still held, so no other process that keeps to the lock can write
        // between this turn and the note.
        slotFile.noteAsLeft();
    }
    else
    {
        others.clear();
        slotFile.forgetNote();
    }
    return usable;
}

bool SharedScene::takeTurn (const std::vector<SceneSource>& ours)
{
    const auto read = slotFile.read (image);
    problem = slotFile.getProblem();
    if (! read)
        return false;

    const auto now = nowMs();
    givenBack.clear();
    for (auto it = claimed.begin(); it != claimed.end();)
    {
        const bool alive = std::any_of (ours.begin(), ours.end(), [&] (const SceneSource& s) { return s.order == it->first; });
        // After a pause of over two seconds another process may have claimed the slot. Only a slot
        // that still carries our token is given back, since clearing it otherwise would free
        // someone else's.
        const bool stillOurs = slotIn (image.getData(), image.getSize(), it->second).owner == processToken;
        if (alive && stillOurs)
        {
            ++it;
            continue;
        }
        if (! alive && stillOurs)
            givenBack.push_back (it->second);
        it = claimed.erase (it); // gone, or the file was replaced under us: claimed again below
    }

    assignSlots (ours, now);
    // The slots hold these sources already, in the slots they were written to, and were renewed
    // lately: this turn only reads.
    const auto sinceWritten = now - lastWriteMs;
    const bool unchanged = lastWriteHolds && givenBack.empty() && claimed == claimedWhenWritten && alreadyPublished (ours)
                        && sinceWritten >= 0 && sinceWritten < renewAfterMs;
    if (! unchanged)
    {
        // Cleared before the attempt, so that a failed write cannot let the next turn pass as
        // unchanged.
        lastWriteHolds = false;
        if (! writeSlots (now))
            return false;
        lastWriteHolds = true;
        lastWriteMs = now;
        claimedWhenWritten = claimed;
    }

    // `image` still holds the bytes from before the write. That is enough here: our old slots are
    // skipped by token, and newly claimed ones were free or stale at this same `now`, so they are
    // skipped too.
    others = sourcesIn (image.getData(), image.getSize(), processToken, now);
    return true;
}

void SharedScene::assignSlots (const std::vector<SceneSource>& ours, juce::int64 now)
{
    writes.clear();
    // The image does not show claims made earlier in this turn, so `taken` is what keeps two new
    // sources off one slot.
    taken.assign (slotCount, false);
    for (const auto& c : claimed)
        taken[static_cast<size_t> (c.second)] = true;

    for (const auto& source : ours)
    {
        auto found = std::find_if (claimed.begin(), claimed.end(), [&] (const auto& c) { return c.first == source.order; });
        if (found == claimed.end())
        {
            int index = 0;
            while (index < slotCount
                   && (taken[static_cast<size_t> (index)] || isLive (slotIn (image.getData(), image.getSize(), index), now)))
                ++index;
            if (index == slotCount)
                continue; // every slot is live: shown here, not elsewhere, until one frees
            taken[static_cast<size_t> (index)] = true;
            claimed.emplace_back (source.order, index);
            found = claimed.end() - 1;
        }
        writes.emplace_back (found->second, &source);
    }
}

bool SharedScene::writeSlots (juce::int64 now)
{
    // Written only when something changed or the slots are due to be renewed.
    std::vector<std::pair<int, Slot>> slots;
    slots.reserve (givenBack.size() + writes.size());
    // Given-back slots go first because one whose heartbeat had gone stale may be claimed again in
    // the same turn for a new source; written later, the claim wins.
    for (const auto index : givenBack)
    {
        auto slot = slotIn (image.getData(), image.getSize(), index);
        slot.owner = 0;
        slots.emplace_back (index, slot);
    }
    for (const auto& [index, source] : writes)
    {
        auto slot = slotIn (image.getData(), image.getSize(), index);
        slot.writes = slot.owner == processToken ? slot.writes + 1 : 0;
        slot.owner = processToken;
        slot.order = static_cast<std::uint32_t> (source->order);
        slot.flags = (source->bypassed ? 1u : 0u) | (source->colour.isTransparent() ? 0u : 2u) | (source->listenerLinked ? 4u : 0u);
        slot.heartbeatMs = now;
        slot.x = source->x;
        slot.y = source->y;
        slot.sourceDegrees = source->sourceDegrees;
        slot.listenerDegrees = source->listenerDegrees;
        slot.colour = source->colour.getARGB();
        setName (slot, source->name);
        slots.emplace_back (index, slot);
    }

    const auto written = slotFile.write (slots);
    problem = slotFile.getProblem();
    return written;
}
} // namespace tessaravine
