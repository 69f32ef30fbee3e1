/*
 * Reads JSON text by recursive descent into a juce::var, and refuses repeated or empty names as
 * well as broken grammar. The parsing methods share one position that only moves forward: each
 * value's method starts on the value's first character and leaves the position just after its
 * last. The first problem is thrown as a Failure, which ends the whole parse; parse() catches it
 * and turns the place in the text into a line and a column.
 */
#include "StrictJson.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tessaravine::StrictJson
{
namespace
{
// Points into the text being parsed, so it must be handled while that text is still held, as
// parse() does.
struct Failure
{
    const char* at;
    juce::String problem;
};

// Reads one document. The text's end is given by `last`, and a character is compared with it
// before being read.
class Parser
{
public:
    Parser (const char* begin, const char* end) : text (begin), position (begin), last (end) {}

    juce::var document()
    {
        // Depth 0 means that no object or list is open yet. After the value only white space may
        // follow, so "1 2" fails at the 2.
        auto value = parseValue (0);
        skipSpace();
        if (position != last)
            fail ("there is more after the end of the document");
        return value;
    }

    const char* const text;

private:
    const char* position;
    const char* const last;

    // Blames the current position. Where the fault lies at the start of something already read,
    // the caller throws a Failure itself with the saved start.
    [[noreturn]] void fail (juce::String problem) const { throw Failure { position, std::move (problem) }; }

    void skipSpace()
    {
        while (position != last && (*position == ' ' || *position == '\t' || *position == '\n' || *position == '\r'))
            ++position;
    }

    bool take (char c)
    {
        if (position != last && *position == c)
        {
            ++position;
            return true;
        }
        return false;
    }

    // Takes the word whole or leaves the position as it was. What follows is not looked at:
    // "truex" gives true here, and the x then fails in the caller.
    bool takeWord (const char* word)
    {
        const auto length = std::strlen (word);
        if (static_cast<size_t> (last - position) < length || std::strncmp (position, word, length) != 0)
            return false;
        position += length;
        return true;
    }

    juce::var parseValue (int depth)
    {
        skipSpace();
        if (position == last)
            fail ("the document ends where a value should be");
        switch (*position)
        {
            case '{': return parseObject (depth + 1);
            case '[': return parseArray (depth + 1);
            case '"': return parseString();
            default: break;
        }
        if (takeWord ("true"))
            return true;
        if (takeWord ("false"))
            return false;
        // null becomes a void var; in an object its name is still stored as a property.
        if (takeWord ("null"))
            return {};
        if (*position == '-' || (*position >= '0' && *position <= '9'))
            return parseNumber();
        fail ("expected a value (an object, a list, a string, a number, true, false or null)");
    }

    // Limits the recursion, and so the stack a document can use. It runs before the bracket is
    // consumed, so the fault points at the bracket.
    void enter (int depth) const
    {
        if (depth > deepestNesting)
            fail ("nested more than " + juce::String (deepestNesting) + " levels deep");
    }

    juce::var parseObject (int depth)
    {
        enter (depth);
        ++position;
        // The var below takes ownership by reference count, so the object is freed if a later
        // member throws.
        auto* object = new juce::DynamicObject();
        juce::var result (object);
        skipSpace();
        if (take ('}'))
            return result;
        for (;;)
        {
            skipSpace();
            if (position == last || *position != '"')
                fail ("expected a name in double quotes");
            const auto nameAt = position;
            const auto name = parseString().toString();
            if (name.isEmpty())
                throw Failure { nameAt, "a name is empty" };
            const juce::Identifier identifier (name);
            // setProperty would silently replace the earlier value.
            if (object->hasProperty (identifier))
                throw Failure { nameAt, "\"" + name + "\" is given twice" };
            skipSpace();
            if (! take (':'))
                fail ("expected ':' after \"" + name + "\"");
            object->setProperty (identifier, parseValue (depth));
            skipSpace();
            // After a comma the loop insists on another name, so a trailing comma as in {"a":1,}
            // fails at the brace.
            if (take (','))
                continue;
            if (take ('}'))
                return result;
            fail ("expected ',' or '}'");
        }
    }

    juce::var parseArray (int depth)
    {
        enter (depth);
        ++position;
        juce::Array<juce::var> items;
        skipSpace();
        if (take (']'))
            return items;
        for (;;)
        {
            // A ']' straight after a comma reaches parseValue, which refuses it, so [1,] is an
            // error.
            items.add (parseValue (depth));
            skipSpace();
            if (take (','))
                continue;
            if (take (']'))
                return items;
            fail ("expected ',' or ']'");
        }
    }

    // Expects the position just after the 'u'. "00e9" builds up as 0, 0, 14, then 14 * 16 + 9 =
    // 233.
    int hexDigits()
    {
        int value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto digit = position == last
                                 ? -1
                                 : juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (*position));
            if (digit < 0)
                fail ("a \\u escape needs four hexadecimal digits");
            value = value * 16 + digit;
            ++position;
        }
        return value;
    }

    // Bytes are gathered as they come and checked as UTF-8 once at the end, since a character may
    // span several of them.
    juce::var parseString()
    {
        ++position; // the opening quote
        juce::MemoryOutputStream utf8;
        for (;;)
        {
            if (position == last)
                fail ("a string is not closed");
            // Unsigned, because with a signed char the bytes from 0x80 up would be negative and be
            // taken for control characters below.
            const auto c = static_cast<unsigned char> (*position);
            if (c == '"')
            {
                ++position;
                break;
            }
            if (c < 0x20)
                fail ("a string holds a control character; write it as an escape");
            if (c != '\\')
            {
                utf8.writeByte (static_cast<char> (c));
                ++position;
                continue;
            }
            ++position;
            if (position == last)
                fail ("a string is not closed");
            const auto escaped = *position++;
            switch (escaped)
            {
                case '"': utf8.writeByte ('"'); break;
                case '\\': utf8.writeByte ('\\'); break;
                case '/': utf8.writeByte ('/'); break;
                case 'b': utf8.writeByte ('\b'); break;
                case 'f': utf8.writeByte ('\f'); break;
                case 'n': utf8.writeByte ('\n'); break;
                case 'r': utf8.writeByte ('\r'); break;
                case 't': utf8.writeByte ('\t'); break;
                case 'u':
                {
                    auto code = static_cast<juce::juce_wchar> (hexDigits());
                    if (code >= 0xd800 && code < 0xdc00)
                    {
                        if (! takeWord ("\\u"))
                            fail ("a \\u escape of a high surrogate is not followed by its low one");
                        const auto low = static_cast<juce::juce_wchar> (hexDigits());
                        if (low < 0xdc00 || low >= 0xe000)
                            fail ("a \\u escape of a high surrogate is not followed by its low one");
                        // Each surrogate carries ten bits: d83d and de00 give 0x10000 + (0x3d <<
                        // 10) + 0x200 = 0x1f600.
                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    }
                    else if (code >= 0xdc00 && code < 0xe000)
                        fail ("a \\u escape is a low surrogate without its high one");
                    // juce::String ends at a null character, so one inside would cut the value
                    // short.
                    if (code == 0)
                        fail ("a string holds a \\u0000");
                    utf8.appendUTF8Char (code);
                    break;
                }
                default:
                    fail ("unknown escape '\\"
                          + juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<unsigned char> (escaped))) + "'");
            }
        }
        const auto size = utf8.getDataSize();
        if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (utf8.getData()), static_cast<int> (size)))
            fail ("a string is not valid UTF-8");
        return juce::String::fromUTF8 (static_cast<const char*> (utf8.getData()), static_cast<int> (size));
    }

    // The grammar is checked here; the conversion is strtod's, on exactly the number's characters.
    juce::var parseNumber()
    {
        const auto start = position;
        const auto digits = [this] {
            const auto from = position;
            while (position != last && *position >= '0' && *position <= '9')
                ++position;
            return position != from;
        };
        take ('-');
        if (take ('0'))
        {
            if (position != last && *position >= '0' && *position <= '9')
                fail ("a number starts with a 0 followed by digits");
        }
        else if (! digits())
            fail ("a '-' is not followed by digits");
        if (take ('.') && ! digits())
            fail ("a '.' in a number is not followed by digits");
        if (take ('e') || take ('E'))
        {
            // The sign is optional and only one is taken: "1e-3" passes, while "1e+-3" fails for
            // want of digits.
            if (! take ('+'))
                take ('-');
            if (! digits())
                fail ("a number's exponent has no digits");
        }
        // The copy ends where the grammar did. Every number becomes a double, whole ones included.
        const std::string literal (start, position);
        // strtod leaves errno alone on success, so an old ERANGE must be cleared. It can also
        // report ERANGE for tiny results, hence the test against 1.0: 1e400 is refused, 1e-400 is
        // accepted as zero.
        errno = 0;
        const double value = std::strtod (literal.c_str(), nullptr);
        if (! std::isfinite (value) || (errno == ERANGE && std::abs (value) > 1.0))
            throw Failure { start, "the number " + juce::String (literal) + " is too large" };
        return value;
    }
};
} // namespace

std::variant<juce::var, Fault> parse (const juce::String& text)
{
    const auto* begin = text.toRawUTF8();
    Parser parser (begin, begin + text.getNumBytesAsUTF8());
    try
    {
        return parser.document();
    }
    catch (const Failure& failure)
    {
        Fault fault;
        fault.problem = failure.problem;
        // Columns count characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so
        // an é moves the column by one. A fault after a newline and two spaces is in column 3.
        for (auto* p = begin; p < failure.at; ++p)
        {
            if (*p == '\n')
            {
                ++fault.line;
                fault.column = 1;
            }
            else if ((static_cast<unsigned char> (*p) & 0xc0) != 0x80)
                ++fault.column;
        }
        return fault;
    }
}
} // namespace tessaravine::StrictJson
