#include "TextSafety.h"

#include <cstring>

namespace tessaravine
{

namespace TextSafety
{
namespace
{
    bool startsWith (const char* p, const char* end, const char* prefix) noexcept
    {
        const auto n = std::strlen (prefix);
        return static_cast<std::size_t> (end - p) >= n && std::memcmp (p, prefix, n) == 0;
    }

    // Returns the position just past the first occurrence of terminator, or end.
    const char* skipPast (const char* p, const char* end, const char* terminator) noexcept
    {
        const auto n = std::strlen (terminator);
        for (; p < end; ++p)
            if (static_cast<std::size_t> (end - p) >= n && std::memcmp (p, terminator, n) == 0)
                return p + n;
        return end;
    }
} // namespace

bool isValidUtf8 (const char* text, std::size_t length) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto* const end = p + length;
    while (p < end)
    {
        const unsigned c = *p++;
        if (c < 0x80)
            continue;

        int extra;
        unsigned codePoint;
        if (c >= 0xc2 && c <= 0xdf)
        {
            extra = 1;
            codePoint = c & 0x1f;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            codePoint = c & 0x0f;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            codePoint = c & 0x07;
        }
        else
        {
            return false; // a continuation byte, an overlong lead or beyond U+10FFFF
        }

        if (end - p < extra)
            return false;
        for (int i = 0; i < extra; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (p[i] & 0x3fu);
        }
        p += extra;

        if ((extra == 2 && (codePoint < 0x800 || (codePoint >= 0xd800 && codePoint <= 0xdfff)))
            || (extra == 3 && (codePoint < 0x10000 || codePoint > 0x10ffff)))
            return false;
    }
    return true;
}

bool isSafeXml (const char* text, std::size_t length, int maxDepth) noexcept
{
    if (text == nullptr)
        return length == 0;
    if (! isValidUtf8 (text, length))
        return false;

    const char* p = text;
    const char* const end = text + length;
    int depth = 0;

    // JUCE's parser loops for ever on a processing instruction followed by text inside an
    // element, and where its reading of a broken tag ends is hard to foresee: the only "<?"
    // allowed anywhere is the XML declaration, after a byte order mark and white space.
    const char* firstTag = startsWith (text, end, "\xef\xbb\xbf") ? text + 3 : text;
    while (firstTag < end && (*firstTag == ' ' || *firstTag == '\t' || *firstTag == '\r' || *firstTag == '\n'))
        ++firstTag;
    for (const char* q = text; q + 1 < end; ++q)
        if (q[0] == '<' && q[1] == '?' && (q != firstTag || ! startsWith (q, end, "<?xml")))
            return false;

    while (p < end)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, end, "<!--"))
            p = skipPast (p + 4, end, "-->");
        else if (startsWith (p, end, "<![CDATA["))
            p = skipPast (p + 9, end, "]]>");
        else if (startsWith (p, end, "<!"))
            return false; // a document type: the only way to declare entities
        else if (startsWith (p, end, "<?"))
        {
            p = skipPast (p + 2, end, "?>"); // the declaration: any other was refused above
        }
        else if (startsWith (p, end, "</"))
        {
            p = skipPast (p + 2, end, ">");
            if (depth > 0)
                --depth;
        }
        else
        {
            // An opening tag: walk its attributes, quotes included, to see how it ends.
            ++p;
            bool selfClosing = false;
            while (p < end && *p != '>')
            {
                if (*p == '"' || *p == '\'')
                {
                    const char quote = *p++;
                    while (p < end && *p != quote)
                        ++p;
                }
                else if (*p == '/' && p + 1 < end && p[1] == '>')
                {
                    selfClosing = true;
                }
                if (p < end)
                    ++p;
            }

            if (! selfClosing && ++depth > maxDepth)
                return false;
        }
    }

    return true;
}
} // namespace TextSafety
} // namespace tessaravine
