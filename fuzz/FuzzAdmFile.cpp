// libFuzzer target: an ADM file's chunks and its XML, as any exporter, a damaged disk or a hostile
// sender left them. Input that is not a RIFF, RF64 or BW64 file is taken as the 'axml' text of
// one, with a 'chna' of four object tracks, so the document's reader is reached directly.
#include "tools/render/AdmDocument.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tessaravine;

namespace
{
void chunk (juce::MemoryOutputStream& out, const char* id, const void* bytes, size_t size)
{
    out.write (id, 4);
    out.writeInt (static_cast<int> (size));
    out.write (bytes, size);
    if (size % 2 != 0)
        out.writeByte (0);
}

juce::MemoryBlock fileAround (const uint8_t* axml, size_t size)
{
    juce::MemoryOutputStream chna;
    chna.writeShort (4);
    chna.writeShort (4);
    for (int i = 1; i <= 4; ++i)
    {
        char entry[40] = {};
        entry[0] = static_cast<char> (i);
        std::snprintf (entry + 2, 13, "ATU_0000000%d", i);
        std::snprintf (entry + 14, 15, "AT_0003100%d_01", i);
        std::snprintf (entry + 28, 12, "AP_0003100%d", i);
        chna.write (entry, 40);
    }
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    chunk (body, "chna", chna.getData(), chna.getDataSize());
    chunk (body, "axml", axml, size);
    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    file.writeInt (static_cast<int> (body.getDataSize()));
    file.write (body.getData(), body.getDataSize());
    return file.getMemoryBlock();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const bool isAFile = size >= 4 && (std::memcmp (data, "RIFF", 4) == 0 || std::memcmp (data, "RF64", 4) == 0
                                       || std::memcmp (data, "BW64", 4) == 0);
    const auto bytes = isAFile ? juce::MemoryBlock (data, size) : fileAround (data, size);
    juce::MemoryInputStream stream (bytes, false);

    const auto chunks = readAdmChunks (stream);
    if (! chunks || ! std::holds_alternative<AdmChunks> (*chunks) || ! std::get<AdmChunks> (*chunks).describesTheTracks())
        return 0;
    adm::Options options;
    options.fileChannels = 4;
    const auto read = adm::readProgramme (std::get<AdmChunks> (*chunks), options);

    // What is read is only what the render can take: tracks the file has, finite times and gains.
    if (const auto* programme = std::get_if<adm::Programme> (&read))
        for (const auto& track : programme->tracks)
        {
            if (track.channel < 0 || track.channel >= options.fileChannels || track.secondChannel >= options.fileChannels
                || ! std::isfinite (track.start) || ! std::isfinite (track.gain) || track.gain < 0.0)
                std::abort();
            for (const auto& block : track.blocks)
                if (! std::isfinite (block.start) || ! std::isfinite (block.gain) || ! std::isfinite (block.position.azimuthOnThePlan())
                    || ! std::isfinite (block.position.distanceOnThePlan()))
                    std::abort();
        }
    return 0;
}
