/*
 * Turns the bytes of an XML document into UTF-8 text, or into a message saying why it can't.
 * xmlAsUtf8() looks for a byte-order mark first, and only without one asks declaredEncoding() what
 * the document says of itself. UTF-8 passes through as it is; UTF-16 and the single-byte encodings
 * are decoded to code points, written out by appendUtf8(), and given a new declaration by
 * declaringUtf8() where they had one.
 */
#include "XmlEncoding.h"

namespace tessaravine
{

namespace
{
// The lead byte carries the top bits and each following byte six more. U+00E9 becomes 0xc3 0xa9:
// 0xe9 >> 6 is 3, and 0xe9 & 0x3f is 0x29.
void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
        out += static_cast<char> (c);
    else if (c < 0x800)
    {
        out += static_cast<char> (0xc0 | (c >> 6));
        out += static_cast<char> (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char> (0xe0 | (c >> 12));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (c & 0x3f));
    }
    else
    {
        out += static_cast<char> (0xf0 | (c >> 18));
        out += static_cast<char> (0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (c & 0x3f));
    }
}

// Windows-1252 puts printable characters where ISO-8859-1 has control codes; five stay unused.
constexpr juce::uint16 windows1252High[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,
    0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178,
};

// Answers false at the first malformed unit, and `out` then keeps what was decoded up to there.
bool decodeUtf16 (const juce::uint8* data, size_t size, bool bigEndian, std::string& out)
{
    if (size % 2 != 0)
        return false;
    const auto unit = [&] (size_t i) -> juce::uint32 {
        return bigEndian ? (juce::uint32 (data[i]) << 8 | data[i + 1]) : (juce::uint32 (data[i + 1]) << 8 | data[i]);
    };
    for (size_t i = 0; i < size; i += 2)
    {
        auto c = unit (i);
        // The second half of a surrogate pair can't come first.
        if (c >= 0xdc00 && c <= 0xdfff)
            return false;
        if (c >= 0xd800 && c <= 0xdbff)
        {
            // A first half at the very end has no partner left to read.
            if (i + 2 >= size)
                return false;
            const auto low = unit (i + 2);
            if (low < 0xdc00 || low > 0xdfff)
                return false;
            // For 0xd83d 0xde00 this is 0x10000 + 0xf400 + 0x200, which is U+1F600.
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            // Skips the second half; the loop's own step then passes the first.
            i += 2;
        }
        appendUtf8 (out, c);
    }
    return true;
}

// The encoding the declaration names, lower case; empty when it names none.
std::string declaredEncoding (const std::string& text)
{
    // The declaration counts only at the very start of the text, as XML requires.
    if (text.rfind ("<?xml", 0) != 0)
        return {};
    const auto end = text.find ("?>");
    const auto at = text.find ("encoding", 0);
    // Without the check against `end`, the word "encoding" somewhere in the document's body would
    // be taken for the declaration's.
    if (end == std::string::npos || at == std::string::npos || at > end)
        return {};
    const auto open = text.find_first_of ("\"'", at);
    if (open == std::string::npos || open > end)
        return {};
    // The value ends at the same kind of quote that opened it, so both encoding="..." and
    // encoding='...' work.
    const auto close = text.find (text[open], open + 1);
    if (close == std::string::npos || close > end)
        return {};
    return juce::String (text.substr (open + 1, close - open - 1)).trim().toLowerCase().toStdString();
}

// The same document with a declaration that names UTF-8.
std::string declaringUtf8 (const std::string& text)
{
    // No declaration means UTF-8 in XML, so there is nothing to correct.
    if (text.rfind ("<?xml", 0) != 0)
        return text;
    const auto end = text.find ("?>");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + text.substr (end + 2);
}
} // namespace

XmlAsUtf8 xmlAsUtf8 (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();
    XmlAsUtf8 result;

    // This mark settles the matter: whatever encoding the declaration names is not looked at.
    if (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf)
    {
        result.text.assign (reinterpret_cast<const char*> (data + 3), size - 3);
        return result;
    }
    // 0xff 0xfe marks little-endian text and 0xfe 0xff big-endian, so the first byte alone gives
    // decodeUtf16() the order.
    if (size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff)))
    {
        if (! decodeUtf16 (data + 2, size - 2, data[0] == 0xfe, result.text))
            result.problem = "is not valid UTF-16 text";
        else
            result.text = declaringUtf8 (result.text);
        return result;
    }

    const std::string raw (reinterpret_cast<const char*> (data), size);
    const auto encoding = declaredEncoding (raw);
    if (encoding.empty() || encoding == "utf-8" || encoding == "utf8")
    {
        result.text = raw;
        return result;
    }

    // The names are compared in lower case, as declaredEncoding() returns them; a new alias must
    // be added that way.
    const bool latin1 = encoding == "iso-8859-1" || encoding == "iso_8859-1" || encoding == "latin1"
                     || encoding == "latin-1" || encoding == "l1" || encoding == "iso-ir-100" || encoding == "cp819"
                     || encoding == "ibm819";
    const bool windows1252 = encoding == "windows-1252" || encoding == "cp1252";
    const bool ascii = encoding == "us-ascii" || encoding == "ascii";
    if (! latin1 && ! windows1252 && ! ascii)
    {
        result.problem = "is in the " + juce::String (encoding).toUpperCase()
                       + " encoding, which cannot be read here (UTF-8, UTF-16, ISO-8859-1, Windows-1252 and US-ASCII can)";
        return result;
    }

    std::string text;
    // Bytes from 0x80 up grow to two or three. The extra eighth only saves reallocations, and the
    // string still grows if it is too little.
    text.reserve (size + size / 8);
    for (const auto c : raw)
    {
        const auto byte = static_cast<juce::uint8> (c);
        if (byte >= 0x80 && ascii)
        {
            result.problem = "says it is US-ASCII but holds other characters";
            return result;
        }
        // A byte's value is already its code point in ASCII and ISO-8859-1, and in Windows-1252
        // outside 0x80 to 0x9f. Within that range the table decides: byte 0x80 takes entry 0,
        // 0x20ac, which is written as 0xe2 0x82 0xac.
        juce::uint32 code = byte;
        if (windows1252 && byte >= 0x80 && byte < 0xa0)
        {
            code = windows1252High[byte - 0x80];
            // Zero marks an unused place in the table and can't be confused with a character,
            // since every used entry is above zero.
            if (code == 0)
            {
                result.problem = "says it is Windows-1252 but holds a byte that encoding leaves unused";
                return result;
            }
        }
        appendUtf8 (text, code);
    }
    // The bytes are UTF-8 now, so a declaration still naming the old encoding would be false.
    result.text = declaringUtf8 (text);
    return result;
}
} // namespace tessaravine
