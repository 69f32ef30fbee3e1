#pragma once

// What the X display shows, pixel for pixel, as another program would see it: windows that other
// code (a plug-in's own X11 window embedded by a host) draws are in it too. Uses xwd.

#include <juce_graphics/juce_graphics.h>

namespace testing_support
{
inline juce::Image grabScreen()
{
    const auto file = juce::File::createTempFile (".xwd");
    juce::ChildProcess xwd;
    if (! xwd.start (juce::StringArray { "xwd", "-root", "-silent", "-out", file.getFullPathName() }) || ! xwd.waitForProcessToFinish (10000))
        return {};

    juce::MemoryBlock data;
    file.loadFileAsData (data);
    file.deleteFile();
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const auto field = [&] (int index) { return static_cast<int> (juce::ByteOrder::bigEndianInt (bytes + 4 * index)); };
    if (data.getSize() < 100)
        return {};

    // The XWD header: its size, then (among others) width 4, height 5, byte order 7, bits per
    // pixel 11, bytes per line 12, and the number of colours 19. Pixels are 3 or 4 bytes, red,
    // green and blue from the top byte down.
    const int headerSize = field (0), width = field (4), height = field (5), lsbFirst = field (7) == 0;
    const int bytesPerPixel = field (11) / 8, bytesPerLine = field (12), colours = field (19);
    const size_t start = static_cast<size_t> (headerSize) + static_cast<size_t> (colours) * 12;
    if (width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4) || bytesPerLine < bytesPerPixel * width
        || start + static_cast<size_t> (bytesPerLine) * static_cast<size_t> (height) > data.getSize())
        return {};

    juce::Image image (juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto* p = bytes + start + static_cast<size_t> (y) * static_cast<size_t> (bytesPerLine)
                          + static_cast<size_t> (x) * static_cast<size_t> (bytesPerPixel);
            const auto pixel = bytesPerPixel == 3 ? (lsbFirst ? juce::ByteOrder::littleEndian24Bit (p) : juce::ByteOrder::bigEndian24Bit (p))
                                                  : (lsbFirst ? juce::ByteOrder::littleEndianInt (p) : juce::ByteOrder::bigEndianInt (p));
            image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> (pixel >> 16), static_cast<juce::uint8> (pixel >> 8),
                                                  static_cast<juce::uint8> (pixel)));
        }
    return image;
}
} // namespace testing_support
