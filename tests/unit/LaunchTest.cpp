#include "services/Launch.h"
#include "tests/unit/LaunchRecorder.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvu::launch;

juce::StringArray openerCall (const juce::String& argument)
{
    juce::StringArray args;
    args.add ("xdg-open");
    args.add (argument);
    return args;
}

// Records the argument lists instead of starting programs.
class LaunchTest : public ::testing::Test
{
protected:
    trelm::test::LaunchRecorder recorder;
    std::vector<juce::StringArray>& calls = recorder.launches;
};

TEST_F (LaunchTest, LinkCheck)
{
    struct Row { juce::String link; bool safe; };
    const std::vector<Row> rows {
        { "https://www.example.com/trelm/manual", true },
        { "https://a", true },
        { "https://www.example.com/d?x=1&y=2#top", true },
        { "https://www.example.com/%22%60", true },
        { "https://", false },
        { "http://www.example.com/", false },
        { "HTTPS://www.example.com/", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { " https://www.example.com/", false },
        { "https://www.example.com/a b", false },
        { "https://www.example.com/\tx", false },
        { "https://www.example.com/\nx", false },
        { "https://www.example.com/\"; touch /tmp/x; \"", false },
        { "https://www.example.com/'x'", false },
        { "https://www.example.com/`id`", false },
        { "https://www.example.com/a\\b", false },
        { "https://www.example.com/<x>", false },
        { juce::String ("https://www.example.com/") + juce::String::charToString (0x7f), false },
        { juce::String ("https://www.example.com/") + juce::String::charToString (0x85), false },
        { juce::String ("https://www.example.com/") + juce::String::charToString (0x2028), false },
        { juce::String ("https://www.example.com/") + juce::String::charToString (0xa0), false },
        { juce::String ("https://www.example.com/") + juce::String::charToString (0x3000), false },
        { juce::String::fromUTF8 ("https://www.example.com/\xc3\xbc"), true },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (isSafeLink (row.link), row.safe) << row.link;
        calls.clear();
        EXPECT_EQ (openLink (row.link), row.safe) << row.link;
        EXPECT_EQ (calls.size(), row.safe ? 1u : 0u) << row.link;
    }
}

// The link is one argument of xdg-open: whatever it holds, no shell ever reads it.
TEST_F (LaunchTest, LinksAndFilesAreSingleArgumentsOfTheOpener)
{
    const juce::String link ("https://www.example.com/$(id)&x=1;y");
    ASSERT_TRUE (openLink (link));
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0], openerCall (link));

    const auto folder = juce::File::createTempFile ("");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("a \"b\" `c` $(d).pdf");
    ASSERT_TRUE (file.replaceWithText ("x"));

    calls.clear();
    EXPECT_TRUE (openFile (file));
    EXPECT_TRUE (revealFile (file));
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0], openerCall (file.getFullPathName()));
    EXPECT_EQ (calls[1], openerCall (folder.getFullPathName()));

    calls.clear();
    EXPECT_FALSE (openFile (folder.getChildFile ("missing.pdf")));
    EXPECT_TRUE (calls.empty());
    folder.deleteRecursively();
}

// The real opener, with a stand-in "xdg-open" first on the PATH that records what it was given.
TEST (LaunchRealTest, RunsXdgOpenWithTheLinkAsItsOnlyArgument)
{
    const auto bin = juce::File::createTempFile ("");
    ASSERT_TRUE (bin.createDirectory());
    const auto record = bin.getChildFile ("args.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    opener.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + record.getFullPathName() + ".tmp\"\n"
                            "mv \"" + record.getFullPathName() + ".tmp\" \"" + record.getFullPathName() + "\"\n"
                            "echo noise; echo more noise >&2\n",
                            false, false, "\n");
    opener.setExecutePermission (true);

    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    const juce::String link ("https://www.example.com/$(touch%20x)&y=1;z");
    const bool started = openLink (link);
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    ASSERT_TRUE (started);

    for (int i = 0; i < 500 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (10);

    EXPECT_EQ (record.loadFileAsString(), "1|" + link);
    bin.deleteRecursively();
}
} // namespace
