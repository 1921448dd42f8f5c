// The product's About information: the record, the brand drawables, the header painter's pixels and
// where the user manual is looked for.
#include "tests/chrome/ChromeTestKit.h"
#include "tests/unit/LaunchRecorder.h"

#include "editor/AboutInformation.h"
#include "kit/Palette.h"
#include "tests/unit/TempHome.h"

using namespace trelm::test;

TEST (AboutInformation, Record)
{
    // The editor's record; checkNow is expected to be empty because the editor adds it.
    const auto info = trelm::ui::aboutInfo();
    EXPECT_EQ (info.name, "TRELM LIMITER");
    EXPECT_EQ (info.subtitle, "STEREO LIMITER");
    EXPECT_EQ (info.version, "1.0.1");
    EXPECT_EQ (info.build, 20);
    EXPECT_EQ (info.accent, juce::Colour (0xffe0a24a));
    EXPECT_TRUE (info.siteUrl.startsWith ("https://"));
    EXPECT_FALSE (info.siteUrl.endsWith ("/"));
    EXPECT_EQ (info.manualUrl, info.siteUrl + "/trelm/manual");
    EXPECT_TRUE (info.trademark.contains ("TRELM LIMITER") && info.trademark.contains ("Orvu DSP"));
    EXPECT_NE (info.monogram, nullptr);
    EXPECT_NE (info.wordmark, nullptr);
    EXPECT_NE (info.makerLogo, nullptr);
    ASSERT_TRUE (info.update != nullptr);
    EXPECT_TRUE (info.openManual != nullptr);
    EXPECT_TRUE (info.checkNow == nullptr) << "the editor adds the check";
}

TEST (AboutInformation, DrawablesFromTheLogoTable)
{
    // Each named asset must load as a drawable with non-empty bounds.
    for (auto* name : { "monogram-cream.svg", "wordmark-cream.svg", "orvu-horizontal-reversed.svg" })
    {
        auto d = trelm::ui::drawableFromAsset (name);
        ASSERT_NE (d, nullptr) << name;
        EXPECT_FALSE (d->getDrawableBounds().isEmpty()) << name;
    }

    EXPECT_EQ (trelm::ui::drawableFromAsset ("missing.svg"), nullptr);
    // Lookups are case-sensitive, and an empty name yields null.
    EXPECT_EQ (trelm::ui::drawableFromAsset ("MONOGRAM-CREAM.SVG"), nullptr) << "file names match exactly";
    EXPECT_EQ (trelm::ui::drawableFromAsset ({}), nullptr);
}

TEST (AboutInformation, TopBarWordmarkBadgeSitsRightOfTheMark)
{
    // H is the height of the wordmark outline, and all badge geometry is checked as a fraction of
    // it. With H = 10 the badge starts 3 right of the mark and 1.2 below its top, is 8.8 tall, and
    // insets the text by 2.4 on each side.
    const auto mark = trelm::ui::drawableFromAsset ("wordmark-cream.svg")->getOutlineAsPath().getBounds();
    const float H = mark.getHeight();

    // Argument 1 builds three children, with the badge and its text at 1 and 2. Argument 0 builds
    // only two, with the text at 1.
    auto wordmark = trelm::ui::makeWordmark (1);
    auto* composite = dynamic_cast<juce::DrawableComposite*> (wordmark.get());
    ASSERT_NE (composite, nullptr);
    ASSERT_EQ (composite->getNumChildComponents(), 3);

    auto* badge = dynamic_cast<juce::DrawablePath*> (composite->getChildComponent (1));
    auto* text = dynamic_cast<juce::DrawablePath*> (composite->getChildComponent (2));
    ASSERT_NE (badge, nullptr);
    ASSERT_NE (text, nullptr);

    const auto b = badge->getPath().getBounds();
    const auto t = text->getPath().getBounds();
    EXPECT_NEAR (b.getX(), mark.getRight() + 0.3f * H, 0.01f);
    EXPECT_NEAR (b.getY(), mark.getY() + 0.12f * H, 0.01f);
    EXPECT_NEAR (b.getHeight(), 0.88f * H, 0.01f);
    EXPECT_NEAR (t.getX(), b.getX() + 0.24f * H, 0.01f);
    EXPECT_NEAR (t.getCentreY(), b.getCentreY(), 0.01f) << "LIMITER centred in its badge";
    // The badge is exactly as wide as its text plus the inset on both sides.
    EXPECT_NEAR (b.getWidth(), t.getWidth() + 2 * 0.24f * H, 0.01f);
    EXPECT_EQ (badge->getFill().colour, juce::Colour (0xffe0a24a));
    EXPECT_EQ (text->getFill().colour, juce::Colour (0xff1d1c1b));
    EXPECT_EQ (composite->getContentArea(), composite->getDrawableBounds()) << "content fits the children";
}

TEST (AboutInformation, AboutWordmarkSharesTheBottomLine)
{
    const auto mark = trelm::ui::drawableFromAsset ("wordmark-cream.svg")->getOutlineAsPath().getBounds();
    auto wordmark = trelm::ui::makeWordmark (0);
    auto* composite = dynamic_cast<juce::DrawableComposite*> (wordmark.get());
    ASSERT_NE (composite, nullptr);
    ASSERT_EQ (composite->getNumChildComponents(), 2);

    auto* text = dynamic_cast<juce::DrawablePath*> (composite->getChildComponent (1));
    const auto t = text->getPath().getBounds();
    EXPECT_NEAR (t.getBottom(), mark.getBottom(), 0.01f);
    EXPECT_NEAR (t.getX(), mark.getRight() + 0.28f * mark.getHeight(), 0.01f);
    EXPECT_EQ (text->getFill().colour, juce::Colour (0xc7eadfc6));
}

TEST (AboutInformation, TextPathUsesTheKitFontScaled)
{
    const auto path = trelm::ui::textPath ("LIMITER", 2, 7.0f, 0.16f);
    EXPECT_FALSE (path.isEmpty());
    // Capitals of a font 10 high (7 / 0.7) stand about 7 high.
    EXPECT_NEAR (path.getBounds().getHeight(), 7.0f, 1.5f);
}

TEST (AboutInformation, HeaderPixels)
{
    // The image is one row taller than the painted 39-row rectangle; row 39 is checked separately
    // for the bottom line.
    const auto image = render (100, 40, [] (juce::Graphics& g)
    {
        trelm::ui::paintHeaderBackground (g, { 0, 0, 100, 39 }, 40);
    });

    // The tolerance given to near allows for small rounding in the gradient.
    EXPECT_TRUE (near (image.getPixelAt (50, 0), juce::Colour (0xff283044), 2)) << image.getPixelAt (50, 0).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (50, 38), juce::Colour (0xff232220), 3)) << image.getPixelAt (50, 38).toDisplayString (true);
    const auto stop = orvu::palette::background.interpolatedWith (juce::Colour (0xff2c2b29), 0.6f);
    EXPECT_TRUE (near (image.getPixelAt (50, 17), stop, 3)) << image.getPixelAt (50, 17).toDisplayString (true); // 0.45 × 39 = 17.6
    EXPECT_EQ (image.getPixelAt (50, 39), juce::Colour (0xff1d1c1b)) << "a dark line along the bottom";
}

TEST (AboutInformation, ManualLookupOrder)
{
    TempHome home;
    const auto docs = home.path().getChildFile ("Documents");
    const auto apps = home.path().getChildFile ("usr");

    struct Case { const char* name; bool inDocs, inApps, docsOpens; juce::String opened; };
    const auto docManual = trelm::ui::manualFileIn (docs).getFullPathName();
    const auto appManual = trelm::ui::manualFileIn (apps).getFullPathName();
    const Case cases[] = {
        { "both: the documents copy", true, true, true, docManual },
        { "only the installed copy", false, true, true, appManual },
        { "documents copy fails to launch", true, true, false, appManual },
        { "none: the manual page", false, false, true, trelm::ui::manualUrl() },
    };

    EXPECT_TRUE (docManual.endsWith ("Orvu DSP/TRELM LIMITER/TRELM-LIMITER-User-Manual.pdf"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both folders are cleared on every case, so files from an earlier case do not change the
        // result.
        docs.deleteRecursively();
        apps.deleteRecursively();

        if (c.inDocs)
        {
            ASSERT_TRUE (trelm::ui::manualFileIn (docs).create().wasOk());
        }
        if (c.inApps)
        {
            ASSERT_TRUE (trelm::ui::manualFileIn (apps).create().wasOk());
        }

        juce::StringArray tried;
        trelm::ui::ManualPlaces places { docs, apps,
                                         [&] (const juce::File& f)
                                         {
                                             tried.add (f.getFullPathName());
                                             // The opener fails only for the documents copy, and
                                             // only when the case says it should; every other file
                                             // opens.
                                             return f.getFullPathName() != docManual || c.docsOpens;
                                         },
                                         [&] (const juce::String& link)
                                         {
                                             tried.add (link);
                                             return true;
                                         } };

        // The result is the path or link that was opened, and it must also be the last thing
        // tried, so nothing is tried after a success.
        EXPECT_EQ (trelm::ui::openUserManual (places), c.opened);
        EXPECT_EQ (tried.strings.getLast(), c.opened);
    }
}

TEST (AboutInformation, SystemManualOpenerStartsNoShell)
{
    TempHome home; // no manual in the documents folder of this home
    LaunchRecorder recorder;
    const auto places = trelm::ui::ManualPlaces::system();
    // The system places are the user's documents folder and /usr.
    EXPECT_EQ (places.documents, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_EQ (places.applications, juce::File ("/usr"));

    // With no documents copy in the temporary home, the recorded launch is expected to be xdg-open
    // with the link as its own argument, not a command line passed to a shell.
    trelm::ui::openUserManual();
    ASSERT_FALSE (recorder.launches.empty());
    EXPECT_EQ (recorder.launches.back(), juce::StringArray (juce::String ("xdg-open"), trelm::ui::manualUrl()));
}
