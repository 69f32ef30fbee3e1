#pragma once

// What every part of the VST3 adapter shares: the numbers hosts and their projects hold, the
// reference counting every VST3 object does, and texts in the SDK's UTF-16.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/vst/vsttypes.h>

#include "engine/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <utility>

namespace tessaravine::vst3
{
using namespace Steinberg;

constexpr uint32 fourCharacters (const char (&c)[5]) noexcept
{
    return (uint32 (uint8 (c[0])) << 24) | (uint32 (uint8 (c[1])) << 16) | (uint32 (uint8 (c[2])) << 8) | uint8 (c[3]);
}

// The class IDs every saved project names the plug-in by: never change them.
struct ClassIds
{
    static const FUID component;
    static const FUID controller;
};

// The host's number for each of our parameters is a hash of its ID string (so the numbers never
// depend on the order), with the top bit clear as hosts expect; the host's bypass switch and the
// program list have fixed numbers. Saved automation lanes hold these numbers.
Vst::ParamID hostParameterId (const char* parameterId) noexcept;
inline constexpr char hostBypassTag[] = "byps"; // also the ID of the JUCE parameter behind it
constexpr Vst::ParamID hostBypassId = fourCharacters (hostBypassTag);
constexpr Vst::ProgramListID programListId = static_cast<Vst::ProgramListID> (fourCharacters ("prst"));

// Every number the host knows a parameter of ours by: the parameter table's, in its order, then
// the host's bypass.
inline constexpr size_t numHostParameters = numParameters + 1;
const std::array<Vst::ParamID, numHostParameters>& hostParameterIds() noexcept;
// The index of a host's number in that order; -1 for a number that is not ours.
int indexOfHostParameter (Vst::ParamID id) noexcept;

// Reference counting for the objects the module hands out; they delete themselves.
class RefCount
{
public:
    uint32 add() noexcept { return ++count; }
    uint32 remove() noexcept { return --count; }

private:
    std::atomic<uint32> count { 1 };
};

#define TESSARAVINE_VST3_REFCOUNT                                                                                          \
    uint32 PLUGIN_API addRef() override { return refCount.add(); }                                                       \
    uint32 PLUGIN_API release() override                                                                                 \
    {                                                                                                                    \
        const auto left = refCount.remove();                                                                             \
        if (left == 0)                                                                                                   \
            delete this;                                                                                                 \
        return left;                                                                                                     \
    }                                                                                                                    \
    RefCount refCount;

// Hands out `self` as Interface when the host asks for it.
template <typename Interface, typename Self>
bool offer (Self* self, const TUID asked, void** obj) noexcept
{
    if (! FUnknownPrivate::iidEqual (asked, Interface::iid))
        return false;
    *obj = static_cast<Interface*> (self);
    self->addRef();
    return true;
}

// Ends a queryInterface: `self`, as Primary, where the host asks for FUnknown or for one of the
// Bases it has through Primary; for anything else, no interface.
template <typename Primary, typename... Bases, typename Self>
tresult offerBaseOrRefuse (Self* self, const TUID asked, void** obj) noexcept
{
    if (FUnknownPrivate::iidEqual (asked, FUnknown::iid) || (... || FUnknownPrivate::iidEqual (asked, Bases::iid)))
    {
        *obj = static_cast<Primary*> (self);
        self->addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// Holds a counted reference to `next` in `held`, and gives back the one held before.
template <typename Interface>
void holdReference (Interface*& held, Interface* next) noexcept
{
    if (next == held)
        return;
    if (next != nullptr)
        next->addRef();
    if (held != nullptr)
        held->release();
    held = next;
}

// What a host calls must not throw back into it (it was never built to catch our exceptions):
// a call that allocates or parses answers an error instead when it fails.
template <typename Call>
auto withoutThrowing (decltype (std::declval<Call>()()) failed, Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return failed;
    }
}

// A host's UTF-16 text in an array of `capacity` units, read no further than that even when the
// host left it unterminated.
juce::String fromHostText (const Vst::TChar* text, size_t capacity);
// A host's UTF-16 text, read no further than its array.
template <size_t size>
juce::String fromHostText (const Vst::TChar (&text)[size])
{
    return fromHostText (text, size);
}


// Writes UTF-8 text into one of the SDK's fixed arrays, cut to fit and always terminated, without
// allocating: the names and labels the module hands out come this way, so answering a host's
// question can never fail for want of memory.
void toHostText (const char* utf8, Vst::TChar* destination, size_t capacity) noexcept;
void toHostText (const char* utf8, char8* destination, size_t capacity) noexcept;
template <size_t size>
void toHostText (const char* utf8, Vst::TChar (&destination)[size]) noexcept
{
    toHostText (utf8, destination, size);
}
template <size_t size>
void toHostText (const char* utf8, char8 (&destination)[size]) noexcept
{
    toHostText (utf8, destination, size);
}

// Writes text into one of the SDK's fixed arrays, cut to fit and always terminated.
void toHostText (const juce::String& text, Vst::TChar* destination, size_t capacity) noexcept;
template <size_t size>
void toHostText (const juce::String& text, Vst::TChar (&destination)[size]) noexcept
{
    toHostText (text, destination, size);
}
void toHostText (const juce::String& text, char8* destination, size_t capacity) noexcept;
template <size_t size>
void toHostText (const juce::String& text, char8 (&destination)[size]) noexcept
{
    toHostText (text, destination, size);
}
} // namespace tessaravine::vst3
