/*
 * Exchanges sources between processes through a table of fixed-size slots in a memory-mapped file.
 * The constructor creates the file if needed, checks it and sets the slots pointer last, so a
 * failure at any step leaves the object closed and its calls without effect. publish() matches the
 * caller's sources to slots by order number, using claim() and release() under a lock shared
 * between processes, then writes the values without that lock. othersSources() takes no lock
 * either: it relies on each slot's sequence number to notice a write in progress, and on the
 * heartbeat to tell live slots from abandoned ones.
 */
#include "SharedScene.h"

#include "PresetLibrary.h"
#include "RegularFileReader.h"
#include "XmlFile.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace tessaravine
{

namespace
{
constexpr char magic[8] = { 'T', 'S', 'V', 'S', 'C', 'N', '1', '\0' };
constexpr int nameWords = 16; // 64 bytes of UTF-8, zero-terminated
constexpr int lockWaitMs = 50;

// Wall-clock time, because heartbeats are compared between processes. The clock can be set back,
// so ages are compared by absolute value: a heartbeat 3 seconds in the future is as stale as one 3
// seconds old.
juce::int64 nowMs() noexcept
{
    return juce::Time::currentTimeMillis();
}
} // namespace

// Every field an atomic of four or eight bytes, so reading a slot while its owner writes it is
// defined; the sequence is odd while the owner writes.
struct SharedScene::Slot
{
    std::atomic<std::uint32_t> sequence;
    std::atomic<std::uint32_t> owner; // the owning process's token; 0 for a free slot
    std::atomic<std::uint32_t> order;
    std::atomic<std::uint32_t> flags; // 1: bypassed, 2: has a colour
    std::atomic<std::int64_t> heartbeatMs;
    std::atomic<float> x, y, sourceDegrees, listenerDegrees;
    std::atomic<std::uint32_t> colour;
    std::atomic<std::uint32_t> name[nameWords];
};

namespace
{
// The header takes 16 bytes, which keeps the slots after it aligned for their 64-bit heartbeat.
struct Header
{
    char magic[8];
    std::uint32_t slotCount;
    std::uint32_t slotSize;
};

constexpr size_t fileSize = sizeof (Header) + sizeof (SharedScene::Slot) * SharedScene::slotCount;
// An atomic that is not lock-free may use a lock private to one process, which would not protect
// memory that several processes map.
static_assert (std::atomic<std::int64_t>::is_always_lock_free && std::atomic<float>::is_always_lock_free);

juce::String nameOf (const SharedScene::Slot& slot)
{
    // One byte more than the stored name, so strlen() finds a zero even if the file holds 64 bytes
    // without one.
    char bytes[nameWords * 4 + 1] {};
    for (int i = 0; i < nameWords; ++i)
    {
        const auto word = slot.name[i].load (std::memory_order_relaxed);
        std::memcpy (bytes + 4 * i, &word, 4);
    }
    const auto length = std::strlen (bytes);
    return juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (length)) ? juce::String::fromUTF8 (bytes, static_cast<int> (length))
                                                                                   : juce::String();
}

void setName (SharedScene::Slot& slot, const juce::String& name)
{
    char bytes[nameWords * 4] {};
    // Cut at a character, never inside one.
    auto text = name;
    // At most 63 bytes remain, leaving room for the zero. Forty two-byte characters (80 bytes) are
    // cut to 31 (62 bytes). The unused bytes stay zero and so wipe the rest of a longer earlier
    // name.
    while (text.getNumBytesAsUTF8() >= sizeof bytes)
        text = text.dropLastCharacters (1);
    std::memcpy (bytes, text.toRawUTF8(), text.getNumBytesAsUTF8());
    for (int i = 0; i < nameWords; ++i)
    {
        std::uint32_t word;
        std::memcpy (&word, bytes + 4 * i, 4);
        slot.name[i].store (word, std::memory_order_relaxed);
    }
}

bool plausible (float value, float limit) noexcept
{
    // NaN and infinities fail the first test; the limit itself is accepted.
    return std::isfinite (value) && std::abs (value) <= limit;
}
} // namespace

juce::File SharedScene::defaultFile()
{
    return getPresetFile().getSiblingFile ("Scene.shared");
}

SharedScene::SharedScene (juce::File f) : file (std::move (f))
{
    // The lowest bit is forced on so that the token is never 0, the mark of a free slot.
    processToken = static_cast<std::uint32_t> (juce::Random().nextInt64()) | 1u;

    // Held to the end of the constructor, so two processes starting together cannot both create
    // the file.
    juce::InterProcessLock lock (lockNameFor (file));
    if (! lock.enter (lockWaitMs * 10))
        return;

    // Made whole, with real zeros (a sparse file could fault on a full disk when written through
    // the mapping); one of another size or kind is someone else's and stays as it is.
    if (! file.exists())
    {
        file.getParentDirectory().createDirectory();
        Header header {};
        std::memcpy (header.magic, magic, sizeof magic);
        header.slotCount = slotCount;
        header.slotSize = sizeof (Slot);
        juce::MemoryBlock contents (fileSize, true);
        contents.copyFrom (&header, 0, sizeof header);
        // Written beside the target and then moved over it, so the target does not appear half
        // filled.
        juce::TemporaryFile temporary (file);
        if (! temporary.getFile().replaceWithData (contents.getData(), contents.getSize())
            || ! temporary.overwriteTargetFileWithTemporary())
            return;
    }
    // The exact size is required before mapping, since slots are later indexed up to slotCount
    // without further checks.
    if (checkRegularFile (file) != FileReadProblem::none || file.isSymbolicLink() || file.getSize() != static_cast<juce::int64> (fileSize))
        return;

    mapping = std::make_unique<juce::MemoryMappedFile> (file, juce::MemoryMappedFile::readWrite, false);
    if (mapping->getData() == nullptr || mapping->getSize() != fileSize)
    {
        mapping.reset();
        return;
    }
    const auto* header = static_cast<const Header*> (mapping->getData());
    // The slot size is compared too, so a file laid out for a different Slot is refused even if
    // its total size happens to match.
    if (std::memcmp (header->magic, magic, sizeof magic) != 0 || header->slotCount != slotCount || header->slotSize != sizeof (Slot))
    {
        mapping.reset();
        return;
    }
    slots = reinterpret_cast<Slot*> (static_cast<char*> (mapping->getData()) + sizeof (Header));
}

SharedScene::~SharedScene()
{
    // The mapping is still alive here, as members are destroyed after this body. Giving the slots
    // back now spares other processes the two-second wait before the sources vanish.
    if (isOpen())
        publish ({});
}

bool SharedScene::claim (int order, int& index)
{
    // Finding a slot and taking it must be one step across processes, or two of them could pick
    // the same one.
    juce::InterProcessLock lock (lockNameFor (file));
    if (! lock.enter (lockWaitMs))
        return false;
    const auto now = nowMs();
    for (int i = 0; i < slotCount; ++i)
    {
        auto& slot = slots[i];
        const auto owner = slot.owner.load();
        // A slot last renewed 1999 ms ago is still held; at 2000 ms it may be taken over, whoever
        // owns it.
        if (owner != 0 && std::abs (now - slot.heartbeatMs.load()) < staleAfterMs)
            continue;
        slot.heartbeatMs.store (now);
        slot.order.store (static_cast<std::uint32_t> (order));
        slot.owner.store (processToken);
        index = i;
        return true;
    }
    return false;
}

void SharedScene::release (int index)
{
    juce::InterProcessLock lock (lockNameFor (file));
    lock.enter (lockWaitMs);
    // The slot may have gone stale and been taken by another process, whose claim must not be
    // cleared.
    if (slots[index].owner.load() == processToken)
        slots[index].owner.store (0);
}

void SharedScene::publish (const std::vector<SceneSource>& ours)
{
    if (! isOpen())
        return;

    // Instances gone since the last time give their slots back.
    for (auto it = claimed.begin(); it != claimed.end();)
    {
        const bool alive = std::any_of (ours.begin(), ours.end(), [&] (const SceneSource& s) { return s.order == it->first; });
        // If this process stalled for too long, another may own the slot by now. The pair is then
        // forgotten without a release, and the loop below claims a new slot for the source.
        if (alive && slots[it->second].owner.load() == processToken)
        {
            ++it;
            continue;
        }
        if (! alive)
            release (it->second);
        it = claimed.erase (it);
    }

    const auto now = nowMs();
    for (const auto& source : ours)
    {
        auto found = std::find_if (claimed.begin(), claimed.end(), [&] (const auto& c) { return c.first == source.order; });
        if (found == claimed.end())
        {
            int index = -1;
            if (! claim (source.order, index))
                continue; // full, or the lock is busy: next time
            claimed.emplace_back (source.order, index);
            found = claimed.end() - 1;
        }

        auto& slot = slots[found->second];
        slot.sequence.fetch_add (1, std::memory_order_acq_rel); // odd: being written
        slot.x.store (source.x, std::memory_order_relaxed);
        slot.y.store (source.y, std::memory_order_relaxed);
        slot.sourceDegrees.store (source.sourceDegrees, std::memory_order_relaxed);
        slot.listenerDegrees.store (source.listenerDegrees, std::memory_order_relaxed);
        slot.colour.store (source.colour.getARGB(), std::memory_order_relaxed);
        // A bypassed source with a visible colour stores 3; one that plays and has a fully
        // transparent colour stores 0.
        slot.flags.store ((source.bypassed ? 1u : 0u) | (source.colour.isTransparent() ? 0u : 2u), std::memory_order_relaxed);
        setName (slot, source.name);
        slot.heartbeatMs.store (now, std::memory_order_relaxed);
        slot.sequence.fetch_add (1, std::memory_order_release); // even: whole again
    }
}

std::vector<SceneSource> SharedScene::othersSources() const
{
    std::vector<SceneSource> found;
    if (! isOpen())
        return found;

    const auto now = nowMs();
    for (int i = 0; i < slotCount; ++i)
    {
        const auto& slot = slots[i];
        const auto owner = slot.owner.load (std::memory_order_relaxed);
        // Our own slots are left out, because SceneRegistry::sources() already lists the local
        // entries directly.
        if (owner == 0 || owner == processToken)
            continue;

        const auto before = slot.sequence.load (std::memory_order_acquire);
        SceneSource s;
        // Clearing the top bit keeps the number from turning negative, whatever the file holds.
        s.order = static_cast<int> (slot.order.load (std::memory_order_relaxed) & 0x7fffffff);
        s.x = slot.x.load (std::memory_order_relaxed);
        s.y = slot.y.load (std::memory_order_relaxed);
        s.sourceDegrees = slot.sourceDegrees.load (std::memory_order_relaxed);
        s.listenerDegrees = slot.listenerDegrees.load (std::memory_order_relaxed);
        const auto flags = slot.flags.load (std::memory_order_relaxed);
        s.colour = (flags & 2u) != 0 ? juce::Colour (slot.colour.load (std::memory_order_relaxed)) : juce::Colour();
        s.bypassed = (flags & 1u) != 0;
        s.name = nameOf (slot);
        const auto heartbeat = slot.heartbeatMs.load (std::memory_order_relaxed);
        // Keeps the field reads above from being ordered after the second look at the sequence,
        // which would then prove nothing about them.
        std::atomic_thread_fence (std::memory_order_acquire);
        if ((before & 1u) != 0 || slot.sequence.load (std::memory_order_relaxed) != before)
            continue; // caught mid-write: the next repaint has it

        if (std::abs (now - heartbeat) >= staleAfterMs || ! plausible (s.x, 1.0f) || ! plausible (s.y, 1.0f)
            || ! plausible (s.sourceDegrees, 180.0f) || ! plausible (s.listenerDegrees, 180.0f))
            continue;
        // nameOf() also returns an empty string for bytes that are not valid UTF-8.
        if (s.name.isEmpty())
            s.name = "Source " + juce::String (s.order);
        // Orders are counted separately in each process, so two sources may both be number 3; the
        // token tells them apart.
        s.process = owner;
        found.push_back (s);
    }
    return found;
}
} // namespace tessaravine
