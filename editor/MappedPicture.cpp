/*
 * Makes images whose pixels live in anonymous pages from mmap rather than in the framework's own
 * buffer. The layout and the image type stay those of the framework's software images, so its
 * renderer and its image routines work on these pixels directly. mappedPicture tries the mapped
 * data first and falls back to an ordinary cleared image when the mapping fails.
 */
#include "MappedPicture.h"

#include <sys/mman.h>

#include <cstring>

namespace trelm::ui
{
namespace
{
// The framework's software pixel layout (rows padded to 4 bytes) in pages mapped for this picture.
class MappedPixelData final : public juce::ImagePixelData
{
public:
    static juce::ImagePixelData::Ptr create (juce::Image::PixelFormat format, int width, int height)
    {
        // The bytes per pixel are 3 for RGB, 4 for ARGB and 1 for any other format.
        const int pixelStride = format == juce::Image::RGB ? 3 : (format == juce::Image::ARGB ? 4 : 1);
        // Rows are rounded up to a multiple of 4 bytes; for example, RGB at width 5 is 15 bytes,
        // padded to 16. Width and height count as at least 1, so mmap is never asked for zero
        // bytes.
        const int lineStride = (pixelStride * juce::jmax (1, width) + 3) & ~3;
        const auto bytes = (size_t) lineStride * (size_t) juce::jmax (1, height);
        // POSIX anonymous pages start zero-filled, so a new picture begins cleared, just as the
        // fallback image does.
        void* pages = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return nullptr;
        // The reference-counted Ptr owns the object, and the object owns the pages until its
        // destructor unmaps them.
        return *new MappedPixelData (format, width, height, static_cast<juce::uint8*> (pages), bytes, pixelStride, lineStride);
    }

    ~MappedPixelData() override { munmap (pixels, bytes); }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        // Drawing through the returned renderer writes the pixels, so listeners are told about the
        // change up front.
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        const auto offset = (size_t) x * (size_t) pixelStride + (size_t) y * (size_t) lineStride;
        bitmap.data = pixels + offset;
        // The size counts from the requested pixel to the end of the buffer, not just to the end
        // of that row.
        bitmap.size = (size_t) height * (size_t) lineStride - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = lineStride;
        bitmap.pixelStride = pixelStride;
        // Only writable access tells the listeners of a change; read-only access stays silent.
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    juce::ImagePixelData::Ptr clone() override
    {
        // When the mapping fails the clone becomes a plain software image. Its row stride may then
        // differ from this one, which is why the copy goes row by row and copies only pixelStride
        // times width bytes of each row.
        auto copy = create (pixelFormat, width, height);
        if (copy == nullptr)
            copy = juce::SoftwareImageType().create (pixelFormat, width, height, false);
        juce::Image image (copy);
        const juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            std::memcpy (to.getLinePointer (y), pixels + (size_t) y * (size_t) lineStride, (size_t) (pixelStride * width));
        return copy;
    }

    // Software pixels in all but where they live: everything that reads or converts the framework's
    // software pictures takes these as they are.
    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

private:
    MappedPixelData (juce::Image::PixelFormat format, int w, int h, juce::uint8* p, size_t n, int pixelStep, int lineStep)
        : juce::ImagePixelData (format, w, h), pixels (p), bytes (n), pixelStride (pixelStep), lineStride (lineStep)
    {
    }

    juce::uint8* const pixels;
    const size_t bytes;
    const int pixelStride, lineStride;
};
} // namespace

juce::Image mappedPicture (juce::Image::PixelFormat format, int width, int height)
{
    if (auto data = MappedPixelData::create (format, width, height))
        return juce::Image (std::move (data));
    // This fallback is a cleared framework image of the same size and format.
    return juce::Image (format, width, height, true);
}
} // namespace trelm::ui
