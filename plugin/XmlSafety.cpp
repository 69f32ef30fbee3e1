/*
 * Scans XML text once, without building a tree, and rejects it if it holds a document type
 * declaration or nests too deeply. Comments, CDATA sections and processing instructions are
 * skipped whole, so markup inside them does not count. Tags raise and lower a depth counter. It
 * does not check that the text is well formed: an unclosed construct just runs to the end.
 */
#include "XmlSafety.h"

#include <cstring>

namespace XmlSafety
{
namespace
{
    bool startsWith (const char* p, const char* end, const char* prefix) noexcept
    {
        const auto n = std::strlen (prefix);
        // The length is compared first, so memcmp() never reads past the end.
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

bool isSafeToParse (const char* text, std::size_t length, int maxDepth) noexcept
{
    if (text == nullptr)
        return length == 0;

    const char* p = text;
    const char* const end = text + length;
    int depth = 0;

    while (p < end)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        // Comments and CDATA must be tested before the bare "<!", which they also begin with.
        if (startsWith (p, end, "<!--"))
            p = skipPast (p + 4, end, "-->");
        else if (startsWith (p, end, "<![CDATA["))
            p = skipPast (p + 9, end, "]]>");
        else if (startsWith (p, end, "<!"))
            return false; // a document type: the only way to declare entities
        else if (startsWith (p, end, "<?"))
            p = skipPast (p + 2, end, "?>");
        else if (startsWith (p, end, "</"))
        {
            p = skipPast (p + 2, end, ">");
            // Stray closing tags stop at zero; a negative depth would let later tags nest beyond
            // the limit.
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
                // A '>' or "/>" inside quotes does not end the tag, as in <a b="x>y">.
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

            // In <a><b/></a> the depth goes 1, 1, 0. With a limit of 64, the 64th open level
            // passes and the 65th fails.
            if (! selfClosing && ++depth > maxDepth)
                return false;
        }
    }

    return true;
}
} // namespace XmlSafety
