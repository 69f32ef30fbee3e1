/*
 * Turns a string of XML into a tree of juce::XmlElement, or into a Fault that says what is wrong
 * and on which line. parse() hands the UTF-8 bytes to a Parser, whose methods share one read
 * position that moves forward as they consume input. document() reads what surrounds the root and
 * calls element(), which calls itself for each child. The first rule broken throws a Failure,
 * which unwinds the whole descent and which parse() turns into the Fault, so a caller gets no
 * partial tree.
 */
#include "StrictXml.h"

#include <cstring>

namespace tessaravine::StrictXml
{
namespace
{
// Thrown by Parser::fail and caught in parse(), so it stays inside this file.
struct Failure
{
    // Points into the text being parsed and is valid just as long as that text; parse() counts the
    // newlines before it.
    const char* at;
    juce::String problem;
};

// Takes an unsigned char because plain char may be signed, and then no byte would reach 0x80.
// Bytes from 0x80 up are parts of multi-byte UTF-8 characters and are let through unexamined,
// which is wider than XML's own list of name characters. A colon counts as a letter, so a prefix
// stays part of the name.
bool isNameStart (unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar (unsigned char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A recursive descent over the bytes from `position` to `last`. Each method expects `position` at
// the start of what it reads and leaves it just after, except text(), which stops on its end
// character. `last` is one past the final byte, so a test against it comes before each
// dereference.
class Parser
{
public:
    Parser (const char* begin, const char* end) : position (begin), last (end) {}

    std::unique_ptr<juce::XmlElement> document()
    {
        skipMisc();
        // skipMisc() has already taken the comments, so "<!" here can be nothing but a
        // declaration.
        if (startsWith ("<!"))
            fail ("a document type declaration (<!DOCTYPE or <!ENTITY); none is needed, and none is read");
        if (position == last || *position != '<')
            fail ("expected the document's element");
        auto root = element (1);
        skipMisc();
        if (position != last)
            fail ("there is more after the document's element");
        return root;
    }

private:
    const char* position;
    const char* const last;

    // Reports the place where `position` stands now, so call it before moving on. As it does not
    // return, the checks above need no else branch.
    [[noreturn]] void fail (const juce::String& problem) const { throw Failure { position, problem }; }

    bool startsWith (const char* s) const
    {
        const auto n = std::strlen (s);
        // The length is compared first, so memcmp does not read past `last` near the end of the
        // text.
        return static_cast<size_t> (last - position) >= n && std::memcmp (position, s, n) == 0;
    }

    void skipSpace()
    {
        while (position != last && (*position == ' ' || *position == '\t' || *position == '\n' || *position == '\r'))
            ++position;
    }

    // `position` moves after the marker is found, so an unclosed comment is reported at the line
    // where it opens, not at the end of the text.
    void skipPast (const char* marker, const char* what)
    {
        const auto n = std::strlen (marker);
        const auto* found = std::search (position, last, marker, marker + n);
        if (found == last)
            fail (juce::String (what) + " is not closed");
        position = found + n;
    }

    // Whitespace, comments and processing instructions, as may stand around the element.
    void skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (startsWith ("<!--"))
                skipPast ("-->", "a comment");
            else if (startsWith ("<?"))
                skipPast ("?>", "a processing instruction");
            else
                return;
        }
    }

    juce::String name()
    {
        const auto* start = position;
        if (position == last || ! isNameStart (static_cast<unsigned char> (*position)))
            fail ("expected a name");
        while (position != last && isNameChar (static_cast<unsigned char> (*position)))
            ++position;
        return juce::String::fromUTF8 (start, static_cast<int> (position - start));
    }

    // Text up to `end`, its references replaced.
    juce::String text (char end)
    {
        // Collects raw bytes and decodes them once at the end, so multi-byte characters copied one
        // byte at a time come out whole.
        juce::MemoryOutputStream out;
        while (position != last && *position != end)
        {
            // Reached for attribute values alone: in element content `end` is '<' itself, and the
            // loop stops there first.
            if (*position == '<')
                fail ("a '<' in text or in an attribute value");
            if (*position != '&')
            {
                out.writeByte (*position++);
                continue;
            }
            ++position;
            // Looks for the ';' in the next 12 bytes at most, so a stray '&' is refused at once
            // instead of matching a semicolon much further on.
            const auto* semicolon = std::find (position, std::min (last, position + 12), ';');
            if (semicolon == std::min (last, position + 12))
                fail ("a '&' that starts no reference");
            const std::string reference (position, semicolon);
            // The replacement goes to `out` and is not scanned again: "&amp;lt;" yields the text
            // "&lt;", not '<'.
            position = semicolon + 1;
            if (reference == "lt")
                out.writeByte ('<');
            else if (reference == "gt")
                out.writeByte ('>');
            else if (reference == "amp")
                out.writeByte ('&');
            else if (reference == "quot")
                out.writeByte ('"');
            else if (reference == "apos")
                out.writeByte ('\'');
            else if (reference.size() >= 2 && reference[0] == '#')
            {
                const bool hex = reference[1] == 'x';
                const auto digits = juce::String (reference.substr (hex ? 2 : 1));
                // Six digits at most keep the conversion below within an int. For "&#x41;" the
                // digits are "41", read as hex 65, the letter A.
                if (digits.isEmpty() || digits.length() > 6 || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789"))
                    fail ("a character reference '&" + juce::String (reference) + ";' that is not a number");
                const auto code = hex ? digits.getHexValue32() : digits.getIntValue();
                // Refuses zero, values past the end of Unicode, and the surrogates 0xd800 to
                // 0xdfff, which are halves of UTF-16 pairs and not characters.
                if (code <= 0 || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
                    fail ("a character reference to no character");
                out.appendUTF8Char (static_cast<juce::juce_wchar> (code));
            }
            else
                fail ("the reference '&" + juce::String (reference) + ";', which XML does not define without a DTD");
        }
        return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), static_cast<int> (out.getDataSize()));
    }

    // Expects `position` on the '<' of a start tag and returns with it after the end tag or "/>".
    // The root has depth 1, so 32 levels pass and the 33rd is refused, which bounds the recursion
    // on the stack.
    std::unique_ptr<juce::XmlElement> element (int depth)
    {
        if (depth > deepestNesting)
            fail ("nested more than " + juce::String (deepestNesting) + " levels deep");
        ++position; // '<'
        auto result = std::make_unique<juce::XmlElement> (name());
        for (;;)
        {
            const auto* before = position;
            skipSpace();
            if (startsWith ("/>"))
            {
                position += 2;
                return result;
            }
            if (position != last && *position == '>')
            {
                ++position;
                break;
            }
            // No space was skipped and the tag did not end, so something is stuck to the name or
            // to the previous value, as in a="1"b="2".
            if (position == before)
                fail ("expected an attribute, '>' or '/>' in <" + result->getTagName() + ">");
            const auto attribute = name();
            skipSpace();
            if (position == last || *position != '=')
                fail ("expected '=' after the attribute " + attribute);
            ++position;
            skipSpace();
            if (position == last || (*position != '"' && *position != '\''))
                fail ("an attribute value that is not in quotes");
            const auto quote = *position++;
            const auto value = text (quote);
            if (position == last)
                fail ("an attribute value that is not closed");
            ++position;
            // Checked before setAttribute, which would replace the earlier value without a word.
            if (result->hasAttribute (attribute))
                fail ("the attribute " + attribute + " is given twice");
            result->setAttribute (attribute, value);
        }

        // Content: text, child elements, comments, CDATA, processing instructions, then the end tag.
        juce::String pending;
        // Adds the gathered text as one node. It runs before each child and at the end tag, so
        // text and elements keep their order; comments do not flush, so "a<!-- x -->b" gives the
        // single text "ab".
        const auto flushText = [&] {
            if (pending.isNotEmpty())
                result->addChildElement (juce::XmlElement::createTextElement (pending));
            pending.clear();
        };
        for (;;)
        {
            if (position == last)
                fail ("<" + result->getTagName() + "> is not closed");
            if (startsWith ("</"))
            {
                position += 2;
                const auto closing = name();
                if (closing != result->getTagName())
                    fail ("</" + closing + "> closes <" + result->getTagName() + ">");
                skipSpace();
                if (position == last || *position != '>')
                    fail ("expected '>' after </" + closing);
                ++position;
                flushText();
                return result;
            }
            // The longer openings are tested before the plain "<!" and '<', which would otherwise
            // claim comments and CDATA.
            if (startsWith ("<!--"))
                skipPast ("-->", "a comment");
            else if (startsWith ("<![CDATA["))
            {
                position += 9;
                const auto* start = position;
                skipPast ("]]>", "a CDATA section");
                // CDATA is taken as it stands, with no references replaced. `position` is already
                // past "]]>", hence the 3 taken off.
                pending += juce::String::fromUTF8 (start, static_cast<int> (position - 3 - start));
            }
            else if (startsWith ("<?"))
                skipPast ("?>", "a processing instruction");
            else if (startsWith ("<!"))
                fail ("a declaration inside an element");
            else if (*position == '<')
            {
                flushText();
                // The parent takes ownership of the released child.
                result->addChildElement (element (depth + 1).release());
            }
            else
                pending += text ('<');
        }
    }
};
} // namespace

std::variant<std::unique_ptr<juce::XmlElement>, Fault> parse (const juce::String& text)
{
    const auto* begin = text.toRawUTF8();
    const auto* end = begin + text.getNumBytesAsUTF8();
    try
    {
        return Parser (begin, end).document();
    }
    catch (const Failure& failure)
    {
        Fault fault;
        fault.problem = failure.problem;
        fault.line = 1 + static_cast<int> (std::count (begin, failure.at, '\n'));
        return fault;
    }
}
} // namespace tessaravine::StrictXml
