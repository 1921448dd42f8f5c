/*
 * Finds embedded files in the TrelmAssets table by their original file name and turns them into
 * pictures or into the parsed layout. PanelPictures keeps one map from file name to picture per
 * process, reached through a weak pointer, so the map lives only while some caller holds the
 * shared pointer that shared() hands out. load decodes every name not held yet: parallel decode
 * jobs where prepareFor takes the file, decodeAsset on this thread for the rest. get loads on
 * demand, and releaseUnused drops what only the map still references. The layout helpers turn JSON
 * arrays into rectangles and points.
 */
#include "PanelAssets.h"

#include "MappedPicture.h"
#include "PanelDecode.h"
#include "TrelmAssets.h"

namespace trelm::ui
{
namespace
{
// Bytes of the table entry made from `fileName`; null and 0 when there is none.
const char* assetBytes (const juce::String& fileName, int& size)
{
    // Reset first, so a miss reports 0 whatever the caller passed in.
    size = 0;
    // A linear scan over the whole table; the first entry whose original file name matches wins,
    // and entries without one are skipped.
    for (int i = 0; i < TrelmAssets::namedResourceListSize; ++i)
    {
        auto* name = TrelmAssets::namedResourceList[i];
        if (auto* original = TrelmAssets::getNamedResourceOriginalFilename (name); original != nullptr && fileName == original)
            return TrelmAssets::getNamedResource (name, size);
    }
    return nullptr;
}
} // namespace

juce::Image loadAssetImage (const juce::String& fileName)
{
    int size = 0;
    // A zero-length entry counts as no file and gives a null image.
    if (auto* bytes = assetBytes (fileName, size); bytes != nullptr && size > 0)
        return juce::ImageCache::getFromMemory (bytes, size);
    return {};
}

namespace
{
// The picture decoded from the table's bytes, not through the framework's image cache: that one
// keeps pictures for seconds after their last user went.
juce::Image decodeAsset (const juce::String& fileName)
{
    int size = 0;
    auto* bytes = assetBytes (fileName, size);
    // A missing or empty entry gives a null image, which load then stores as it is.
    if (bytes == nullptr || size <= 0)
        return {};
    auto image = juce::ImageFileFormat::loadFrom (bytes, (size_t) size);
    // Only a valid ARGB picture named like a shadow is tried as one channel; every other picture
    // is returned as the framework decoded it.
    if (! fileName.endsWith ("_shadows.png") || ! image.isValid() || image.getFormat() != juce::Image::ARGB)
        return image;

    // Black with alpha only: one channel holds it all. Any colour and it stays as it is.
    // (The fast path takes every shadow supplied; this one is for a file it does not take.)
    auto alpha = mappedPicture (juce::Image::SingleChannel, image.getWidth(), image.getHeight());
    const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (alpha, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < from.height; ++y)
    {
        // The cast holds because the format was checked to be ARGB above; these pixels are
        // premultiplied, so a black pixel keeps zero colour at any alpha.
        auto* source = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (y));
        auto* target = to.getLinePointer (y);
        for (int x = 0; x < from.width; ++x)
        {
            const auto p = source[x];
            // The first pixel with colour abandons the copy; the half-written one-channel picture
            // goes with its last reference.
            if (p.getRed() != 0 || p.getGreen() != 0 || p.getBlue() != 0)
                return image;
            target[x] = p.getAlpha();
        }
    }
    return alpha;
}

std::weak_ptr<PanelPictures>& sharedPictures()
{
    // Initialised on first use and empty until the first panel asks for the store.
    static std::weak_ptr<PanelPictures> store;
    return store;
}
} // namespace

std::shared_ptr<PanelPictures> PanelPictures::shared()
{
    auto& weak = sharedPictures();
    auto store = weak.lock();
    if (store == nullptr)
    {
        // Built with new because the constructor is private, which make_shared cannot reach.
        store = std::shared_ptr<PanelPictures> (new PanelPictures());
        weak = store;
    }
    return store;
}

PanelPictures::~PanelPictures() = default;

void PanelPictures::load (const juce::StringArray& fileNames)
{
    // Names already held, including those held as null images, are skipped; repeated names are
    // queued once.
    juce::StringArray missing;
    for (const auto& name : fileNames)
        if (pictures.find (name) == pictures.end())
            missing.addIfNotAlreadyThere (name);
    if (missing.isEmpty())
        return;

    // The strips and shadows are decoded side by side: a first window waits for all of them.
    std::vector<decode::Job> jobs;
    juce::StringArray jobNames;
    for (const auto& name : missing)
    {
        int size = 0;
        auto* bytes = assetBytes (name, size);
        // A name with no bytes gets an empty job, so it falls through to decodeAsset, which gives
        // a null picture.
        auto job = bytes != nullptr && size > 0 ? decode::prepareFor (name, bytes, (size_t) size) : decode::Job {};
        if (job.fill)
        {
            jobs.push_back (std::move (job));
            jobNames.add (name);
        }
        else
        {
            pictures.emplace (name, decodeAsset (name)); // a null picture stays: no retry
        }
    }
    // Between one and four threads: eight CPUs give 4, a single CPU gives 1.
    const auto filled = decode::runJobs (jobs, juce::jlimit (1, 4, juce::SystemStats::getNumCpus()));
    for (size_t i = 0; i < jobs.size(); ++i)
        pictures.emplace (jobNames[(int) i], filled[i] ? jobs[i].image : decodeAsset (jobNames[(int) i]));
}

juce::Image PanelPictures::get (const juce::String& fileName)
{
    if (pictures.find (fileName) == pictures.end())
        load ({ fileName });
    // Safe to dereference: load stores an entry, possibly null, for every name it was missing.
    return pictures.find (fileName)->second;
}

void PanelPictures::releaseUnused()
{
    for (auto it = pictures.begin(); it != pictures.end();)
    {
        auto* data = it->second.getPixelData();
        // A count of one means only this map's image holds the pixels; null entries go too, so a
        // later get tries that file again.
        if (data == nullptr || data->getReferenceCount() <= 1)
            it = pictures.erase (it);
        else
            ++it;
    }
}

juce::StringArray PanelPictures::heldNames() const
{
    juce::StringArray names;
    for (auto& [name, image] : pictures)
        names.add (name);
    return names;
}

juce::Image PanelPictures::fromAlpha (const juce::Image& picture, juce::Rectangle<int> area)
{
    area = area.getIntersection (picture.getBounds());
    // An area outside the picture clips to nothing, still yielding a blank 1×1 picture, since no
    // rows are copied.
    auto out = mappedPicture (juce::Image::ARGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()));
    const juce::Image::BitmapData from (picture, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const juce::Image::BitmapData to (out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < from.height; ++y)
    {
        auto* source = from.getLinePointer (y);
        auto* target = reinterpret_cast<juce::PixelARGB*> (to.getLinePointer (y));
        for (int x = 0; x < from.width; ++x)
            target[x] = juce::PixelARGB (source[x * from.pixelStride], 0, 0, 0);
    }
    return out;
}

const juce::var& uiLayout()
{
    // Parsed once, on the first call; a missing file gives a void var and an empty file parses an
    // empty string.
    static const juce::var layout = []
    {
        int size = 0;
        auto* bytes = assetBytes ("ui_layout.json", size);
        if (bytes == nullptr)
            return juce::var();
        return juce::JSON::parse (size > 0 ? juce::String::fromUTF8 (bytes, size) : juce::String());
    }();
    return layout;
}

juce::Rectangle<float> layoutBox (const juce::var& box)
{
    // Corners to size: [85, 179, 154, 248] gives x 85, y 179, width 69, height 69.
    auto l = (float) (double) box[0], t = (float) (double) box[1];
    auto r = (float) (double) box[2], b = (float) (double) box[3];
    return { l, t, r - l, b - t };
}

juce::Point<float> layoutPoint (const juce::var& point)
{
    return { (float) (double) point[0], (float) (double) point[1] };
}
} // namespace trelm::ui
