// The preset library through the window: its commands, its file, the menu and the naming prompt,
// in a temporary home folder.
#include "editor/TessaravineAudioProcessorEditor.h"
#include "harness/TemporaryHome.h"
#include "services/files/XmlFile.h"
#include "support/HostileFiles.h"
#include "support/MessagePump.h"
#include "support/ParameterLog.h"
#include "support/WindowFixtures.h"

#include <filesystem>
#include <sys/stat.h>

using namespace tessaravine;

using namespace testing_support;

namespace
{
// What an instance that went away could not write, instead of a message box.
struct LostChangesLog
{
    // Each call of the callback from report() adds one entry, so a test can count how many reports
    // an instance made as well as read them.
    juce::StringArray messages;
    // The returned callback holds a plain pointer to this log, so the log has to outlive every
    // instance it is handed to. Tests therefore declare the log before the plug-in.
    PresetLibrary::LostChangesReport report()
    {
        return [this] (const juce::String& m) { messages.add (m); };
    }
};

// The order of the members matters. They are built from top to bottom and destroyed from bottom to
// top: the editor goes before the processor it was created from, the processor before the home
// folder, and the log last, because the processor may still call it while being destroyed.
struct PresetRig
{
    LostChangesLog lost;
    TemporaryHome home;
    const std::unique_ptr<TessaravineAudioProcessor> plugin = makePluginWithWindows (false, lost.report());
    TessaravineAudioProcessor& processor = *plugin;
    // Built by open(), which uses the processor reference, so this has to stay below it.
    std::unique_ptr<TessaravineAudioProcessorEditor> editor = open();

    // createEditor() hands over ownership of a base-class pointer; the cast gives the tests the
    // preset commands of the concrete editor. The result is not stored here, so a caller can first
    // change the file and then assign the new window.
    std::unique_ptr<TessaravineAudioProcessorEditor> open()
    {
        return std::unique_ptr<TessaravineAudioProcessorEditor> (
            dynamic_cast<TessaravineAudioProcessorEditor*> (processor.createEditor()));
    }
    // The old window is destroyed before the new one is created; a plain assignment from open()
    // would have both alive at once. The processor stays the same, so whatever the new window
    // shows comes from the processor or from the file.
    void reopen()
    {
        editor.reset();
        editor = open();
    }
    // Keeps the order of the library, so comparisons with an expected list check positions and
    // duplicates too.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& p : editor->getUserPresets())
            result.add (p.name);
        return result;
    }
    juce::String buttonText() const { return editor->getPresetButton().getButtonText(); }
    // A missing file gives an empty block. Two equal results therefore show that nothing changed,
    // not that a file exists.
    juce::MemoryBlock fileBytes() const
    {
        juce::MemoryBlock bytes;
        home.presetFile().loadFileAsData (bytes);
        return bytes;
    }
};

// A copy of the fields the tests look at. The rows stay usable after the menu is gone, which
// matters because callers pass the temporary that buildPresetMenu() returns.
struct MenuRow
{
    int id;
    juce::String text;
    bool separator, enabled, ticked;
};

// Things at the preset path that are not regular files: reading them would never end.
std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    // The iterator does not descend into submenus, and separators count as rows. Row numbers in
    // the tests include them: with "Init" at 0, the separator is 1 and "Save Current" is 2.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back ({ item.itemID, item.text, item.isSeparator, item.isEnabled, item.isTicked });
    }
    return rows;
}
} // namespace

TEST (Presets, NamesAreTrimmedDefaultedAndNumbered)
{
    PresetRig rig;
    auto& e = *rig.editor;
    // Traced in order: the padded name becomes "Bass", the next two become "Bass 2" and "Bass 3",
    // and "bass" stays as it is because names are compared with their case. The two blank names
    // become "Preset 1" and "Preset 2". The last name, "Bass 2", is taken by then, so the number
    // is added to the whole of it: "Bass 2 2", not "Bass 4".
    e.savePresetWithName ("  Bass  ");
    e.savePresetWithName ("Bass");
    e.savePresetWithName ("Bass");
    e.savePresetWithName ("bass");
    e.savePresetWithName ("   ");
    e.savePresetWithName ("");
    e.savePresetWithName ("Bass 2");
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Bass", "Bass 2", "Bass 3", "bass", "Preset 1", "Preset 2", "Bass 2 2" }));
    EXPECT_EQ (e.getCurrentPresetName(), "Bass 2 2");
    EXPECT_EQ (rig.buttonText(), "Bass 2 2");

    // The processor lives on here, so this checks what a second window of the same instance shows,
    // not what a new instance loads.
    rig.reopen();
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Bass", "Bass 2", "Bass 3", "bass", "Preset 1", "Preset 2", "Bass 2 2" }));
    EXPECT_EQ (rig.buttonText(), "Bass 2 2");
}

TEST (Presets, AFreshSaveWritesTheDocumentedFile)
{
    PresetRig rig;
    // 0.25 has an exact binary form, so the attribute text below can be matched by its first
    // digits whatever follows them.
    setReal (rig.processor, "sourceX", 0.25f);
    rig.editor->savePresetWithName ("Bass");
    rig.editor->resetToInit(); // "current" is still written, empty

    const auto text = rig.home.presetFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    // Once each CR LF pair is removed, a line feed that is left over must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    EXPECT_TRUE (text.contains ("<TessaravinePresets current=\"\">")) << text;

    const juce::StringArray order { "name=\"Bass\"", "sourceX=\"0.25", "sourceY=", "sourceDirection=", "listenerDirection=",
                                    "blur=", "output=", "mix=", "bypass=\"0" };
    // indexOf() gives -1 for text that is absent. Starting at -1 and asking for strictly greater
    // makes a missing attribute fail as well as one out of order, even for the first in the list.
    int last = -1;
    for (const auto& attribute : order)
    {
        const int at = text.indexOf (attribute);
        EXPECT_GT (at, last) << attribute;
        last = at;
    }
    EXPECT_TRUE (text.trimEnd().endsWith ("</TessaravinePresets>"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // The root carries nothing but "current". The preset's nine attributes below are its name and
    // the eight parameters, so an extra one would fail here although the order check above would
    // miss it.
    EXPECT_EQ (xml->getNumAttributes(), 1);
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getNumAttributes(), 9);
}

TEST (Presets, UpdateAndRemoveNeedACurrentPreset)
{
    PresetRig rig;
    auto& e = *rig.editor;
    // Without a current preset both commands do nothing at all: they do not even create an empty
    // file.
    e.updateCurrentPreset();
    e.removeCurrentPreset();
    EXPECT_FALSE (rig.home.presetFile().exists());

    // The library now has an entry, but resetToInit() leaves none current. The file has to stay
    // the same byte for byte, which also rules out a rewrite with other contents.
    e.savePresetWithName ("Keep");
    e.resetToInit();
    const auto before = rig.fileBytes();
    e.updateCurrentPreset();
    e.removeCurrentPreset();
    EXPECT_EQ (rig.fileBytes(), before);

    // Remove drops the entry but keeps every parameter value.
    e.applyPreset (0);
    setReal (rig.processor, "blur", 0.9f);
    // This time the command acts, because applying entry 0 made it the current preset.
    e.updateCurrentPreset();
    const auto values = allValues (rig.processor);
    e.removeCurrentPreset();
    EXPECT_TRUE (rig.names().isEmpty());
    EXPECT_EQ (rig.buttonText(), "Init");
    EXPECT_EQ (allValues (rig.processor), values);
    // The removal has to hold for a new window as well, not just in the list of the one that made
    // it.
    rig.reopen();
    EXPECT_TRUE (rig.names().isEmpty());
}

TEST (Presets, ApplySetsOnlyWhatChangesEachInItsOwnGesture)
{
    PresetRig rig;
    auto& e = *rig.editor;
    setReal (rig.processor, "sourceX", 0.5f);
    setReal (rig.processor, "bypass", 1.0f);
    e.savePresetWithName ("Wide");

    // Away from the preset on two parameters; applying brings back exactly those two.
    setReal (rig.processor, "sourceX", -0.5f);
    setReal (rig.processor, "bypass", 0.0f);
    // Created after the two parameters were moved away, so it records what applyPreset() does and
    // not the setup.
    ParameterLog log (rig.processor);
    e.applyPreset (0);
    // Each group of three is one parameter's gesture, closed before the next one opens. The six
    // parameters that already match the preset must not appear, since a host could record such
    // empty changes as automation.
    EXPECT_EQ (log.events, juce::StringArray ({ "+sourceX", "=sourceX", "-sourceX", "+bypass", "=bypass", "-bypass" }));
    EXPECT_NEAR (realValue (rig.processor, "sourceX"), 0.5f, 1e-6f);
    EXPECT_EQ (realValue (rig.processor, "bypass"), 1.0f);

    // The values now equal the preset, so applying it a second time has nothing to send.
    log.events.clear();
    e.applyPreset (0);
    EXPECT_TRUE (log.events.isEmpty());
    e.applyPreset (5); // beyond the library
    EXPECT_TRUE (log.events.isEmpty());

    // Init: all eight back to their defaults, bypass included.
    for (const auto& info : parameterTable)
        parameter (rig.processor, info.id).setValueNotifyingHost (0.37f);
    e.resetToInit();
    // The comparison is exact and uses the host's normalised values, so the reset has to land on
    // each default itself and not just near it.
    for (const auto& info : parameterTable)
        EXPECT_EQ (parameter (rig.processor, info.id).getValue(), parameter (rig.processor, info.id).getDefaultValue()) << info.id;
    EXPECT_EQ (rig.buttonText(), "Init");
}

namespace
{
// What stands at a path: the bytes of a regular file, or the kind of thing it is.
std::string fingerprintOf (const juce::File& f)
{
    std::error_code error;
    // symlink_status() looks at the path itself and does not follow a link, so a link is reported
    // as a link and its target is not opened. With the error code passed in, a path that cannot be
    // examined gives a status instead of an exception.
    const auto status = std::filesystem::symlink_status (f.getFullPathName().toStdString(), error);
    // A missing path ends up here too and gets a "type" text of its own, so a file that appears
    // where there was none also changes the fingerprint.
    if (status.type() != std::filesystem::file_type::regular)
        return "type " + std::to_string (static_cast<int> (status.type()));
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    return bytes.toString().toStdString();
}
} // namespace

TEST (Presets, FilesTheUserMayHave)
{
    // One file at the preset path and what a new window makes of it. When readable is false, names
    // and current are empty: nothing is taken from a file that can be read only in part.
    struct Case
    {
        const char* what;
        // Puts the file, or whatever else the case needs, at the path it is given. It runs inside
        // the loop, once that case has its own home folder.
        std::function<void (const juce::File&)> make;
        bool readable;
        juce::StringArray names;
        juce::String current;
    };
    // The inner function keeps its own copy of the bytes, because it runs long after this call has
    // returned. Passing the size explicitly keeps the zero bytes of the UTF-16 case, where a C
    // string would end at the first one.
    const auto writeBytes = [] (std::string bytes) {
        return [bytes] (const juce::File& f) {
            f.getParentDirectory().createDirectory();
            f.replaceWithData (bytes.data(), bytes.size());
        };
    };
    // "Café" in ISO-8859-1, and a file in UTF-16 with its byte-order mark.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<TessaravinePresets current=\"Caf\xe9\">"
                               "<Preset name=\"Caf\xe9\" mix=\"0.5\"/></TessaravinePresets>";
    std::string utf16 = "\xff\xfe";
    // The mark FF FE announces little-endian order, so each ASCII character is followed by a zero
    // byte: '<' becomes 3C 00.
    for (const char c : std::string ("<TessaravinePresets current=\"\"><Preset name=\"Wide\"/></TessaravinePresets>"))
        utf16 += std::string { c, '\0' };
    // The same letter is the single byte E9 in ISO-8859-1 and C3 A9 in UTF-8. The names are equal
    // only if the reader followed the encoding the file declares.
    const auto cafe = juce::String::fromUTF8 ("Caf\xc3\xa9");

    // A missing file counts as readable and empty, so the first save may create it. A "current"
    // that names no entry reads as none, names are trimmed (" B " becomes "B"), entries with a
    // blank or absent name are dropped, and repeated names are all kept.
    std::vector<Case> cases = {
        { "missing", [] (const juce::File&) {}, true, {}, {} },
        { "a stray ampersand in a name", writing ("<TessaravinePresets current=\"\"><Preset name=\"Drums & Bass\"/>"
                                                  "<Preset name=\"Keep\"/></TessaravinePresets>"), false, {}, {} },
        { "ISO-8859-1", writeBytes (latin1), true, { cafe }, cafe },
        { "UTF-16 with a byte-order mark", writeBytes (utf16), true, { "Wide" }, {} },
        { "current names no preset", writing ("<TessaravinePresets current=\"Gone\"><Preset name=\"A\"/></TessaravinePresets>"),
          true, { "A" }, {} },
        { "blank names and other elements skipped",
          writing ("<TessaravinePresets current=\"B\"><Preset name=\"  \"/><Other name=\"X\"/><Preset name=\" B \"/>"
                   "<Preset/></TessaravinePresets>"),
          true, { "B" }, "B" },
        { "two of one name", writing ("<TessaravinePresets current=\"D\"><Preset name=\"D\" mix=\"0.2\"/>"
                                      "<Preset name=\"D\" mix=\"0.7\"/></TessaravinePresets>"),
          true, { "D", "D" }, "D" },
    };
    // These are expected to behave like the stray ampersand: no presets, a message in the window,
    // and the thing at the path left as it was.
    for (const auto& hostile : hostileXmlFiles ("TessaravinePresets"))
        cases.push_back ({ hostile.what, hostile.make, false, {}, {} });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LostChangesLog lost;
        // A new home for each case, so neither a file nor a lock from the case before can affect
        // this one.
        TemporaryHome home;
        const auto file = home.presetFile();
        c.make (file);
        // Taken before any instance exists, so a change made by loading would be caught as well as
        // one made by saving.
        const auto before = fingerprintOf (file);

        // A new instance, as when a project opens.
        const std::unique_ptr<TessaravineAudioProcessor> plugin = makePluginWithWindows (false, lost.report());
        TessaravineAudioProcessor& processor = *plugin;
        // Differs from the mix values in the files (0.5, 0.2 and 0.7). If opening the window
        // applied the current preset, the comparison of all values below would show it.
        setReal (processor, "mix", 0.4f);
        const auto values = allValues (processor);
        std::unique_ptr<TessaravineAudioProcessorEditor> editor (
            dynamic_cast<TessaravineAudioProcessorEditor*> (processor.createEditor()));

        juce::StringArray names;
        for (const auto& p : editor->getUserPresets())
            names.add (p.name);
        EXPECT_EQ (names, c.names);
        EXPECT_EQ (editor->getCurrentPresetName(), c.current);
        EXPECT_EQ (editor->getPresetButton().getButtonText(), c.current.isEmpty() ? juce::String ("Init") : c.current);
        EXPECT_EQ (allValues (processor), values) << "loading never sets a parameter";

        // A file that could not be read whole is named in the window and never written over.
        const auto& message = editor->getPresetStatusLabel();
        EXPECT_EQ (message.isVisible(), ! c.readable);
        // Saved in every case: a readable file takes the new entry, while for an unreadable one
        // the entry stays in memory.
        editor->savePresetWithName ("New");
        if (! c.readable)
        {
            EXPECT_TRUE (message.getText().contains (file.getFullPathName())) << message.getText();
            EXPECT_TRUE (message.getText().contains ("move it aside")) << message.getText();
            EXPECT_EQ (fingerprintOf (file), before);
            // The window goes on with the new preset even though the file does not have it; the
            // library reports the difference as unwritten.
            EXPECT_EQ (editor->getPresetButton().getButtonText(), "New");
            EXPECT_TRUE (servicesOf (processor).getPresetLibrary().hasUnwrittenChanges());
            continue;
        }
        EXPECT_FALSE (message.isVisible());
        const auto reread = readPresetFile (file);
        // The new entry is added behind those already there. With two presets called "D" its index
        // is 2, which also shows that both were written back.
        EXPECT_EQ (findPresetIndex (reread.presets, "New"), static_cast<int> (c.names.size()));
        // Whatever encoding was read, the file is written back as UTF-8. This matters for the
        // ISO-8859-1 and UTF-16 cases.
        EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    }
}

// Moving the unreadable file aside, as the window says, lets the kept change through by itself.
TEST (Presets, AnUnreadableFileIsKeptUntilTheUserMovesItAside)
{
    LostChangesLog lost;
    TemporaryHome home;
    const auto file = home.presetFile();
    file.getParentDirectory().createDirectory();
    // The bare ampersand makes this malformed XML, so the whole file counts as unreadable.
    file.replaceWithText ("<TessaravinePresets current=\"\"><Preset name=\"R&B\"/></TessaravinePresets>");
    const std::unique_ptr<TessaravineAudioProcessor> plugin = makePluginWithWindows (false, lost.report());
    TessaravineAudioProcessor& processor = *plugin;
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
    auto& editor = dynamic_cast<TessaravineAudioProcessorEditor&> (*window);
    // isShowing() below is true only for a component inside a window that is really on the
    // desktop; isVisible() alone would not need this.
    editor.addToDesktop (0);
    editor.setVisible (true);
    pumpMessages (50);
    editor.savePresetWithName ("Kept");
    EXPECT_TRUE (editor.getPresetStatusLabel().isShowing());
    EXPECT_TRUE (file.loadFileAsString().contains ("R&B"));

    ASSERT_TRUE (file.moveFileTo (file.getSiblingFile ("UserPresets-old.xml")));
    // No command is given after the move. Running the message loop is enough for the library to
    // try again, and the wait ends as soon as nothing is left unwritten.
    ASSERT_TRUE (pumpUntil ([&] { return ! servicesOf (processor).getPresetLibrary().hasUnwrittenChanges(); }, 5000));
    const auto written = readPresetFile (file);
    // The new file holds just the kept change; nothing is brought over from the file that was
    // moved aside.
    ASSERT_EQ (written.presets.size(), 1u);
    EXPECT_EQ (written.presets[0].name, "Kept");
    EXPECT_FALSE (editor.getPresetStatusLabel().isVisible());
}

// Names repeat in hand-edited or merged files: each menu entry acts on itself.
TEST (Presets, DuplicateNamesActOnTheEntryChosen)
{
    // Update and remove each get a rig of their own, since both change the file.
    for (const bool update : { true, false })
    {
        PresetRig rig;
        // The rig opened its first window before there was a file. That window is closed while the
        // file is put in place, so the one opened afterwards reads it.
        rig.editor.reset();
        rig.home.presetFile().getParentDirectory().createDirectory();
        rig.home.presetFile().replaceWithText ("<TessaravinePresets current=\"\"><Preset name=\"Dup\" mix=\"0.2\"/>"
                                               "<Preset name=\"Other\"/><Preset name=\"Dup\" mix=\"0.7\"/></TessaravinePresets>");
        rig.editor = rig.open();
        // Menu results for presets are 100 plus the index, so 102 is entry 2. Looking the preset
        // up by name would find entry 0 instead.
        rig.editor->handlePresetMenuResult (102); // the second "Dup"
        EXPECT_NEAR (realValue (rig.processor, "mix"), 0.7f, 1e-6f);
        setReal (rig.processor, "mix", 0.9f);
        if (update)
            rig.editor->updateCurrentPreset();
        else
            rig.editor->removeCurrentPreset();

        const auto file = readPresetFile (rig.home.presetFile());
        // Update keeps all three entries. Remove leaves "Dup" and "Other", so "Other" must still
        // be at index 1. The assertion also guards the indexing below.
        ASSERT_EQ (file.presets.size(), update ? 3u : 2u);
        // An exact comparison works here because this value did not pass through a parameter.
        // Entry 2 did, as the float 0.9f, which is not quite 0.9 as a double, hence the tolerance
        // there.
        EXPECT_EQ (static_cast<double> (file.presets[0].state.getProperty ("mix")), 0.2) << "the first is untouched";
        if (update)
            EXPECT_NEAR (static_cast<double> (file.presets[2].state.getProperty ("mix")), 0.9, 1e-6);
        else
            EXPECT_EQ (file.presets[1].name, "Other");
    }
}

// A preset file kept in a dotfiles folder and linked into place stays a link; a temporary file
// that a killed write left behind goes with the next save, and only ours.
TEST (Presets, ALinkedFileStaysALinkAndLeftoversGo)
{
    PresetRig rig;
    const auto file = rig.home.presetFile();
    const auto dotfiles = rig.home.path().getChildFile ("dotfiles");
    dotfiles.createDirectory();
    const auto real = dotfiles.getChildFile ("UserPresets.xml");
    real.replaceWithText ("<TessaravinePresets current=\"\"><Preset name=\"Old\"/></TessaravinePresets>");
    // 0640 can be told from the mode a new file usually gets: with the common umask 022 that would
    // be 0644.
    ASSERT_EQ (chmod (real.getFullPathName().toRawUTF8(), 0640), 0);
    file.getParentDirectory().createDirectory();
    // The file in the dotfiles folder is the target and the argument is the link to create, so the
    // preset path becomes the link.
    ASSERT_TRUE (real.createSymbolicLink (file, true));

    const auto folder = file.getParentDirectory();
    // Hexadecimal digits after "_temp" are the pattern JUCE's TemporaryFile uses for its names.
    // "_temp-notes" shares the beginning but not the digits, so it has to be left alone.
    const auto leftover = folder.getChildFile ("UserPresets_temp1a2b3c.xml");
    const auto notOurs = folder.getChildFile ("UserPresets_temp-notes.xml");
    leftover.replaceWithText ("<half");
    notOurs.replaceWithText ("mine");
    dotfiles.getChildFile ("UserPresets_tempff.xml").replaceWithText ("<half");

    rig.reopen();
    rig.editor->savePresetWithName ("New");
    EXPECT_TRUE (file.isSymbolicLink());
    // Read through the real path: "Old" and "New" are both there, so the save went to the link's
    // target and kept what it held.
    EXPECT_EQ (readPresetFile (real).presets.size(), 2u);
    // The word struct is needed, because a function called stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ (stat (real.getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps the permission bits; st_mode also holds the type of the file.
    EXPECT_EQ (info.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    EXPECT_FALSE (dotfiles.getChildFile ("UserPresets_tempff.xml").exists()) << "a leftover where the file really is";
    EXPECT_TRUE (leftover.exists()) << "only the folder written to is cleaned";
    EXPECT_TRUE (notOurs.exists());
}

TEST (Presets, ValuesThatAreNotNumbers)
{
    PresetRig rig;
    rig.editor.reset();
    rig.home.presetFile().getParentDirectory().createDirectory();
    rig.home.presetFile().replaceWithText (
        "<TessaravinePresets current=\"\"><Preset name=\"Odd\" sourceX=\"nan\" blur=\"inf\" output=\"-inf\" mix=\"abc\""
        " sourceY=\"0.5\"/></TessaravinePresets>");
    // Moved away from its default of 0, so a value that was skipped can be told from one that was
    // reset.
    setReal (rig.processor, "sourceX", 0.3f);
    rig.editor = rig.open();
    rig.editor->applyPreset (0);
    EXPECT_NEAR (realValue (rig.processor, "sourceX"), 0.3f, 1e-6f); // NaN skipped
    EXPECT_EQ (realValue (rig.processor, "blur"), 1.0f);              // +inf clamps to the top
    EXPECT_EQ (realValue (rig.processor, "output"), -24.0f);          // -inf to the bottom
    EXPECT_EQ (realValue (rig.processor, "mix"), 0.0f);               // no leading number reads as 0
    // One unusable attribute does not spoil the rest: the ordinary value in the same entry is
    // applied.
    EXPECT_NEAR (realValue (rig.processor, "sourceY"), 0.5f, 1e-6f);
}

namespace
{
// Makes a folder unwritable for the lifetime of the object: chmod for ordinary users, the
// immutable flag for root.
struct UnwritableFolder
{
    juce::File folder;
    // immutable records that the flag was set and has to be taken off again. works records whether
    // creating a file really failed, and is what a test checks before relying on the folder.
    bool immutable = false, works = false;

    // Taking away write permission stops ordinary users but not root, so the immutable flag is
    // tried as well. An ordinary user's chattr fails, which is fine. Neither result is relied on:
    // the probe tries to create a file and decides.
    explicit UnwritableFolder (juce::File f) : folder (std::move (f))
    {
        folder.setReadOnly (true, false);
        juce::ChildProcess chattr;
        // The order of the conditions matters, since the exit code means something only once the
        // process has finished.
        immutable = chattr.start (juce::StringArray { "chattr", "+i", folder.getFullPathName() })
                 && chattr.waitForProcessToFinish (5000) && chattr.getExitCode() == 0;
        const auto probe = folder.getChildFile ("probe");
        works = ! probe.create().wasOk();
        if (! works)
            probe.deleteFile();
    }
    // Without this the temporary home around the folder could not be deleted. It may run after an
    // explicit release(); the cleared flag then keeps chattr from being started again.
    ~UnwritableFolder() { release(); }

    void release()
    {
        // The flag has to come off first: while a folder is immutable, even its permissions cannot
        // be changed.
        if (immutable)
        {
            juce::ChildProcess undo;
            undo.start (juce::StringArray { "chattr", "-i", folder.getFullPathName() });
            undo.waitForProcessToFinish (5000);
            immutable = false;
        }
        folder.setReadOnly (false, false);
    }
};
} // namespace

// A change that cannot be written is said so at once, kept, tried again by itself, and reported
// if the instance goes away before it could be written.
TEST (Presets, AFailedWriteIsShownKeptRetriedAndNeverDroppedSilently)
{
    PresetRig rig;
    // Creates the folder and the file while that is still possible, so that the later write is the
    // one to fail.
    rig.editor->savePresetWithName ("First");
    const auto before = rig.fileBytes();
    const auto folder = rig.home.presetFile().getParentDirectory();
    {
        UnwritableFolder unwritable (folder);
        if (! unwritable.works)
            GTEST_SKIP() << "cannot make a folder unwritable on this machine";

        // The write fails, yet the window's list takes the preset at once. The bytes on disk have
        // to stay those of the first save.
        rig.editor->savePresetWithName ("Second");
        EXPECT_EQ (rig.names(), juce::StringArray ({ "First", "Second" }));
        const auto& message = rig.editor->getPresetStatusLabel();
        EXPECT_TRUE (message.isVisible());
        EXPECT_TRUE (message.getText().startsWith ("Not saved")) << message.getText();
        EXPECT_TRUE (rig.editor->buildPresetMenu().containsAnyActiveItems());
        EXPECT_EQ (rig.fileBytes(), before);
        // The preset file and the lock file other processes share; no temporary file.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "UserPresets*").size(), 2);

        // Closing the window keeps the change with the instance.
        rig.reopen();
        // This is a new window, so the unwritten state must come from the instance and not from
        // the window that made the change.
        EXPECT_TRUE (rig.editor->getPresetStatusLabel().isVisible());
        unwritable.release();
    }
    // Again nothing but the message loop runs: the retry has to come from the library itself once
    // the folder can be written to.
    ASSERT_TRUE (pumpUntil ([&] { return ! servicesOf (rig.processor).getPresetLibrary().hasUnwrittenChanges(); }, 5000));
    EXPECT_EQ (readPresetFile (rig.home.presetFile()).presets.size(), 2u);
    EXPECT_FALSE (rig.editor->getPresetStatusLabel().isVisible());

    // Removed while a change still cannot be written: the user is told which.
    auto instance = makePluginWithWindows (false, rig.lost.report());
    std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditor());
    // Declared after the rig and therefore destroyed before it, so the folder is writable again
    // when the temporary home is removed.
    UnwritableFolder unwritable (folder);
    dynamic_cast<TessaravineAudioProcessorEditor&> (*window).savePresetWithName ("Third");
    // The window goes first, as it belongs to the instance. The report has to arrive while the
    // instance is being destroyed, since the log is read directly afterwards.
    window.reset();
    instance.reset();
    // The rig's own plug-in is still alive and has nothing unwritten, so the single message comes
    // from the instance just destroyed.
    ASSERT_EQ (rig.lost.messages.size(), 1);
    EXPECT_TRUE (rig.lost.messages[0].contains ("saving 'Third'")) << rig.lost.messages[0];
}

TEST (PresetMenu, RowsFollowTheLibraryAndTheCurrentPreset)
{
    PresetRig rig;
    auto& e = *rig.editor;

    auto rows = rowsOf (e.buildPresetMenu());
    // An empty library gives five rows: Init, a separator, Save Current, and the two commands with
    // ids 3 and 4, which need a current preset. The second separator appears only once there are
    // presets to list.
    ASSERT_EQ (rows.size(), 5u);
    EXPECT_EQ (rows[0].id, 1);
    EXPECT_EQ (rows[0].text, "Init");
    EXPECT_TRUE (rows[1].separator);
    EXPECT_EQ (rows[2].text, "Save Current");
    EXPECT_TRUE (rows[2].enabled);
    EXPECT_EQ (rows[3].id, 3);
    EXPECT_FALSE (rows[3].enabled);
    EXPECT_EQ (rows[4].id, 4);
    EXPECT_FALSE (rows[4].enabled);

    e.savePresetWithName ("A");
    e.savePresetWithName ("B");
    e.resetToInit();
    rows = rowsOf (e.buildPresetMenu());
    // Five fixed rows, a second separator and two presets. Preset i is therefore row 6 + i, with
    // menu id 100 + i.
    ASSERT_EQ (rows.size(), 8u);
    EXPECT_TRUE (rows[5].separator);
    EXPECT_EQ (rows[6].id, 100);
    EXPECT_EQ (rows[7].id, 101);
    EXPECT_EQ (rows[7].text, "B");
    EXPECT_FALSE (rows[6].ticked || rows[7].ticked);
    EXPECT_FALSE (rows[3].enabled || rows[4].enabled);

    e.handlePresetMenuResult (101);
    rows = rowsOf (e.buildPresetMenu());
    EXPECT_TRUE (rows[7].ticked);
    EXPECT_FALSE (rows[6].ticked);
    EXPECT_TRUE (rows[3].enabled && rows[4].enabled);

    // Dismissing changes nothing and writes nothing.
    const auto bytes = rig.fileBytes();
    const auto values = allValues (rig.processor);
    // Zero is the result a JUCE popup menu gives when it is closed without a choice.
    e.handlePresetMenuResult (0);
    EXPECT_EQ (rig.fileBytes(), bytes);
    EXPECT_EQ (allValues (rig.processor), values);
    EXPECT_EQ (e.getCurrentPresetName(), "B");
}

TEST (PresetMenu, OnlyTheEntryChosenIsTicked)
{
    PresetRig rig;
    rig.editor.reset();
    rig.home.presetFile().getParentDirectory().createDirectory();
    rig.home.presetFile().replaceWithText (
        "<TessaravinePresets current=\"D\"><Preset name=\"D\"/><Preset name=\"E\"/><Preset name=\"D\"/></TessaravinePresets>");
    const std::unique_ptr<TessaravineAudioProcessor> freshPlugin = makePluginWithWindows (false, rig.lost.report());
    TessaravineAudioProcessor& fresh = *freshPlugin; // a new instance takes the file's "current"
    std::unique_ptr<juce::AudioProcessorEditor> window (fresh.createEditor());
    auto& editor = dynamic_cast<TessaravineAudioProcessorEditor&> (*window);
    auto rows = rowsOf (editor.buildPresetMenu());
    ASSERT_EQ (rows.size(), 9u);
    // The file can say only that "D" is current, and two entries have that name. The first one is
    // taken, so row 6 is ticked and row 8 is not.
    EXPECT_TRUE (rows[6].ticked);
    EXPECT_FALSE (rows[7].ticked || rows[8].ticked);

    // Id 102 chooses the second "D" by its index. From then on the tick has to follow the entry
    // and not the name.
    editor.handlePresetMenuResult (102);
    rows = rowsOf (editor.buildPresetMenu());
    EXPECT_FALSE (rows[6].ticked || rows[7].ticked);
    EXPECT_TRUE (rows[8].ticked);
}

namespace
{
// Null when nothing is modal, or when the modal component is not an alert window. The tests use it
// both to find the prompt and to see that it has gone.
juce::AlertWindow* openPrompt()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// The call goes through the base class, where keyPressed() is public, and still reaches the alert
// window's own handler. Handing the key over directly means the prompt does not need the keyboard
// focus.
void press (juce::AlertWindow& prompt, int keyCode)
{
    static_cast<juce::Component&> (prompt).keyPressed (juce::KeyPress (keyCode));
}

// Presses a key in the open prompt and waits until it has closed and its result is handled.
bool answer (juce::AlertWindow& prompt, int keyCode)
{
    press (prompt, keyCode);
    const bool closed = pumpUntil ([] { return openPrompt() == nullptr; }, 10000);
    // The prompt can stop being modal before its callback has run, so the message loop gets a
    // little longer to deliver the result.
    pumpMessages (20);
    return closed;
}
} // namespace

TEST (PresetPrompt, ReturnSavesTheDefaultNameEscapeSavesNothing)
{
    PresetRig rig;
    auto& e = *rig.editor;

    e.handlePresetMenuResult (2);
    // This pointer is good only until the prompt is answered, because the prompt is deleted when
    // it closes. Each later step asks for the open prompt again.
    auto* prompt = openPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getName(), "Save Current");
    EXPECT_EQ (prompt->getTextEditorContents ("name"), "Preset 1");
    ASSERT_TRUE (answer (*prompt, juce::KeyPress::returnKey));
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Preset 1" }));

    // A typed name, then Escape: nothing saved.
    e.showSavePresetPrompt();
    prompt = openPrompt();
    ASSERT_NE (prompt, nullptr);
    prompt->getTextEditor ("name")->setText ("Typed");
    ASSERT_TRUE (answer (*prompt, juce::KeyPress::escapeKey));
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Preset 1" }));

    // Save Current again with the offered name: Preset 2.
    e.showSavePresetPrompt();
    prompt = openPrompt();
    ASSERT_NE (prompt, nullptr);
    // The cancelled prompt used up no number: just "Preset 1" is taken, so 2 is the next one
    // offered.
    EXPECT_EQ (prompt->getTextEditorContents ("name"), "Preset 2");
    ASSERT_TRUE (answer (*prompt, juce::KeyPress::returnKey));
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Preset 1", "Preset 2" }));
}

TEST (PresetPrompt, APromptOrMenuThatOutlivesItsEditorDoesNothing)
{
    PresetRig rig;
    rig.editor->showSavePresetPrompt();
    // A SafePointer turns null when its component is deleted, which is how the test can see below
    // that the prompt was freed. A plain pointer would be left dangling.
    juce::Component::SafePointer<juce::AlertWindow> prompt (openPrompt());
    ASSERT_NE (prompt.getComponent(), nullptr);

    rig.editor.reset();
    // The prompt is still open and accepts its name, but the editor that should save it has gone.
    // The callback has to notice that instead of using the editor.
    press (*prompt, juce::KeyPress::returnKey);
    EXPECT_TRUE (pumpUntil ([&] { return prompt == nullptr; }, 10000)) << "the prompt is freed";
    EXPECT_FALSE (rig.home.presetFile().exists());

    // The menu: opened at the button on a real window, then its editor goes away.
    rig.editor = rig.open();
    rig.editor->addToDesktop (0);
    rig.editor->setVisible (true);
    rig.editor->showPresetMenu();
    pumpMessages (50);
    rig.editor.reset();
    // Closing the menu delivers its result after the editor was destroyed, so this callback too
    // has to cope with a missing editor.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (50);
    EXPECT_FALSE (rig.home.presetFile().exists());
}

TEST (PresetMenu, WorksInARealWindow)
{
    PresetRig rig;
    // Saved with every parameter at its default, so sourceX is 0 in the preset. It is then moved
    // to 0.8, and only applying the preset brings it back.
    rig.editor->savePresetWithName ("Near");
    rig.editor->resetToInit();
    setReal (rig.processor, "sourceX", 0.8f);
    rig.editor->addToDesktop (0);
    rig.editor->setVisible (true);
    pumpMessages (50);

    // A menu closes when its window loses the focus, which a busy desktop can do to a menu that has
    // only just opened: then the user opens it again, and so does this test, three times at most.
    bool applied = false;
    for (int attempt = 0; attempt < 3 && ! applied; ++attempt)
    {
        // The menu opens as a window of its own, and the click is delivered through the message
        // loop. A higher number of desktop windows is the sign that the menu is there.
        const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
        rig.editor->getPresetButton().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return juce::Desktop::getInstance().getNumComponents() > windowsBefore; }, 10000));
        // JUCE lists desktop windows from back to front, so the last one is the menu that has just
        // opened.
        auto* menuWindow = juce::Desktop::getInstance().getComponent (juce::Desktop::getInstance().getNumComponents() - 1);
        ASSERT_NE (menuWindow, nullptr);

        // Keyboard: up to the last row (the preset), then Return.
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        applied = pumpUntil ([&] { return rig.editor->getCurrentPresetName() == "Near"; }, 3000);
        // Clears away a menu that did not react, so the next attempt counts its windows without
        // it.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (50);
    }
    ASSERT_TRUE (applied);
    EXPECT_EQ (rig.buttonText(), "Near");
    EXPECT_NEAR (realValue (rig.processor, "sourceX"), 0.0f, 1e-6f);
}

TEST (PresetMenu, AWindowOpensAtOnceWhateverIsAtThePresetPath)
{
    // A window that tried to read either of these to the end would hang the test instead of
    // failing an expectation.
    for (const auto make : { makeFifo, linkToDevZero })
    {
        PresetRig rig;
        rig.editor.reset();
        make (rig.home.presetFile());
        rig.editor = rig.open();
        rig.editor->addToDesktop (0);
        rig.editor->setVisible (true);
        pumpMessages (50);
        EXPECT_TRUE (rig.editor->isShowing());
        EXPECT_TRUE (rig.names().isEmpty());
        EXPECT_EQ (rig.buttonText(), "Init");
    }
}

TEST (PresetLibraryFile, TwoWindowsOpenedTogetherLoseNothing)
{
    TemporaryHome home;
    const auto firstPlugin = makePluginWithWindows(), secondPlugin = makePluginWithWindows();
    auto &first = *firstPlugin, &second = *secondPlugin;
    // Both windows open before anything is saved, so each starts with an empty list and knows
    // nothing of the other's preset.
    std::unique_ptr<juce::AudioProcessorEditor> a (first.createEditor()), b (second.createEditor());
    auto& windowA = dynamic_cast<TessaravineAudioProcessorEditor&> (*a);
    auto& windowB = dynamic_cast<TessaravineAudioProcessorEditor&> (*b);

    setReal (second, "sourceX", 0.25f);
    windowB.savePresetWithName ("FromB");
    setReal (first, "sourceX", -0.5f);
    windowA.savePresetWithName ("FromA"); // A read the file before B saved
    const auto both = readPresetFile (home.presetFile());
    // The save from A adds to what the file holds at that moment, not to A's own outdated list.
    // That is why "FromB" comes first and is still there.
    ASSERT_EQ (both.presets.size(), 2u);
    EXPECT_EQ (both.presets[0].name, "FromB");
    EXPECT_EQ (both.presets[1].name, "FromA");
    EXPECT_EQ (both.currentPresetName, "FromA");

    // Each command changes one entry in the shared file. The list in B still dates from before A's
    // two changes, yet the update from B must not bring "FromA" back.
    windowA.removeCurrentPreset();
    setReal (second, "sourceX", 0.75f);
    windowB.updateCurrentPreset();

    const auto file = readPresetFile (home.presetFile());
    ASSERT_EQ (file.presets.size(), 1u);
    EXPECT_EQ (file.presets[0].name, "FromB");
    EXPECT_NEAR (static_cast<double> (file.presets[0].state.getProperty ("sourceX")), 0.75, 1e-6); // B's update
    // The last window to write a choice sets "current" in the file: A cleared it by removing its
    // preset, then B's update put its own there.
    EXPECT_EQ (file.currentPresetName, "FromB");

    // Each window shows what the file holds, at the latest when its menu opens, but keeps its own
    // current preset: A removed its own and never chose B's.
    EXPECT_EQ (windowB.getUserPresets().size(), 1u);
    windowA.showPresetMenu();
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_EQ (windowA.getUserPresets().size(), 1u);
    EXPECT_EQ (windowA.getUserPresets()[0].name, "FromB");
    EXPECT_EQ (windowA.getPresetButton().getButtonText(), "Init");
    const auto rows = rowsOf (windowA.buildPresetMenu());
    EXPECT_FALSE (rows[3].enabled || rows[4].enabled) << "A cannot update or remove what B chose";
    // A has no current preset, so this must leave B's entry alone, even though sourceX in A is
    // -0.5.
    windowA.updateCurrentPreset();
    EXPECT_NEAR (static_cast<double> (readPresetFile (home.presetFile()).presets[0].state.getProperty ("sourceX")), 0.75, 1e-6);

    // A new window of A, and a new instance, start as before: A with its own, the new one with
    // the last choice written to the file.
    a.reset();
    a.reset (first.createEditor());
    EXPECT_EQ (dynamic_cast<TessaravineAudioProcessorEditor&> (*a).getPresetButton().getButtonText(), "Init");
    const std::unique_ptr<TessaravineAudioProcessor> thirdPlugin = makePluginWithWindows();
    TessaravineAudioProcessor& third = *thirdPlugin;
    std::unique_ptr<juce::AudioProcessorEditor> c (third.createEditor());
    EXPECT_EQ (dynamic_cast<TessaravineAudioProcessorEditor&> (*c).getPresetButton().getButtonText(), "FromB");
}

// On Linux, JUCE's lock takes itself for held when it cannot open its lock file (two processes
// making the folder at once; here, a folder in its place): a change then waits, shown, and is
// written once the lock can be taken, never beside another writer.
TEST (PresetLibraryFile, ALockThatCannotBeTakenIsNeverTakenForHeld)
{
    PresetRig rig;
    const auto file = rig.home.presetFile();
    rig.editor->savePresetWithName ("Before");
    const juce::File lockFile (lockNameFor (file));
    // With a folder at its path the lock file cannot be opened for writing, not even by root.
    ASSERT_TRUE (lockFile.deleteFile() && lockFile.createDirectory());
    FileLock lock (file);
    // The lock has to report failure here; a true result would let the save below write without
    // protection.
    EXPECT_FALSE (lock.enter (10));

    rig.editor->savePresetWithName ("Unguarded");
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Before", "Unguarded" }));
    // The window lists two presets while the file still has one: the change waits in memory until
    // the lock can be taken.
    EXPECT_EQ (readPresetFile (file).presets.size(), 1u);
    EXPECT_TRUE (rig.editor->getPresetStatusLabel().isVisible());

    ASSERT_TRUE (lockFile.deleteRecursively());
    ASSERT_TRUE (pumpUntil ([&] { return readPresetFile (file).presets.size() == 2; }, 5000));
    EXPECT_FALSE (rig.editor->getPresetStatusLabel().isVisible());
}

TEST (PresetLibraryFile, ABusyLockDefersTheWriteAndNothingIsLost)
{
    PresetRig rig;
    const auto file = rig.home.presetFile();
    rig.editor->savePresetWithName ("Before");

    juce::ChildProcess holder;
    // The lock is held by a separate process, as it would be with a second host.
    ASSERT_TRUE (holder.start (juce::StringArray { TESSARAVINE_PRESET_WRITER, file.getFullPathName(), "--hold-lock", "3000" }));
    // Seven characters and a zero byte, so the buffer can be read as a C string afterwards.
    char said[8] = {}; // "locked\n": a longer read would wait for the holder to finish
    // Blocks until the other process says that it has the lock. Without this wait the save below
    // could get there first and find the lock free.
    ASSERT_EQ (holder.readProcessOutput (said, 7), 7);
    ASSERT_EQ (juce::String (said), "locked\n");

    // The window takes the change at once and shows it; the file waits.
    rig.editor->savePresetWithName ("While Busy");
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Before", "While Busy" }));
    EXPECT_EQ (rig.buttonText(), "While Busy");
    // Has to be checked while the other process still holds the lock, so nothing slow may be added
    // between the save and this line.
    EXPECT_EQ (readPresetFile (file).presets.size(), 1u);

    const auto& message = rig.editor->getPresetStatusLabel();
    EXPECT_TRUE (message.isVisible());
    EXPECT_TRUE (message.getText().contains ("another window or host")) << message.getText();

    // Once the other host lets go, the change is written by itself.
    ASSERT_TRUE (holder.waitForProcessToFinish (10000));
    ASSERT_TRUE (pumpUntil ([&] { return readPresetFile (file).presets.size() == 2; }, 5000));
    // The deferred save is added to the file's contents as any other would be: "Before" stays at
    // index 0, and the new preset is also recorded as the current one.
    const auto contents = readPresetFile (file);
    EXPECT_EQ (contents.presets[1].name, "While Busy");
    EXPECT_EQ (contents.currentPresetName, "While Busy");
    EXPECT_FALSE (message.isVisible());
}
