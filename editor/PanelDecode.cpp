/*
 * Decodes the panel's shadow PNGs and its JPEGs straight into mapped pictures. Each prepare
 * function is cheap: it checks the header, sizes the picture and returns a Job whose fill closure
 * does the slow decode later. runJobs then runs the fills from a shared atomic counter on the
 * caller's thread plus up to threads − 1 helpers, biggest pictures first. PNG shadows are inflated
 * with zlib in batches of rows, keeping only the alpha byte of each pixel; JPEGs go through
 * libjpeg, whose errors longjmp back into the read function that set the jump point last.
 */
#include "PanelDecode.h"

#include "MappedPicture.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>

#include <jpeglib.h>
#include <zlib.h>

namespace trelm::ui::decode
{
namespace
{
//==============================================================================
// PNG: chunks are read in place; only an 8-bit RGBA picture without interlacing is taken.

uint32_t bigEndian (const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
}

struct Chunk
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    char type[5] {};
};

/** Walks the chunks of a PNG held in memory; stops at the first that does not fit. */
struct Chunks
{
    const uint8_t* bytes;
    size_t size;
    size_t at = 8;

    bool next (Chunk& chunk)
    {
        // Each chunk needs 12 bytes of length, type and CRC around its data.
        if (at + 12 > size)
            return false;
        const auto length = bigEndian (bytes + at);
        // Compared by subtraction, so a huge declared length cannot wrap the sum past size.
        if (length > size - at - 12)
            return false;
        std::memcpy (chunk.type, bytes + at + 4, 4);
        chunk.data = bytes + at + 8;
        chunk.size = length;
        at += 12 + (size_t) length;
        return true;
    }
};

bool isPng (const void* data, size_t size)
{
    static const uint8_t signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    // A PNG needs more than its eight signature bytes; chunk walking then starts at offset 8.
    return size > 8 && std::memcmp (data, signature, 8) == 0;
}

/** Inflates the IDAT chunks row by row, undoes the filters of the alpha bytes alone and writes
    them to the picture's rows. Fails on a filtered colour byte that is not zero: every colour
    byte of a picture is zero exactly when every filtered one is, as each filter predicts a byte
    from bytes of the same channel. */
bool fillAlpha (const uint8_t* bytes, size_t size, const juce::Image& image)
{
    const int width = image.getWidth(), height = image.getHeight();
    // Four bytes per pixel plus the leading filter-type byte of each row.
    const size_t rowBytes = (size_t) width * 4 + 1;
    // About 32 KiB of rows per batch: width 1000 gives 4001-byte rows, so 8 at a time; width 10000
    // gives 1 row.
    const int rowsPerPass = std::max (1, (int) (32768 / rowBytes));
    std::vector<uint8_t> rows (rowBytes * (size_t) rowsPerPass);
    // Filters that look at the row above see zeros on the first row.
    std::vector<uint8_t> zeroRow ((size_t) width, 0);

    z_stream z {};
    if (inflateInit (&z) != Z_OK)
        return false;
    struct End
    {
        z_stream& z;
        // Runs inflateEnd on every return path after a successful init.
        ~End() { inflateEnd (&z); }
    } end { z };

    Chunks chunks { static_cast<const uint8_t*> (bytes), size };
    Chunk chunk;
    bool ended = false;
    // The next IDAT chunk's data into the stream; false when the picture's data ends first.
    const auto feed = [&] {
        do
        {
            // Chunks other than IDAT are skipped; reaching IEND or a damaged chunk ends the data.
            if (! chunks.next (chunk) || std::memcmp (chunk.type, "IEND", 4) == 0)
                return false;
        } while (std::memcmp (chunk.type, "IDAT", 4) != 0);
        z.next_in = const_cast<Bytef*> (chunk.data);
        z.avail_in = chunk.size;
        return true;
    };
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    const uint8_t* above = zeroRow.data();

    for (int y0 = 0; y0 < height; y0 += rowsPerPass)
    {
        const int count = std::min (rowsPerPass, height - y0);
        z.next_out = rows.data();
        z.avail_out = (uInt) (rowBytes * (size_t) count);
        while (z.avail_out > 0)
        {
            // The stream ended while rows are still owed.
            if (ended)
                return false; // the data ends before the picture
            if (z.avail_in == 0)
            {
                if (! feed())
                    return false;
                // Goes back round so the fresh input is inflated before anything else is checked.
                continue;
            }
            const int result = inflate (&z, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                ended = true;
            else if (result != Z_OK && result != Z_BUF_ERROR)
                return false;
        }

        for (int r = 0; r < count; ++r)
        {
            const uint8_t* row = rows.data() + rowBytes * (size_t) r;
            const uint8_t filter = row[0];
            const uint8_t* f = row + 1;
            // PNG defines filter types 0 to 4 only.
            if (filter > 4)
                return false;
            for (int x = 0; x < width; ++x)
                if ((f[4 * x] | f[4 * x + 1] | f[4 * x + 2]) != 0)
                    return false;

            auto* a = out.getLinePointer (y0 + r);
            switch (filter)
            {
                case 0:
                    for (int x = 0; x < width; ++x)
                        a[x] = f[4 * x + 3];
                    break;
                case 1:
                    // With four bytes per pixel, the byte a filter calls left is the previous
                    // pixel's alpha, already unfiltered in a[x − 1].
                    for (int x = 0, left = 0; x < width; ++x)
                        left = a[x] = (uint8_t) (f[4 * x + 3] + left);
                    break;
                case 2:
                    for (int x = 0; x < width; ++x)
                        a[x] = (uint8_t) (f[4 * x + 3] + above[x]);
                    break;
                case 3:
                    // The sum is taken in int before halving, so 200 + 200 does not wrap.
                    for (int x = 0, left = 0; x < width; ++x)
                        left = a[x] = (uint8_t) (f[4 * x + 3] + ((left + above[x]) >> 1));
                    break;
                default:
                    for (int x = 0; x < width; ++x)
                    {
                        // Paeth prediction: for left 10, up 20, corner 15, p is 15, pa 5, pb 5, pc
                        // 0, so the corner wins.
                        const int left = x > 0 ? a[x - 1] : 0, up = above[x], corner = x > 0 ? above[x - 1] : 0;
                        const int p = left + up - corner;
                        const int pa = std::abs (p - left), pb = std::abs (p - up), pc = std::abs (p - corner);
                        const int predicted = pa <= pb && pa <= pc ? left : (pb <= pc ? up : corner);
                        a[x] = (uint8_t) (f[4 * x + 3] + predicted);
                    }
                    break;
            }
            // The row just written, now unfiltered, is the next row's above; it lives in the
            // picture, so the pointer stays valid across batches.
            above = a;
        }
    }

    // The rest of the stream must end it cleanly: its checksum covers every row.
    uint8_t spare[64];
    // Runs the stream to its end so zlib checks the checksum; any output here is data beyond the
    // last row.
    while (! ended)
    {
        if (z.avail_in == 0 && ! feed())
            return false;
        z.next_out = spare;
        z.avail_out = sizeof (spare);
        const int result = inflate (&z, Z_NO_FLUSH);
        if (z.avail_out != sizeof (spare) || (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR))
            return false; // data past the picture, or damage
        ended = result == Z_STREAM_END;
    }
    return true;
}

//==============================================================================
// JPEG through the system's libjpeg, with the settings the framework's decoder uses.

struct JpegReader
{
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    // The point that fail jumps back to; set afresh by each read function before it calls into
    // libjpeg.
    std::jmp_buf failed;
    bool created = false;

    ~JpegReader()
    {
        if (created)
            jpeg_destroy_decompress (&info);
    }

    static void fail (j_common_ptr info)
    {
        // Never returns: control goes back to the latest setjmp on this reader.
        std::longjmp (static_cast<JpegReader*> (info->client_data)->failed, 1);
    }
    // Warnings and messages are dropped rather than printed.
    static void quiet (j_common_ptr, int) {}
    static void quietOutput (j_common_ptr) {}
};

// No object with a destructor lives between the jump point and the calls that may jump to it.
bool readJpegHeader (JpegReader& r, const uint8_t* bytes, size_t size)
{
    r.info.err = jpeg_std_error (&r.errors);
    r.errors.error_exit = JpegReader::fail;
    r.errors.emit_message = JpegReader::quiet;
    r.errors.output_message = JpegReader::quietOutput;
    r.info.client_data = &r;
    // Returns here with false if libjpeg fails anywhere below.
    if (setjmp (r.failed))
        return false;
    jpeg_create_decompress (&r.info);
    r.created = true;
    jpeg_mem_src (&r.info, bytes, (unsigned long) size);
    if (jpeg_read_header (&r.info, TRUE) != JPEG_HEADER_OK)
        return false;
   #ifdef JCS_EXTENSIONS
    // Without the BGR extension of libjpeg-turbo, no JPEG is taken here.
    r.info.out_color_space = JCS_EXT_BGR; // the framework's RGB pixel: blue, green, red in memory
   #else
    return false;
   #endif
    jpeg_calc_output_dimensions (&r.info);
    // Only three-component output matches the RGB picture made for it.
    return r.info.output_components == 3 && r.info.output_width > 0 && r.info.output_height > 0;
}

bool readJpegRows (JpegReader& r, const juce::Image::BitmapData& out)
{
    JSAMPROW rows[16];
    // Set again here: the jump point from readJpegHeader belongs to a frame that has already
    // returned.
    if (setjmp (r.failed))
        return false;
    if (! jpeg_start_decompress (&r.info))
        return false;
    while (r.info.output_scanline < r.info.output_height)
    {
        const auto y = (int) r.info.output_scanline;
        // Up to 16 scanlines per call, fewer on the last batch.
        const int count = std::min (16, out.height - y);
        for (int i = 0; i < count; ++i)
            rows[i] = out.getLinePointer (y + i);
        // Zero rows with data in memory means no progress; treated as a failure rather than
        // looping.
        if (jpeg_read_scanlines (&r.info, rows, (JDIMENSION) count) == 0)
            return false;
    }
    jpeg_finish_decompress (&r.info);
    return true;
}
} // namespace

//==============================================================================
Job prepareAlphaOfBlackPng (const void* data, size_t size)
{
    if (data == nullptr || ! isPng (data, size))
        return {};
    Chunks chunks { static_cast<const uint8_t*> (data), size };
    Chunk header;
    if (! chunks.next (header) || std::memcmp (header.type, "IHDR", 4) != 0 || header.size != 13)
        return {};
    const auto width = bigEndian (header.data), height = bigEndian (header.data + 4);
    const auto* h = header.data + 8; // depth, colour type, compression, filter, interlace
    // Bit depth 8, colour type 6 (RGBA) and zero compression, filter and interlace methods, as the
    // PNG standard numbers them.
    if (h[0] != 8 || h[1] != 6 || h[2] != 0 || h[3] != 0 || h[4] != 0 || width == 0 || height == 0
        || width > 16384 || height > 65536)
        return {};

    Job job;
    job.image = mappedPicture (juce::Image::SingleChannel, (int) width, (int) height);
    // Keeps the raw pointer: the bytes must outlive the fill.
    job.fill = [bytes = static_cast<const uint8_t*> (data), size, image = job.image] { return fillAlpha (bytes, size, image); };
    return job;
}

Job prepareJpeg (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (bytes == nullptr || size < 16 || bytes[0] != 0xff || bytes[1] != 0xd8)
        return {};
    // Shared, so the Job's std::function stays copyable while holding the reader, whose jump
    // buffer must stay at one address.
    auto reader = std::make_shared<JpegReader>();
    if (! readJpegHeader (*reader, bytes, size))
        return {};

    Job job;
    job.image = mappedPicture (juce::Image::RGB, (int) reader->info.output_width, (int) reader->info.output_height);
    // Tells users of the image that the picture carries no alpha.
    job.image.getProperties()->set ("originalImageHadAlpha", false);
    job.fill = [reader, image = job.image]() mutable {
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        const bool done = readJpegRows (*reader, out);
        reader.reset(); // the decoder's memory goes now, on this thread
        return done;
    };
    return job;
}

Job prepareFor (const juce::String& fileName, const void* data, size_t size)
{
    // Checked before the JPEG test; any other name gets an empty job.
    if (fileName.endsWith ("_shadows.png"))
        return prepareAlphaOfBlackPng (data, size);
    if (fileName.endsWith (".jpg"))
        return prepareJpeg (data, size);
    return {};
}

juce::Image alphaOfBlackPng (const void* data, size_t size)
{
    auto job = prepareAlphaOfBlackPng (data, size);
    // Runs both parts on the calling thread; an empty job or a failed fill gives a null image.
    return job.fill && job.fill() ? job.image : juce::Image();
}

juce::Image jpeg (const void* data, size_t size)
{
    auto job = prepareJpeg (data, size);
    return job.fill && job.fill() ? job.image : juce::Image();
}

std::vector<bool> runJobs (std::vector<Job>& jobs, int threads)
{
    std::vector<size_t> order (jobs.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    const auto pixels = [&jobs] (size_t i) { return (int64_t) jobs[i].image.getWidth() * jobs[i].image.getHeight(); };
    // Biggest pictures first by pixel count, so a long decode does not start last and hold
    // everyone up.
    std::sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return pixels (a) > pixels (b); });

    // Bytes rather than vector<bool>, so threads writing different jobs never share one packed
    // word.
    std::vector<char> filled (jobs.size(), 0);
    std::atomic<size_t> next { 0 };
    const auto work = [&] {
        // Each thread claims the next index until all are taken, so no job runs twice.
        for (size_t n; (n = next.fetch_add (1)) < order.size();)
            if (auto& job = jobs[order[n]]; job.fill)
                filled[order[n]] = job.fill() ? 1 : 0;
    };

    std::vector<std::thread> helpers;
    // For example 4 threads and 20 jobs give 3 helpers; a single job or none gives no helpers.
    const int extra = std::min (std::max (0, threads - 1), (int) jobs.size() - 1);
    for (int i = 0; i < extra; ++i)
    {
        try
        {
            helpers.emplace_back (work);
        }
        catch (...)
        {
            break; // fewer threads: the work is shared by those there are
        }
    }
    // The caller works too and joins the helpers only once the queue is drained.
    work();
    for (auto& t : helpers)
        t.join();
    return { filled.begin(), filled.end() };
}
} // namespace trelm::ui::decode
