/*
 * Gives the adapter its parameter numbers and carries text between the host and the plug-in. The
 * numbers are made from the parameter table once, as the module loads, and looking one up gives
 * its position in that same order, which serves as an index. Text from the host is read up to a
 * zero or the end of its array. Text for the host is cut to its array and ends in a zero, and a
 * null or zero-sized destination is left alone.
 */
#include "Vst3Basics.h"

#include <algorithm>
#include <cstring>

namespace tessaravine::vst3
{

const FUID ClassIds::component (0xABCDEF01, 0x9182FAEB, fourCharacters ("VNTL"), fourCharacters ("TSRV"));
const FUID ClassIds::controller (0xABCDEF01, 0x1234ABCD, fourCharacters ("VNTL"), fourCharacters ("TSRV"));

Vst::ParamID hostParameterId (const char* parameterId) noexcept
{
    // Java's string hash over the UTF-16 code units: the numbers hosts and projects know them by.
    const juce::String id (parameterId);
    // Unsigned arithmetic wraps modulo 2^32, so a long ID overflows in a defined way. "ab" gives
    // 31 * 97 + 98 = 3105.
    uint32 hash = 0;
    for (auto text = id.getCharPointer(); ! text.isEmpty();)
        hash = 31u * hash + static_cast<uint32> (text.getAndAdvance());
    return hash & 0x7fffffffu;
}

namespace
{
// Made as the module loads, so the audio thread never waits on a first use.
const std::array<Vst::ParamID, numHostParameters> hostIdsInOrder = [] {
    std::array<Vst::ParamID, numHostParameters> table {};
    // Stops one short of the end: the last slot is the bypass's, whose number is fixed and not
    // hashed.
    for (size_t i = 0; i + 1 < numHostParameters; ++i)
        table[i] = hostParameterId (parameterTable[i].id);
    table.back() = hostBypassId;
    return table;
}();
} // namespace

const std::array<Vst::ParamID, numHostParameters>& hostParameterIds() noexcept
{
    return hostIdsInOrder;
}

int indexOfHostParameter (Vst::ParamID id) noexcept
{
    const auto& ids = hostParameterIds();
    const auto found = std::find (ids.begin(), ids.end(), id);
    return found == ids.end() ? -1 : static_cast<int> (found - ids.begin());
}

juce::String fromHostText (const Vst::TChar* text, size_t capacity)
{
    if (text == nullptr)
        return {};
    size_t length = 0;
    while (length < capacity && text[length] != 0)
        ++length;
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)),
                         length);
}

void toHostText (const juce::String& text, Vst::TChar* destination, size_t capacity) noexcept
{
    if (destination == nullptr || capacity == 0)
        return;
    const auto bytes = static_cast<size_t> (
        text.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (destination), capacity * sizeof (Vst::TChar)));
    juce::ignoreUnused (bytes);
    destination[capacity - 1] = 0;
}

void toHostText (const juce::String& text, char8* destination, size_t capacity) noexcept
{
    if (destination == nullptr || capacity == 0)
        return;
    text.copyToUTF8 (destination, capacity);
    destination[capacity - 1] = 0;
}

void toHostText (const char* utf8, Vst::TChar* destination, size_t capacity) noexcept
{
    if (destination == nullptr || capacity == 0)
        return;
    juce::CharPointer_UTF16 out (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (destination));
    if (utf8 != nullptr)
        out.writeWithDestByteLimit (juce::CharPointer_UTF8 (utf8), capacity * sizeof (Vst::TChar));
    else
        *destination = 0;
    destination[capacity - 1] = 0;
}

void toHostText (const char* utf8, char8* destination, size_t capacity) noexcept
{
    if (destination == nullptr || capacity == 0)
        return;
    // One byte is kept for the zero. With capacity 4, the four bytes of "abé" first stop at 3; the
    // byte there is the second of é, so the length falls back to 2 and "ab" is written.
    size_t length = 0;
    if (utf8 != nullptr)
        while (length + 1 < capacity && utf8[length] != 0)
            ++length;
    // Never half a character: a cut moves back to the start of the one it would split.
    if (utf8 != nullptr && utf8[length] != 0)
        while (length > 0 && (static_cast<unsigned char> (utf8[length]) & 0xc0) == 0x80)
            --length;
    // A null text arrives here with length 0, so memcpy is not handed a null source.
    if (length > 0)
        std::memcpy (destination, utf8, length);
    destination[length] = 0;
}
} // namespace tessaravine::vst3
