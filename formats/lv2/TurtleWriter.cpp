// Writes the LV2 bundle's description at build time, from the same port layout and parameter
// table the plug-in is built with: tessaravine-lv2-turtle <bundle folder> <binary file name>
#include "Identity.h"
#include "Lv2Ports.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
using namespace tessaravine;
using namespace tessaravine::lv2;

// The plug-in's own URI is also the stem of the others written here: "#input" and "#output" for
// the port groups and uiUriSuffix for the window. The manifest and the description must agree on
// them.
const std::string pluginUri = identity::lv2Uri;

// Declares the prefixes that description() uses and has to come first in its text. A term from a
// vocabulary that is not listed here must be written as a full URI, as instance-access is.
const char* prefixes = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                       "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                       "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                       "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                       "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                       "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                       "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A float as the shortest decimal that reads back as the same float, always with a point, so
// every host reads the same value the plug-in uses.
std::string number (float value)
{
    char text[32];
    const auto end = std::to_chars (text, text + sizeof text, value).ptr;
    // to_chars writes no terminating zero, so the end pointer sets the string's length.
    std::string result (text, end);
    // 30 comes out as "30" and becomes "30.0", while 0.5 stays as it is. A form with an exponent,
    // such as 1e+10, is left alone because ".0" after the exponent would not be a number.
    if (result.find_first_of (".e") == std::string::npos)
        result += ".0";
    return result;
}

// Gives the LV2 unit for a parameter's label by exact match. Any other label gives nullptr, and
// controlPort then writes no unit line.
const char* unitFor (const ParameterInfo& info)
{
    const std::string label = info.label;
    if (label == "deg")
        return "units:degree";
    if (label == "dB")
        return "units:db";
    return nullptr;
}

// Makes a Turtle string literal, putting a backslash before each quote and backslash: a"b becomes
// "a\"b". The text must be zero-terminated and not null; an empty one gives a pair of quotes.
std::string quoted (const char* text)
{
    std::string result = "\"";
    for (const char* c = text; *c != 0; ++c)
    {
        if (*c == '"' || *c == '\\')
            result += '\\';
        result += *c;
    }
    return result + "\"";
}

// Channels count from 1: channel 1 is designated left, any other right. The group URI must be one
// that description() defines. The block ends in a comma, so another port has to follow it.
void audioPort (std::ostream& out, uint32_t index, bool isInput, int channel)
{
    const auto direction = isInput ? "in" : "out";
    out << "\t[\n\t\ta lv2:AudioPort , " << (isInput ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol \"audio_" << direction << "_" << channel << "\" ;\n"
        << "\t\tlv2:name \"Audio " << (isInput ? "In " : "Out ") << channel << "\" ;\n"
        << "\t\tpg:group <" << pluginUri << "#" << (isInput ? "input" : "output") << "> ;\n"
        << "\t\tlv2:designation " << (channel == 1 ? "pg:left" : "pg:right") << " ;\n\t] ,\n";
}

// The symbol is the parameter's ID, the same string portForParameter searches for, so index and
// info must belong to the same table entry.
void controlPort (std::ostream& out, uint32_t index, const ParameterInfo& info)
{
    out << "\t[\n\t\ta lv2:ControlPort , lv2:InputPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quoted (info.id) << " ;\n"
        << "\t\tlv2:name " << quoted (info.name) << " ;\n"
        << "\t\tlv2:default " << number (info.defaultValue) << " ;\n"
        << "\t\tlv2:minimum " << number (info.minimum) << " ;\n"
        << "\t\tlv2:maximum " << number (info.maximum) << " ;\n";
    // The unit and switch lines can be left out freely, since Turtle accepts a semicolon directly
    // before the closing bracket.
    if (const auto* unit = unitFor (info))
        out << "\t\tunits:unit " << unit << " ;\n";
    if (info.isSwitch)
        out << "\t\tlv2:portProperty lv2:toggled ;\n";
    out << "\t] ,\n";
}

// Writes a switch that the host itself operates. The host may leave it unconnected and is asked to
// keep it out of generic controls. Symbol and name go in without escaping, so they must hold no
// quotes or backslashes. Setting last ends the plug-in's whole statement with a full stop, so
// exactly the final port may set it.
void hostPort (std::ostream& out, uint32_t index, const char* symbol, const char* name, const char* designation,
               float defaultValue, bool last)
{
    out << "\t[\n\t\ta lv2:ControlPort , lv2:InputPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol \"" << symbol << "\" ;\n"
        << "\t\tlv2:name \"" << name << "\" ;\n"
        << "\t\tlv2:designation " << designation << " ;\n"
        << "\t\tlv2:default " << number (defaultValue) << " ;\n"
        << "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
        << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
        << "\t]" << (last ? " .\n" : " ,\n");
}

// The manifest is what a host reads first to find the plug-in; the details wait in the file that
// seeAlso names, which must match the name main() writes. Plug-in and window are both loaded from
// the same binary.
std::string manifest (const std::string& binary)
{
    std::ostringstream out;
    out << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n"
        << "<" << pluginUri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << binary << "> ;\n\trdfs:seeAlso <Tessaravine.ttl> .\n\n"
        << "<" << pluginUri << uiUriSuffix << ">\n\ta ui:X11UI ;\n\tlv2:binary <" << binary
        << "> ;\n\trdfs:seeAlso <Tessaravine.ttl> .\n";
    return out.str();
}

std::string description()
{
    std::ostringstream out;
    out << prefixes;
    // The first letter is enough to tell the two group names apart: 'i' selects the input class
    // and name, anything else the output ones.
    for (const auto* group : { "input", "output" })
        out << "<" << pluginUri << "#" << group << ">\n\ta pg:StereoGroup , "
            << (group[0] == 'i' ? "pg:InputGroup" : "pg:OutputGroup") << " ;\n"
            << "\tlv2:name \"" << (group[0] == 'i' ? "Input" : "Output") << "\" ;\n"
            << "\tlv2:symbol \"" << group << "\" .\n\n";

    // This statement stays open through all the ports below: it ends at lv2:port, and the blocks
    // that follow are the items of that list.
    out << "<" << pluginUri << ">\n"
        << "\ta lv2:Plugin , lv2:SpatialPlugin , doap:Project ;\n"
        << "\tdoap:name " << quoted (identity::productName) << " ;\n"
        << "\trdfs:comment " << quoted (identity::description) << " ;\n"
        << "\tdoap:maintainer [\n\t\ta foaf:Organization ;\n\t\tfoaf:name " << quoted (identity::companyName) << " ;\n"
        << "\t\tfoaf:homepage <" << identity::homepage << "> ;\n\t] ;\n"
        << "\tlv2:minorVersion " << identity::versionMinor << " ;\n"
        << "\tlv2:microVersion " << identity::versionPatch << " ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufs:boundedBlockLength ;\n"
        << "\topts:supportedOption bufs:maxBlockLength , bufs:nominalBlockLength ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << pluginUri << uiUriSuffix << "> ;\n"
        << "\tpg:mainInput <" << pluginUri << "#input> ;\n"
        << "\tpg:mainOutput <" << pluginUri << "#output> ;\n"
        << "\tlv2:port\n";
    audioPort (out, PortIndex::audioInLeft, true, 1);
    audioPort (out, PortIndex::audioInRight, true, 2);
    audioPort (out, PortIndex::audioOutLeft, false, 1);
    audioPort (out, PortIndex::audioOutRight, false, 2);
    // Parameters follow the four audio ports in table order. With 10 of them, they would take
    // indices 4 to 13, enabled 14 and freeWheeling 15. The indices come from PortIndex, so they
    // match those the window writes to.
    for (uint32_t i = 0; i < numParameterPorts; ++i)
        controlPort (out, PortIndex::firstParameter + i, parameterTable[i]);
    hostPort (out, PortIndex::enabled, "enabled", "Enabled", "lv2:enabled", 1.0f, false);
    hostPort (out, PortIndex::freeWheeling, "freeWheeling", "Free Wheeling", "lv2:freeWheeling", 0.0f, true);

    // Begins a new subject, which works because the last host port closed the plug-in's statement.
    // The window needs the host's idle calls, a parent window and direct access to the instance;
    // resizing and touch are optional, and Lv2Window checks for both before using them.
    out << "\n<" << pluginUri << uiUriSuffix << ">\n\ta ui:X11UI ;\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:touch ;\n"
        << "\tlv2:extensionData ui:idleInterface , ui:resize .\n";
    return out.str();
}

// Whole or not at all: a build stopped half-way leaves no half-written description behind.
bool writeFile (const std::string& path, const std::string& text)
{
    // The temporary file sits in the same folder as its target, so the rename stays within one
    // file system.
    const auto temporary = path + ".part";
    {
        std::ofstream file (temporary, std::ios::binary | std::ios::trunc);
        file << text;
        // Closing before the check flushes the buffer, so a full disk that shows up only in the
        // last write is still caught.
        file.close();
        if (! file)
        {
            std::remove (temporary.c_str());
            return false;
        }
    }
    // Only a completely written file reaches the final name; until then an earlier file of that
    // name keeps its content.
    if (std::rename (temporary.c_str(), path.c_str()) != 0)
    {
        std::remove (temporary.c_str());
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: tessaravine-lv2-turtle <bundle folder> <binary file name>\n";
        return 2;
    }
    const std::string bundle = argv[1];
    // Both texts are built before the first is written. The bundle folder must already exist, as
    // opening a file does not create it. The first failure ends the run with 1, while wrong usage
    // gives 2.
    for (const auto& [name, text] : { std::pair { "manifest.ttl", manifest (argv[2]) },
                                      std::pair { "Tessaravine.ttl", description() } })
        if (! writeFile (bundle + "/" + name, text))
        {
            std::cerr << "tessaravine-lv2-turtle: cannot write " << bundle << "/" << name << "\n";
            return 1;
        }
    return 0;
}
