// libFuzzer target: a VST3 host hands setState any bytes at all; the trailer that holds the
// host's bypass is taken off and the rest goes to the processor.
#include "FuzzedProcessor.h"

#include "formats/vst3/HostChunk.h"

#include <cstdint>
#include <cstdlib>

using namespace tessaravine;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto* const processor = fuzzing::fuzzedProcessor();
    const auto parts = vst3::HostChunk::split (data, size);
    if (parts.processorStateSize > size
        || (parts.processorStateSize > 0 && parts.processorState != static_cast<const void*> (data)))
        std::abort();
    if (parts.processorStateSize > 0 && parts.processorStateSize <= static_cast<size_t> (std::numeric_limits<int>::max()))
        processor->setStateInformation (parts.processorState, static_cast<int> (parts.processorStateSize));

    // What was taken saves again, with a trailer that splits back to the same host bypass.
    const auto saved = vst3::HostChunk::write (*processor, parts.hostBypassed.value_or (false));
    const auto again = vst3::HostChunk::split (saved.getData(), saved.getSize());
    if (! again.hostBypassed.has_value() || *again.hostBypassed != parts.hostBypassed.value_or (false))
        std::abort();
    return 0;
}
