/*
 * Finds out on a worker thread whether the maker's feed names a newer version than this build, and
 * opens the release notes when the title is clicked. startUpdateCheck() hands the work over,
 * runUpdateCheck() downloads and compares, and the answer returns to the message thread, where the
 * editor is touched. A shared flag and a SafePointer travel with the work.
 */
#include "TessaravineAudioProcessorEditor.h"
#include "Identity.h"
#include "services/update/UpdateCheck.h"

namespace tessaravine
{

namespace
{
const juce::String buildVersion = identity::version;
} // namespace

void TessaravineAudioProcessorEditor::startUpdateCheck()
{
    // The user may have switched it off (with the tracker's settings, beside Head).
    if (const auto* tracker = services.getHeadTracker(); tracker != nullptr && ! tracker->getSettings().checkForUpdates)
        return;
    // The worker holds its own share of the flag, so it can still read it after the editor has
    // gone.
    aliveFlag = std::make_shared<std::atomic<bool>> (true);
    auto alive = aliveFlag;
    juce::Component::SafePointer<TessaravineAudioProcessorEditor> editor (this);

    // If no thread can be started there is simply no check this time.
    UpdateCheckWorkers::getInstance()->start ([alive, editor] (DownloadCancellation& cancellation) {
        runUpdateCheck (alive, editor, cancellation);
    });
}

// Runs on the worker. A failed download or a feed without a version ends it early and leaves the
// editor's display as it was.
void TessaravineAudioProcessorEditor::runUpdateCheck (std::shared_ptr<std::atomic<bool>> alive,
                                                      juce::Component::SafePointer<TessaravineAudioProcessorEditor> editor,
                                                      DownloadCancellation& cancellation)
{
    const auto body = downloadFeed (MakerSite::feedAddress(), cancellation, [&alive] { return alive->load(); });
    if (! body)
        return;

    const auto latest = latestVersionInFeed (*body);
    if (! latest)
        return;

    // An empty version counts as not newer, and that answer is still delivered.
    const bool newer = latest->isNotEmpty() && isNewer (parseVersion (*latest), parseVersion (buildVersion));

    if (alive->load())
        juce::MessageManager::callAsync ([alive, editor, newer] {
            // Tested again because the editor may close between posting this call and running it.
            if (alive->load() && editor != nullptr)
                editor->setUpdateAvailable (newer);
        });
}

juce::Rectangle<int> TessaravineAudioProcessorEditor::releaseNotesBounds() const
{
    // Grows the title by 4 pixels at each side and 2 above and below: 80 x 20 becomes 88 x 24.
    const auto title = titleLabel.getBounds();
    return { title.getX() - 4, title.getY() - 2, juce::jmax (title.getWidth() + 8, 0), juce::jmax (title.getHeight() + 4, 0) };
}

void TessaravineAudioProcessorEditor::mouseUp (const juce::MouseEvent& event)
{
    const auto position = event.getEventRelativeTo (this).getPosition();
    if (releaseNotesBounds().contains (position))
        juce::URL (MakerSite::releaseNotesAddress()).launchInDefaultBrowser();
}
} // namespace tessaravine
