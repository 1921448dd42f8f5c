#pragma once

#include "core/TrelmProcessor.h"
#include "editor/TrelmEditor.h"
#include "services/Settings.h"
#include "tests/chrome/ChromeTestKit.h"
#include "tests/ui/PanelFixture.h"
#include "tests/unit/TempHome.h"

#include <memory>

namespace juce
{
/** Failures show the rows, one a line. */
inline void PrintTo (const StringArray& rows, std::ostream* out)
{
    *out << "\n  " << rows.joinIntoString ("\n  ");
}
} // namespace juce

namespace trelm::test
{
/** Opening an editor starts the daily update check: point it at a closed local port and switch the
    automatic check off, so no check runs on its own thread while a test swaps the settings object
    away. (The window tests run it, each in a process of its own.) */
inline void quietUpdateCheck()
{
    auto& f = orvu::settings::file();
    f.setValue (orvu::settings::keys::updateUrl, "http://127.0.0.1:9/feed.json");
    f.setValue (orvu::settings::keys::checkForUpdates, false);
}

/** A processor in a temporary home with its update check quiet; editors are opened on it on demand. */
struct EditorTest : ::testing::Test
{
    EditorTest() { quietUpdateCheck(); }

    std::unique_ptr<TrelmEditor> open()
    {
        return std::unique_ptr<TrelmEditor> (dynamic_cast<TrelmEditor*> (processor.createEditorIfNeeded()));
    }

    float plain (const juce::String& id) { return plainOf (processor, id); }
    void setPlain (const juce::String& id, float v) { trelm::test::setPlain (processor, id, v); }

    TempHome home;
    TrelmProcessor processor;
};
} // namespace trelm::test
