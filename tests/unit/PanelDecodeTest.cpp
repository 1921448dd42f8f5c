// The panel's own decoders against the framework's, on every picture supplied and on made-up files.
#include <gtest/gtest.h>

#include "TrelmAssets.h"
#include "editor/PanelDecode.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
namespace decode = trelm::ui::decode;

// This encodes with the framework's PNG writer, giving test inputs whose framework decode serves
// as the reference.
juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** The first row and column where two pictures differ, as text; empty when they are the same. */
juce::String firstDifference (const juce::Image& a, const juce::Image& b)
{
    // A format mismatch is reported the same way as a size mismatch.
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return "size or format";
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    // Whole rows are compared first; only a row that differs is scanned pixel by pixel to find the
    // column.
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            for (int x = 0; x < a.getWidth(); ++x)
                if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), (size_t) da.pixelStride) != 0)
                    return "row " + juce::String (y) + ", column " + juce::String (x);
    return {};
}

/** The framework's decode of a black picture with alpha, as the one channel the panel keeps. */
juce::Image alphaOf (const juce::Image& argb)
{
    // The image starts cleared, and each pixel's alpha is written into the single channel.
    juce::Image alpha (juce::Image::SingleChannel, argb.getWidth(), argb.getHeight(), true);
    for (int y = 0; y < argb.getHeight(); ++y)
        for (int x = 0; x < argb.getWidth(); ++x)
        {
            const auto c = argb.getPixelAt (x, y);
            // Any colour in a pixel fails the test, since the panel keeps only alpha.
            EXPECT_EQ (c.getRed() | c.getGreen() | c.getBlue(), 0) << x << ", " << y;
            alpha.setPixelAt (x, y, juce::Colour::fromRGBA (0, 0, 0, c.getAlpha()));
        }
    return alpha;
}
} // namespace

// Every strip, background and shadow supplied, decoded side by side as a first window does, gives
// the framework's pixels exactly.
TEST (PanelDecode, EverySuppliedPictureGivesTheFrameworksPixels)
{
    std::vector<decode::Job> jobs;
    juce::StringArray names;
    std::vector<juce::MemoryBlock> data;
    for (int i = 0; i < TrelmAssets::namedResourceListSize; ++i)
    {
        const juce::String file (TrelmAssets::originalFilenames[i]);
        int size = 0;
        auto* bytes = TrelmAssets::getNamedResource (TrelmAssets::namedResourceList[i], size);
        // Only shadow PNGs and JPEGs are decoded here; other PNGs, such as the needle, are passed
        // over.
        if (! file.endsWith ("_shadows.png") && ! file.endsWith (".jpg"))
            continue;
        // prepareFor picks the decoder from the file name; a null fill means it refused the file.
        auto job = decode::prepareFor (file, bytes, (size_t) size);
        ASSERT_TRUE (job.fill != nullptr) << file;
        jobs.push_back (std::move (job));
        names.add (file);
        // A copy of the bytes is kept so the framework can decode the same input afterwards.
        data.emplace_back (bytes, (size_t) size);
    }
    // 50 = 14 JPEG parts times 3 densities, plus 8 shadow sheets.
    ASSERT_EQ (names.size(), 50);

    // runJobs returns one success flag per job, in job order.
    const auto filled = decode::runJobs (jobs, 4);
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        SCOPED_TRACE (names[(int) i].toStdString());
        ASSERT_TRUE (filled[i]);
        auto framework = juce::ImageFileFormat::loadFrom (data[i].getData(), data[i].getSize());
        ASSERT_TRUE (framework.isValid());
        // Shadow PNGs are compared only as the alpha channel the panel keeps.
        if (names[(int) i].endsWith (".png"))
            framework = alphaOf (framework);
        EXPECT_EQ (firstDifference (jobs[i].image, framework), juce::String());
    }
}

TEST (PanelDecode, OnlyBlackPicturesWithAlphaBecomeOneChannel)
{
    juce::Image black (juce::Image::ARGB, 37, 23, true);
    {
        juce::Graphics g (black);
        // The radial gradient fades from black to transparent black, so alpha varies while the
        // colour stays black.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black, 0, 0, juce::Colours::transparentBlack, 37, 23, true));
        g.fillEllipse (2.0f, 1.0f, 30.0f, 20.0f);
    }
    const auto png = pngOf (black);
    const auto alpha = decode::alphaOfBlackPng (png.getData(), png.getSize());
    ASSERT_TRUE (alpha.isValid());
    EXPECT_EQ (alpha.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (firstDifference (alpha, alphaOf (juce::ImageFileFormat::loadFrom (png.getData(), png.getSize()))), juce::String());

    struct Case
    {
        const char* what;
        std::function<juce::MemoryBlock()> make;
    };
    // Each case must make alphaOfBlackPng return an invalid image.
    const Case refused[] {
        { "one pixel of colour, last row", [&] { auto c = black.createCopy(); c.setPixelAt (36, 22, juce::Colour (0x20ff0000)); return pngOf (c); } },
        { "colour without alpha", [&] { auto c = black.createCopy(); c.setPixelAt (0, 0, juce::Colour (0xff102030)); return pngOf (c); } },
        { "no alpha at all", [&] { juce::Image c (juce::Image::RGB, 8, 8, true); return pngOf (c); } },
        { "cut short", [&] { auto b = png; b.setSize (png.getSize() - 40); return b; } },
        { "damaged data", [&] { auto b = png; static_cast<char*> (b.getData())[png.getSize() / 2] ^= 0x5a; return b; } },
        { "a JPEG", [&] { juce::MemoryOutputStream o; juce::JPEGImageFormat().writeImageToStream (black, o); return o.getMemoryBlock(); } },
        { "empty", [] { return juce::MemoryBlock(); } },
    };
    for (const auto& c : refused)
    {
        const auto bytes = c.make();
        EXPECT_FALSE (decode::alphaOfBlackPng (bytes.getData(), bytes.getSize()).isValid()) << c.what;
    }
}

TEST (PanelDecode, DamagedJpegsFailWithoutHarm)
{
    juce::Image picture (juce::Image::RGB, 64, 48, true);
    {
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::navy, 64, 48, false));
        g.fillAll();
    }
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (picture, out);
    const auto jpeg = out.getMemoryBlock();
    const auto decoded = decode::jpeg (jpeg.getData(), jpeg.getSize());
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (firstDifference (decoded, juce::ImageFileFormat::loadFrom (jpeg.getData(), jpeg.getSize())), juce::String());

    auto headerOnly = jpeg;
    headerOnly.setSize (100); // before the frame header
    auto noSignature = jpeg;
    // Zeroing byte 1 breaks the two-byte start signature while leaving the rest of the file
    // intact.
    static_cast<char*> (noSignature.getData())[1] = 0;
    for (const juce::MemoryBlock* bytes : std::initializer_list<const juce::MemoryBlock*> { &headerOnly, &noSignature })
        EXPECT_FALSE (decode::jpeg (bytes->getData(), bytes->getSize()).isValid());
    // A null pointer with zero size must also yield an invalid image.
    EXPECT_FALSE (decode::jpeg (nullptr, 0).isValid());
}

TEST (PanelDecode, JobsThatFailAreReportedAndTheRestFilled)
{
    juce::Image black (juce::Image::ARGB, 16, 16, true);
    // One opaque black pixel on a transparent field gives a valid black PNG with alpha.
    black.setPixelAt (3, 3, juce::Colours::black);
    const auto good = pngOf (black);
    auto cut = good;
    cut.setSize (good.getSize() - 30);
    std::vector<decode::Job> jobs;
    for (const juce::MemoryBlock* bytes : std::initializer_list<const juce::MemoryBlock*> { &good, &cut, &good })
        jobs.push_back (decode::prepareAlphaOfBlackPng (bytes->getData(), bytes->getSize()));
    for (const int threads : { 1, 2, 8 })
        EXPECT_EQ (decode::runJobs (jobs, threads), (std::vector<bool> { true, false, true })) << threads;
    std::vector<decode::Job> none;
    // An empty job list gives an empty result.
    EXPECT_TRUE (decode::runJobs (none, 4).empty());
}
