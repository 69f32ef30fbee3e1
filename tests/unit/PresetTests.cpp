// The preset library, its file, the menu and the naming prompt, in a temporary home folder.
#include "editor/TessaravineAudioProcessorEditor.h"
#include "support/MessagePump.h"
#include "support/ParameterLog.h"
#include "support/ProcessorFixtures.h"
#include "support/TemporaryHome.h"

#include <sys/stat.h>

using namespace testing_support;

namespace
{
// Holds everything a preset test needs. The order of the members matters: the temporary home has
// to exist before the processor and editor are made, and as members are destroyed in reverse, the
// editor goes before the processor it belongs to and the home goes last.
struct PresetRig
{
    TemporaryHome home;
    TessaravineAudioProcessor processor { TessaravineAudioProcessorEditor::create };
    std::unique_ptr<TessaravineAudioProcessorEditor> editor = open();

    // createEditor hands over ownership of a raw pointer. The cast gives null if the editor is of
    // another type.
    std::unique_ptr<TessaravineAudioProcessorEditor> open()
    {
        return std::unique_ptr<TessaravineAudioProcessorEditor> (
            dynamic_cast<TessaravineAudioProcessorEditor*> (processor.createEditor()));
    }
    // Closes the old editor before opening the next, so that two never exist at once. The
    // processor and its parameter values stay, while the new editor has to get its library from
    // the file.
    void reopen()
    {
        editor.reset();
        editor = open();
    }
    // The names in library order, which is also the order that the tests compare.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& p : editor->getUserPresets())
            result.add (p.name);
        return result;
    }
    juce::String buttonText() const { return editor->getPresetButton().getButtonText(); }
    // Gives an empty block if the file does not exist. Comparing two results shows whether
    // anything was written in between that changed the file.
    juce::MemoryBlock fileBytes() const
    {
        juce::MemoryBlock bytes;
        home.presetFile().loadFileAsData (bytes);
        return bytes;
    }
};

// A copy of the parts of a menu item that the tests look at. It stays valid after the menu is
// gone, which matters because rowsOf is mostly called on a temporary menu.
struct MenuRow
{
    int id;
    juce::String text;
    bool separator, enabled, ticked;
};

// Things at the preset path that are not regular files: reading them would never end.
void makeFifo (const juce::File& f)
{
    // The folder has to be there first, since mkfifo does not create missing parents.
    f.getParentDirectory().createDirectory();
    // A fatal assertion leaves only this helper. The test that called it is marked as failed but
    // goes on.
    ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
}

void linkToDevZero (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true));
}

std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    // Walks the top level of the menu only. Separators are items too, so they take up a row and
    // count in the indices that the tests use.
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
    // Spaces at the ends are cut off, so the second save finds "Bass" taken and becomes "Bass 2",
    // and the third becomes "Bass 3". Case counts, so "bass" is free. Blank names get "Preset" and
    // a number. The last save finds "Bass 2" taken and adds a number to the whole name, giving
    // "Bass 2 2" and not "Bass 4".
    PresetRig rig;
    auto& e = *rig.editor;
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

    // The first checks could be met from the editor's memory. After reopening, the same names,
    // their order and the current preset have to come from the file.
    rig.reopen();
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Bass", "Bass 2", "Bass 3", "bass", "Preset 1", "Preset 2", "Bass 2 2" }));
    EXPECT_EQ (rig.buttonText(), "Bass 2 2");
}

TEST (Presets, AFreshSaveWritesTheDocumentedFile)
{
    PresetRig rig;
    setReal (rig.processor, "sourceX", 0.25f);
    rig.editor->savePresetWithName ("Bass");
    rig.editor->resetToInit(); // "current" is still written, empty

    const auto text = rig.home.presetFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    // With each CR LF pair taken out, a line feed that is left would be one without its carriage
    // return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    EXPECT_TRUE (text.contains ("<TessaravinePresets current=\"\">")) << text;

    // The values of sourceX and bypass have no closing quote here, so the file may write more
    // digits after them.
    const juce::StringArray order { "name=\"Bass\"", "sourceX=\"0.25", "sourceY=", "sourceDirection=", "listenerDirection=",
                                    "blur=", "output=", "mix=", "bypass=\"0" };
    // Each attribute has to stand after the one before. A missing one is caught by the same check,
    // since indexOf then gives -1, which is never greater than last.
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
    // The root has only "current". The preset has nine attributes: its name and the eight
    // parameters.
    EXPECT_EQ (xml->getNumAttributes(), 1);
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getNumAttributes(), 9);
}

TEST (Presets, UpdateAndRemoveNeedACurrentPreset)
{
    PresetRig rig;
    auto& e = *rig.editor;
    // With no current preset, neither call may do anything, not even create the file.
    e.updateCurrentPreset();
    e.removeCurrentPreset();
    EXPECT_FALSE (rig.home.presetFile().exists());

    e.savePresetWithName ("Keep");
    e.resetToInit();
    // Read after resetToInit, because that call itself writes the file with an empty "current".
    const auto before = rig.fileBytes();
    e.updateCurrentPreset();
    e.removeCurrentPreset();
    EXPECT_EQ (rig.fileBytes(), before);

    // Remove drops the entry but keeps every parameter value.
    e.applyPreset (0);
    setReal (rig.processor, "blur", 0.9f);
    e.updateCurrentPreset();
    // Read after the update and just before the removal, so a difference afterwards can only come
    // from removing.
    const auto values = allValues (rig.processor);
    e.removeCurrentPreset();
    EXPECT_TRUE (rig.names().isEmpty());
    EXPECT_EQ (rig.buttonText(), "Init");
    EXPECT_EQ (allValues (rig.processor), values);
    // Shows that the removal reached the file and not only the open editor.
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
    // Attached after the changes above, so the log holds only what applyPreset does.
    ParameterLog log (rig.processor);
    e.applyPreset (0);
    // For each changed parameter the log shows the start of the gesture, the value and the end.
    // One gesture is closed before the next begins, and the six parameters that already match do
    // not appear.
    EXPECT_EQ (log.events, juce::StringArray ({ "+sourceX", "=sourceX", "-sourceX", "+bypass", "=bypass", "-bypass" }));
    EXPECT_NEAR (realValue (rig.processor, "sourceX"), 0.5f, 1e-6f);
    EXPECT_EQ (realValue (rig.processor, "bypass"), 1.0f);

    // Now every value matches the preset, so applying it again must not send the host anything.
    log.events.clear();
    e.applyPreset (0);
    EXPECT_TRUE (log.events.isEmpty());
    e.applyPreset (5); // beyond the library
    EXPECT_TRUE (log.events.isEmpty());

    // Init: all eight back to their defaults, bypass included.
    for (auto* id : ParameterIDs::all)
        parameter (rig.processor, id).setValueNotifyingHost (0.37f);
    e.resetToInit();
    // Compares normalised values, so one exact check serves parameters with different ranges.
    for (auto* id : ParameterIDs::all)
        EXPECT_EQ (parameter (rig.processor, id).getValue(), parameter (rig.processor, id).getDefaultValue()) << id;
    EXPECT_EQ (rig.buttonText(), "Init");
}

TEST (Presets, FilesTheUserMayHave)
{
    // One state of the preset path: make puts it there, and names and current are what an editor
    // opened on it should show.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
        juce::StringArray names;
        juce::String current;
    };
    // Returns a function that keeps its own copy of the text. It runs later, in the loop below,
    // when the parameter of the outer lambda no longer exists.
    const auto write = [] (const juce::String& text) {
        return [text] (const juce::File& f) {
            f.getParentDirectory().createDirectory();
            f.replaceWithText (text);
        };
    };
    // 100000 opening tags of 17 characters, none of them closed. That is about 1.7 MB, far below
    // the "huge" case, so here the nesting is what is being tried and not the size.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<Preset name=\"x\">";

    // The cases fall into two groups. Where the file cannot be used as a whole, the library is
    // empty and there is no current preset. Where only parts are unusable, the rest is kept: blank
    // names and other elements are skipped, " B " is trimmed, and a "current" that matches no
    // preset counts as empty. The entity in the "entity bomb" contains itself twice, so expanding
    // it would never end.
    const Case cases[] = {
        { "missing", [] (const juce::File&) {}, {}, {} },
        { "a folder at the path", [] (const juce::File& f) { f.createDirectory(); }, {}, {} },
        { "a FIFO at the path", makeFifo, {}, {} },
        { "a symlink to /dev/zero", linkToDevZero, {}, {} },
        { "malformed", write ("<TessaravinePresets current=\"A\"><Preset name=\"A\""), {}, {} },
        { "another root", write ("<Presets current=\"A\"><Preset name=\"A\"/></Presets>"), {}, {} },
        { "binary garbage",
          [] (const juce::File& f) {
              f.getParentDirectory().createDirectory();
              juce::MemoryBlock junk (4096);
              // A fixed seed gives the same bytes in every run, so a failure can be repeated.
              juce::Random r (1);
              for (size_t i = 0; i < junk.getSize(); ++i)
                  junk[i] = (char) r.nextInt (256);
              f.replaceWithData (junk.getData(), junk.getSize());
          },
          {},
          {} },
        { "huge",
          [] (const juce::File& f) {
              f.getParentDirectory().createDirectory();
              // The stream is flushed and closed when the lambda returns, before an editor reads
              // the file.
              juce::FileOutputStream out (f);
              out << "<TessaravinePresets current=\"\">";
              const juce::String preset ("<Preset name=\"Big\" sourceX=\"0.1\"/>\r\n");
              // The document is valid to its last tag, so only its size, just over 17 MiB, can be
              // the reason for an empty library.
              while (out.getPosition() < 17 * 1024 * 1024)
                  out << preset;
              out << "</TessaravinePresets>";
          },
          {},
          {} },
        { "deeply nested", write ("<TessaravinePresets>" + juce::String (deep)), {}, {} },
        { "entity bomb",
          write ("<!DOCTYPE TessaravinePresets [<!ENTITY a \"&a;&a;\">]><TessaravinePresets current=\"&a;\"/>"), {}, {} },
        { "current names no preset", write ("<TessaravinePresets current=\"Gone\"><Preset name=\"A\"/></TessaravinePresets>"),
          { "A" }, {} },
        { "blank names and other elements skipped",
          write ("<TessaravinePresets current=\"B\"><Preset name=\"  \"/><Other name=\"X\"/><Preset name=\" B \"/>"
                 "<Preset/></TessaravinePresets>"),
          { "B" }, "B" },
        { "two of one name", write ("<TessaravinePresets current=\"D\"><Preset name=\"D\" mix=\"0.2\"/>"
                                    "<Preset name=\"D\" mix=\"0.7\"/></TessaravinePresets>"),
          { "D", "D" }, "D" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PresetRig rig;
        // The rig has already opened an editor on an empty home. It is closed so that the one
        // opened after make is the first to see the file.
        rig.editor.reset();
        c.make (rig.home.presetFile());
        // Differs from the mix values 0.2 and 0.7 in the last case, so a load that touched the
        // parameter would be noticed.
        setReal (rig.processor, "mix", 0.4f);
        const auto values = allValues (rig.processor);

        rig.editor = rig.open();
        EXPECT_EQ (rig.names(), c.names);
        EXPECT_EQ (rig.editor->getCurrentPresetName(), c.current);
        EXPECT_EQ (rig.buttonText(), c.current.isEmpty() ? juce::String ("Init") : c.current);
        EXPECT_EQ (allValues (rig.processor), values) << "loading never sets a parameter";

        // The first save replaces a bad file with a good one (a folder stays a folder).
        rig.editor->savePresetWithName ("New");
        if (rig.home.presetFile().isDirectory())
            continue;
        const auto reread = readPresetFile (rig.home.presetFile());
        // A new preset goes to the end, so its index equals the number of presets that were
        // loaded: 0 after a bad file, 2 after the two named "D".
        EXPECT_EQ (findPresetIndex (reread.presets, "New"), static_cast<int> (c.names.size()));
    }
}

TEST (Presets, DuplicateNamesActOnTheFirstEntry)
{
    PresetRig rig;
    rig.editor.reset();
    rig.home.presetFile().getParentDirectory().createDirectory();
    rig.home.presetFile().replaceWithText ("<TessaravinePresets current=\"D\"><Preset name=\"D\" mix=\"0.2\"/>"
                                           "<Preset name=\"D\" mix=\"0.7\"/></TessaravinePresets>");
    rig.editor = rig.open();
    // Both entries match the current name "D". The first, with a mix of 0.2, has to go, and the
    // check below finds the one with 0.7.
    rig.editor->removeCurrentPreset();
    ASSERT_EQ (rig.editor->getUserPresets().size(), 1u);
    EXPECT_EQ (static_cast<double> (rig.editor->getUserPresets()[0].state.getProperty ("mix")), 0.7);
}

TEST (Presets, ValuesThatAreNotNumbers)
{
    PresetRig rig;
    rig.editor.reset();
    rig.home.presetFile().getParentDirectory().createDirectory();
    rig.home.presetFile().replaceWithText (
        "<TessaravinePresets current=\"\"><Preset name=\"Odd\" sourceX=\"nan\" blur=\"inf\" output=\"-inf\" mix=\"abc\""
        " sourceY=\"0.5\"/></TessaravinePresets>");
    // Gives sourceX a known value beforehand, so that skipping the NaN can be told apart from
    // setting something.
    setReal (rig.processor, "sourceX", 0.3f);
    rig.editor = rig.open();
    rig.editor->applyPreset (0);
    EXPECT_NEAR (realValue (rig.processor, "sourceX"), 0.3f, 1e-6f); // NaN skipped
    EXPECT_EQ (realValue (rig.processor, "blur"), 1.0f);              // +inf clamps to the top
    EXPECT_EQ (realValue (rig.processor, "output"), -24.0f);          // -inf to the bottom
    EXPECT_EQ (realValue (rig.processor, "mix"), 0.0f);               // no leading number reads as 0
    EXPECT_NEAR (realValue (rig.processor, "sourceY"), 0.5f, 1e-6f);
}

TEST (Presets, AFailedWriteLeavesThePreviousFileWhole)
{
    PresetRig rig;
    rig.editor->savePresetWithName ("First");
    const auto before = rig.fileBytes();
    const auto folder = rig.home.presetFile().getParentDirectory();

    // Make the folder unwritable: chmod for ordinary users, the immutable flag for root.
    folder.setReadOnly (true, false);
    juce::ChildProcess chattr;
    // Stays false if chattr cannot be started, takes longer than five seconds or fails, as it does
    // for an ordinary user. In that case the permissions set above have to be enough.
    const bool immutable = chattr.start (juce::StringArray { "chattr", "+i", folder.getFullPathName() }) && chattr.waitForProcessToFinish (5000)
                        && chattr.getExitCode() == 0;
    const auto probe = folder.getChildFile ("probe");
    // Tries the folder by creating a file instead of trusting the two calls. If this still works,
    // a failed write cannot be produced here, and the test is skipped with the permissions put
    // back.
    if (probe.create().wasOk())
    {
        probe.deleteFile();
        folder.setReadOnly (false, false);
        GTEST_SKIP() << "cannot make a folder unwritable on this machine";
    }

    rig.editor->savePresetWithName ("Second");
    // The editor keeps the new preset in its own list although it could not be written.
    EXPECT_EQ (rig.names(), juce::StringArray ({ "First", "Second" }));

    // The flag has to go first: while it is set, the permissions cannot be changed and the
    // temporary home cannot be deleted.
    if (immutable)
    {
        juce::ChildProcess undo;
        undo.start (juce::StringArray { "chattr", "-i", folder.getFullPathName() });
        undo.waitForProcessToFinish (5000);
    }
    folder.setReadOnly (false, false);
    EXPECT_EQ (rig.fileBytes(), before);
    // The preset file and the lock file other processes share; no temporary file.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 2);
    EXPECT_TRUE (folder.getChildFile ("UserPresets.xml.lock").existsAsFile());
}

TEST (PresetMenu, RowsFollowTheLibraryAndTheCurrentPreset)
{
    PresetRig rig;
    auto& e = *rig.editor;

    auto rows = rowsOf (e.buildPresetMenu());
    // Without presets there are five rows: Init, a separator, Save Current and two that need a
    // current preset and so are disabled.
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
    // The five fixed rows are followed by a separator and the presets. Preset ids are 100 plus the
    // index, so "B" at index 1 has the id 101 and stands in row 7.
    ASSERT_EQ (rows.size(), 8u);
    EXPECT_TRUE (rows[5].separator);
    EXPECT_EQ (rows[6].id, 100);
    EXPECT_EQ (rows[7].id, 101);
    EXPECT_EQ (rows[7].text, "B");
    EXPECT_FALSE (rows[6].ticked || rows[7].ticked);
    EXPECT_FALSE (rows[3].enabled || rows[4].enabled);

    // The result 101 is taken back to index 1 and applies "B", which also enables rows 3 and 4.
    e.handlePresetMenuResult (101);
    rows = rowsOf (e.buildPresetMenu());
    EXPECT_TRUE (rows[7].ticked);
    EXPECT_FALSE (rows[6].ticked);
    EXPECT_TRUE (rows[3].enabled && rows[4].enabled);

    // Dismissing changes nothing and writes nothing.
    const auto bytes = rig.fileBytes();
    const auto values = allValues (rig.processor);
    // A pop-up menu gives 0 when it is closed without a choice.
    e.handlePresetMenuResult (0);
    EXPECT_EQ (rig.fileBytes(), bytes);
    EXPECT_EQ (allValues (rig.processor), values);
    EXPECT_EQ (e.getCurrentPresetName(), "B");
}

TEST (PresetMenu, TwoEntriesOfTheCurrentNameAreBothTicked)
{
    PresetRig rig;
    rig.editor.reset();
    rig.home.presetFile().getParentDirectory().createDirectory();
    rig.home.presetFile().replaceWithText (
        "<TessaravinePresets current=\"D\"><Preset name=\"D\"/><Preset name=\"E\"/><Preset name=\"D\"/></TessaravinePresets>");
    rig.editor = rig.open();
    const auto rows = rowsOf (rig.editor->buildPresetMenu());
    // Five fixed rows, a separator and three presets, so the presets start at row 6. The ticks
    // follow the name and not the index, which is why rows 6 and 8 both have one.
    ASSERT_EQ (rows.size(), 9u);
    EXPECT_TRUE (rows[6].ticked);
    EXPECT_FALSE (rows[7].ticked);
    EXPECT_TRUE (rows[8].ticked);
}

namespace
{
// Gives null when nothing is modal or when the modal component is of another kind, so it serves
// both to find the prompt and to see that it has gone.
juce::AlertWindow* openPrompt()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

void press (juce::AlertWindow& prompt, int keyCode)
{
    // Calls the virtual handler through Component, where it is public. The key goes straight to
    // the prompt, without depending on which window has the focus.
    static_cast<juce::Component&> (prompt).keyPressed (juce::KeyPress (keyCode));
}

// Presses a key in the open prompt and waits until it has closed and its result is handled.
bool answer (juce::AlertWindow& prompt, int keyCode)
{
    press (prompt, keyCode);
    const bool closed = pumpUntil ([] { return openPrompt() == nullptr; }, 10000);
    // The prompt can stop being modal before its result has been handled, so the messages run for
    // another 20 ms. After this the prompt may be deleted, and callers must fetch a new one with
    // openPrompt.
    pumpMessages (20);
    return closed;
}
} // namespace

TEST (PresetPrompt, ReturnSavesTheDefaultNameEscapeSavesNothing)
{
    PresetRig rig;
    auto& e = *rig.editor;

    // 2 is the id of Save Current, so this takes the same way as a choice in the menu.
    e.handlePresetMenuResult (2);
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
    // Without a typed name the test could not tell a cancelled prompt from one that ignores its
    // text.
    prompt->getTextEditor ("name")->setText ("Typed");
    ASSERT_TRUE (answer (*prompt, juce::KeyPress::escapeKey));
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Preset 1" }));

    // Save Current again with the offered name: Preset 2.
    e.showSavePresetPrompt();
    prompt = openPrompt();
    ASSERT_NE (prompt, nullptr);
    // Preset 1 is taken by the first save. The cancelled prompt used up no number.
    EXPECT_EQ (prompt->getTextEditorContents ("name"), "Preset 2");
    ASSERT_TRUE (answer (*prompt, juce::KeyPress::returnKey));
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Preset 1", "Preset 2" }));
}

TEST (PresetPrompt, APromptOrMenuThatOutlivesItsEditorDoesNothing)
{
    PresetRig rig;
    rig.editor->showSavePresetPrompt();
    // Turns null when the prompt is deleted, which a plain pointer would not show. The wait below
    // relies on it.
    juce::Component::SafePointer<juce::AlertWindow> prompt (openPrompt());
    ASSERT_NE (prompt.getComponent(), nullptr);

    rig.editor.reset();
    // The editor is already gone, but the prompt is still open and gets Return. Its result must
    // find no editor to act on and must write no file.
    press (*prompt, juce::KeyPress::returnKey);
    EXPECT_TRUE (pumpUntil ([&] { return prompt == nullptr; }, 10000)) << "the prompt is freed";
    EXPECT_FALSE (rig.home.presetFile().exists());

    // The menu: opened at the button on a real window, then its editor goes away.
    rig.editor = rig.open();
    rig.editor->addToDesktop (0);
    rig.editor->setVisible (true);
    rig.editor->showPresetMenu();
    // Lets the menu open before its editor is deleted, and the second wait below lets the result
    // of the dismissed menu arrive when no editor is left.
    pumpMessages (50);
    rig.editor.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (50);
    EXPECT_FALSE (rig.home.presetFile().exists());
}

TEST (PresetMenu, WorksInARealWindow)
{
    PresetRig rig;
    rig.editor->savePresetWithName ("Near");
    rig.editor->resetToInit();
    // "Near" was saved with sourceX at its default of 0. Moving it to 0.8 makes it visible later
    // that the menu really applied the preset.
    setReal (rig.processor, "sourceX", 0.8f);
    rig.editor->addToDesktop (0);
    rig.editor->setVisible (true);
    pumpMessages (50);

    // A menu closes when its window loses the focus, which a busy desktop can do to a menu that has
    // only just opened: then the user opens it again, and so does this test, three times at most.
    bool applied = false;
    for (int attempt = 0; attempt < 3 && ! applied; ++attempt)
    {
        // The menu opens a window of its own, so a higher number of desktop components shows that
        // it is there. The click is handled later by the message loop, hence the wait.
        const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
        rig.editor->getPresetButton().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return juce::Desktop::getInstance().getNumComponents() > windowsBefore; }, 10000));
        // The component at the highest index is the front one, which is the menu that has just
        // opened.
        auto* menuWindow = juce::Desktop::getInstance().getComponent (juce::Desktop::getInstance().getNumComponents() - 1);
        ASSERT_NE (menuWindow, nullptr);

        // Keyboard: up to the last row (the preset), then Return.
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        applied = pumpUntil ([&] { return rig.editor->getCurrentPresetName() == "Near"; }, 3000);
        // Closes a menu that is still open, so that a further attempt counts the windows from a
        // clean start.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (50);
    }
    ASSERT_TRUE (applied);
    EXPECT_EQ (rig.buttonText(), "Near");
    EXPECT_NEAR (realValue (rig.processor, "sourceX"), 0.0f, 1e-6f);
}

TEST (PresetMenu, AWindowOpensAtOnceWhateverIsAtThePresetPath)
{
    // Opening a FIFO to read waits for a writer that never comes, and /dev/zero has no end. If the
    // editor read either of them, open would not return.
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
    // Both processors live in this one process and share the home folder. The editors are declared
    // after them and so are destroyed first.
    TessaravineAudioProcessor first { TessaravineAudioProcessorEditor::create }, second { TessaravineAudioProcessorEditor::create };
    std::unique_ptr<juce::AudioProcessorEditor> a (first.createEditor()), b (second.createEditor());
    // Casting to a reference throws if the editor is of another type, so no null check is needed.
    auto& windowA = dynamic_cast<TessaravineAudioProcessorEditor&> (*a);
    auto& windowB = dynamic_cast<TessaravineAudioProcessorEditor&> (*b);

    setReal (second, "sourceX", 0.25f);
    windowB.savePresetWithName ("FromB");
    setReal (first, "sourceX", -0.5f);
    windowA.savePresetWithName ("FromA"); // A read the file before B saved
    const auto both = readPresetFile (home.presetFile());
    ASSERT_EQ (both.presets.size(), 2u);
    // "FromB" comes first because it was already in the file when A saved. A adds its preset to
    // what the file holds now, not to the empty library it read when it opened.
    EXPECT_EQ (both.presets[0].name, "FromB");
    EXPECT_EQ (both.presets[1].name, "FromA");
    EXPECT_EQ (both.currentPresetName, "FromA");

    windowA.removeCurrentPreset();
    setReal (second, "sourceX", 0.75f);
    // The file's last current preset was A's, but window B still has "FromB" as its own, and the
    // update goes to that one. It also makes "FromB" current in the file again.
    windowB.updateCurrentPreset();

    const auto file = readPresetFile (home.presetFile());
    ASSERT_EQ (file.presets.size(), 1u);
    EXPECT_EQ (file.presets[0].name, "FromB");
    EXPECT_NEAR (static_cast<double> (file.presets[0].state.getProperty ("sourceX")), 0.75, 1e-6); // B's update
    EXPECT_EQ (file.currentPresetName, "FromB");

    // Each window shows what the file holds, at the latest when its menu opens.
    EXPECT_EQ (windowB.getUserPresets().size(), 1u);
    // Opening the menu makes window A look at the file again. It then shows "FromB" as current on
    // its button, although that was B's choice.
    windowA.showPresetMenu();
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_EQ (windowA.getUserPresets().size(), 1u);
    EXPECT_EQ (windowA.getUserPresets()[0].name, "FromB");
    EXPECT_EQ (windowA.getPresetButton().getButtonText(), "FromB");
}

TEST (PresetLibraryFile, WritersInSeveralProcessesLoseNothing)
{
    TemporaryHome home;
    const auto file = home.presetFile();
    constexpr int writers = 3, presetsEach = 40;

    std::vector<std::unique_ptr<juce::ChildProcess>> processes;
    for (int w = 0; w < writers; ++w)
    {
        processes.push_back (std::make_unique<juce::ChildProcess>());
        // The flags of 0 mean that no output is collected. Nobody reads from these processes while
        // they run, so a full pipe could otherwise hold one up.
        ASSERT_TRUE (processes.back()->start (juce::StringArray { TESSARAVINE_PRESET_WRITER, file.getFullPathName(),
                                                                  "Writer" + juce::String (w), juce::String (presetsEach) },
                                              0));
    }

    // While they write, the file is always whole: the old library or the new one.
    const auto running = [&] {
        for (auto& p : processes)
            if (p->isRunning())
                return true;
        return false;
    };
    int reads = 0;
    while (running())
    {
        // The first writer may not have created the file yet, and a missing file is no failure
        // here.
        if (file.existsAsFile())
        {
            const auto contents = readPresetFile (file);
            ASSERT_TRUE (contents.problem.isEmpty()) << contents.problem;
            ++reads;
        }
        juce::Thread::sleep (1);
    }
    for (auto& p : processes)
        EXPECT_EQ (p->getExitCode(), 0u);

    const auto contents = readPresetFile (file);
    // 3 writers with 40 presets each make 120. The count together with the search for each of the
    // 120 names shows that each is there exactly once.
    EXPECT_EQ (contents.presets.size(), static_cast<size_t> (writers * presetsEach));
    for (int w = 0; w < writers; ++w)
        for (int i = 1; i <= presetsEach; ++i)
            EXPECT_GE (findPresetIndex (contents.presets, "Writer" + juce::String (w) + " " + juce::String (i)), 0)
                << w << " " << i;
    // The number of reads depends on the machine, so it is printed and not checked.
    std::cout << "[ measured ] " << reads << " reads of the file while " << writers << " processes wrote it" << std::endl;
}

TEST (PresetLibraryFile, ABusyLockDefersTheWriteAndNothingIsLost)
{
    PresetRig rig;
    const auto file = rig.home.presetFile();
    rig.editor->savePresetWithName ("Before");

    juce::ChildProcess holder;
    // The helper program takes the lock, says so and keeps it for a while. The save and the checks
    // up to the wait for its end have to fall within that time.
    ASSERT_TRUE (holder.start (juce::StringArray { TESSARAVINE_PRESET_WRITER, file.getFullPathName(), "--hold-lock", "3000" }));
    char said[8] = {}; // "locked\n": a longer read would wait for the holder to finish
    // Waits for the message, so the save below is sure to meet a lock that is held. The eighth
    // byte of the buffer stays zero and ends the string.
    ASSERT_EQ (holder.readProcessOutput (said, 7), 7);
    ASSERT_EQ (juce::String (said), "locked\n");

    // The window takes the change at once and shows it; the file waits.
    rig.editor->savePresetWithName ("While Busy");
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Before", "While Busy" }));
    EXPECT_EQ (rig.buttonText(), "While Busy");
    // Reading works while the lock is held and still finds only "Before".
    EXPECT_EQ (readPresetFile (file).presets.size(), 1u);

    // Once the other host lets go, the next change writes both.
    ASSERT_TRUE (holder.waitForProcessToFinish (10000));
    // This save writes the whole list and not just its own preset, so "While Busy" reaches the
    // file too, in the order in which the presets were saved.
    rig.editor->savePresetWithName ("After");
    const auto contents = readPresetFile (file);
    ASSERT_EQ (contents.presets.size(), 3u);
    EXPECT_EQ (contents.presets[1].name, "While Busy");
    EXPECT_EQ (contents.presets[2].name, "After");
    EXPECT_EQ (contents.currentPresetName, "After");
}
