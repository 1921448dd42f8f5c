/*
 * Tests the launcher's link check and how links, files and folders reach the opener. The fixture
 * tests run with a LaunchRecorder in place, so openLink, openFile and revealFile only append their
 * argument lists to calls and nothing starts. The LaunchRealTest cases run the real launcher
 * against scripts named xdg-open placed on PATH. They read /proc to check that no child process of
 * the test is left running or unreaped. They change PATH, and one also changes the working folder,
 * for the whole process, and restore them before deleting their temporary folders.
 */
#include "services/Launch.h"
#include "tests/unit/LaunchRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace
{
using namespace orvu::launch;

// The exact list the recorder must hold: the opener's name, then the one argument, with no shell
// and no quoting added.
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
    // A reference into the recorder, so calls.clear() empties the list its launcher appends to.
    // recorder is declared first, so it is built before this binds.
    std::vector<juce::StringArray>& calls = recorder.launches;
};

TEST_F (LaunchTest, LinkCheck)
{
    struct Row { juce::String link; bool safe; };
    // Accepted rows use lowercase https with a non-empty remainder, including percent escapes and
    // a non-ASCII letter. Rejected rows cover other schemes, an uppercase scheme, a leading space,
    // whitespace, quotes, backticks, backslash, angle brackets and the characters 0x7f, 0x85,
    // 0x2028, 0xa0 and 0x3000.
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

    // Each row also requires openLink to agree with isSafeLink: one launch for an accepted link,
    // none for a rejected one.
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
    // $(id), & and ; must reach the opener unchanged inside the single argument.
    const juce::String link ("https://www.example.com/$(id)&x=1;y");
    ASSERT_TRUE (openLink (link));
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0], openerCall (link));

    // The unused temp name is turned into a folder that holds the test file.
    const auto folder = juce::File::createTempFile ("");
    ASSERT_TRUE (folder.createDirectory());
    // The quotes, backticks and $( ) in this name must survive unchanged in the full path passed
    // to the opener.
    const auto file = folder.getChildFile ("a \"b\" `c` $(d).pdf");
    ASSERT_TRUE (file.replaceWithText ("x"));

    calls.clear();
    EXPECT_TRUE (openFile (file));
    EXPECT_TRUE (revealFile (file));
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0], openerCall (file.getFullPathName()));
    // revealFile passes the containing folder, not the file itself.
    EXPECT_EQ (calls[1], openerCall (folder.getFullPathName()));

    calls.clear();
    // A file that does not exist is refused before any launch is recorded.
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
    // The script writes its argument count and first argument to a .tmp file, then renames it, so
    // the polling loop never reads a half-written record. It also prints to stdout and stderr.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + record.getFullPathName() + ".tmp\"\n"
                            "mv \"" + record.getFullPathName() + ".tmp\" \"" + record.getFullPathName() + "\"\n"
                            "echo noise; echo more noise >&2\n",
                            false, false, "\n");
    opener.setExecutePermission (true);

    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    const juce::String link ("https://www.example.com/$(touch%20x)&y=1;z");
    // PATH is restored right after the launch, before any ASSERT can end the test early with PATH
    // still changed.
    const bool started = openLink (link);
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    ASSERT_TRUE (started);

    // Polls up to 500 × 10 ms, about 5 s, because the opener runs in its own process.
    for (int i = 0; i < 500 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (10);

    // "1|" + link means exactly one argument, equal to the link byte for byte.
    EXPECT_EQ (record.loadFileAsString(), "1|" + link);
    bin.deleteRecursively();
}

/** The processes whose parent is this one, running or ended but not waited for ("Z"). */
std::vector<std::string> childrenOfThisProcess()
{
    std::vector<std::string> children;
    const auto self = juce::String ((int) ::getpid());

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();

        // Only the numeric entries of /proc are processes.
        if (! name.containsOnly ("0123456789"))
            continue;

        // pid (comm) state ppid ...: the command may hold blanks and parentheses, so read after the last ")".
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // After the last ")", fields[0] is the state and fields[1] is the parent's pid, which is
        // compared with ours.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

        if (fields.size() > 1 && fields[1] == self)
            children.push_back ((name + " " + stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false)
                                 + " " + fields[0]).toStdString());
    }

    return children;
}

// Whether the opener is missing, cannot start or runs and ends, the host is left with no child of
// ours, neither running nor waiting to be reaped; and a link no opener can take is reported.
TEST (LaunchRealTest, NoChildIsLeftInTheHostAndAMissingOpenerIsReported)
{
    const auto bin = juce::File::createTempFile ("");
    ASSERT_TRUE (bin.createDirectory());
    const auto done = bin.getChildFile ("done");
    const auto opener = bin.getChildFile ("xdg-open");

    // starts is what openLink must return; executable sets the script's execute bit.
    struct Case { const char* what; juce::String script; bool executable; bool starts; };
    const std::vector<Case> cases {
        { "no opener on the path", {}, false, false },
        { "an opener that is not executable", "#!/bin/sh\n: > \"" + done.getFullPathName() + "\"\n", false, false },
        { "an opener whose interpreter is missing", "#!/nonexistent/sh\n", true, false },
        { "an opener that ends at once", "#!/bin/sh\n: > \"" + done.getFullPathName() + "\"\n", true, true },
        { "an opener that runs on", "#!/bin/sh\n: > \"" + done.getFullPathName() + "\"\n/bin/sleep 1\n", true, true },
    };

    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both files are removed, so each case starts without the previous case's opener or
        // record.
        opener.deleteFile();
        done.deleteFile();

        // The first case writes no script, leaving PATH, now just the temp folder, with no opener
        // at all.
        if (c.script.isNotEmpty())
        {
            ASSERT_TRUE (opener.replaceWithText (c.script, false, false, "\n"));
            opener.setExecutePermission (c.executable);
        }

        EXPECT_EQ (openLink ("https://www.example.com/trelm/manual"), c.starts);
        // Even for the opener that sleeps for a second, no child of this process may exist by the
        // time openLink returns.
        EXPECT_EQ (childrenOfThisProcess(), std::vector<std::string>()) << "right after the start";

        if (c.starts)
        {
            for (int i = 0; i < 500 && ! done.existsAsFile(); ++i)
                juce::Thread::sleep (10);
            EXPECT_TRUE (done.existsAsFile()) << "the opener ran";
            EXPECT_EQ (childrenOfThisProcess(), std::vector<std::string>()) << "while or after the opener runs";
        }
    }

    // Empty and relative entries of PATH would mean the host's working folder: never searched.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\n: > \"" + done.getFullPathName() + "\"\n", false, false, "\n"));
    opener.setExecutePermission (true);
    const auto oldFolder = juce::File::getCurrentWorkingDirectory();
    // The opener now sits in the working folder, and PATH holds only an empty entry and ".", so
    // openLink must find nothing.
    bin.setAsCurrentWorkingDirectory();
    ::setenv ("PATH", ":.", 1);
    EXPECT_FALSE (openLink ("https://www.example.com/trelm/manual"));
    oldFolder.setAsCurrentWorkingDirectory();

    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    // Runs after both PATH and the working folder are restored, so the test leaves the process as
    // it found it.
    bin.deleteRecursively();
}
} // namespace
