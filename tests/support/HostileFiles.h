#pragma once

// Things a user's folder can hold where one of our files should be.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace testing_support
{
inline void makeFifo (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
}

inline void linkToDevZero (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true));
}

inline std::function<void (const juce::File&)> writing (const juce::String& text)
{
    return [text] (const juce::File& f) {
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
    };
}

struct HostileFile
{
    const char* what;
    std::function<void (const juce::File&)> make;
};

// Where one of our XML files (with the root element `root`) should be: none of these may hang or
// flood a reader, be read as ours, or be written over. Every kind of user file is tried with all.
inline std::vector<HostileFile> hostileXmlFiles (const juce::String& root)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<" + root.toStdString() + ">";
    return {
        { "a folder at the path", [] (const juce::File& f) { f.createDirectory(); } },
        { "a FIFO at the path", makeFifo },
        { "a symlink to /dev/zero", linkToDevZero },
        { "malformed", writing ("<" + root + " a=\"1\"><Preset name=\"A\"") },
        { "cut off in its first tag", writing ("<" + root + " enabled=\"1\" ") },
        { "another root", writing ("<Other" + root + " enabled=\"1\"/>") },
        { "binary garbage",
          [] (const juce::File& f) {
              f.getParentDirectory().createDirectory();
              juce::MemoryBlock junk (4096);
              juce::Random r (1);
              for (size_t i = 0; i < junk.getSize(); ++i)
                  junk[i] = (char) r.nextInt (256);
              f.replaceWithData (junk.getData(), junk.getSize());
          } },
        { "huge (17 MB)",
          [root] (const juce::File& f) {
              f.getParentDirectory().createDirectory();
              juce::FileOutputStream out (f);
              out << "<" << root << " enabled=\"1\">";
              const juce::String element ("<Preset name=\"Big\" sourceX=\"0.1\"/>\r\n");
              while (out.getPosition() < 17 * 1024 * 1024)
                  out << element;
              out << "</" << root << ">";
          } },
        { "deeply nested", writing (juce::String (deep)) },
        { "an entity bomb", writing ("<!DOCTYPE " + root + " [<!ENTITY a \"&a;&a;\">]><" + root + " current=\"&a;\" port=\"&a;\"/>") },
        { "an encoding no reader of ours knows", writing ("<?xml version=\"1.0\" encoding=\"KOI8-R\"?><" + root + "/>") },
    };
}
} // namespace testing_support
