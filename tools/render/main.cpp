// trelm-render: runs audio through a built TRELM LIMITER (.vst3 or .clap) the way a host would,
// and prints peak and RMS in and out.
#include "tools/render/RenderPlugin.h"
#include "tools/render/TestSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// Printed for --help on stdout, and after every parse error on stderr.
const char* usage =
    "usage: trelm-render [options]\n"
    "  --plugin PATH     a .vst3 bundle or .clap file (default: the VST3 of this build)\n"
    "  --clap            use the CLAP of this build\n"
    "  --in FILE.wav     input file (default: a generated test signal)\n"
    "  --out FILE.wav    write the result as 32-bit float WAV, peaks above 0 dBFS kept\n"
    "                    (default: nothing written)\n"
    "  --set ID=VALUE    set a parameter by id; VALUE as the plug-in reads typed text\n"
    "                    (e.g. aInput=21, aOutput=-3, os=4x, stereo=M/S, ceiling=on); repeatable\n"
    "  --seconds S       length of the generated signal (default 10)\n"
    "  --rate HZ         sample rate of the generated signal (default 48000)\n"
    "  --block N         block size (default 512)\n"
    "  --level DBFS      peak level of the generated signal (default -6)\n"
    "  --offline         render as a non-real-time host\n";

struct Options
{
    // The default plug-in path is fixed at build time by the TRELM_VST3_PATH macro.
    juce::String plugin { TRELM_VST3_PATH };
    juce::String inFile, outFile;
    // params keeps the last value for each id, while paramOrder keeps each id's first position.
    // For example, --set a=1 --set b=2 --set a=3 sets a to 3 first, then b to 2.
    juce::StringPairArray params;
    juce::StringArray paramOrder;
    double seconds = 10.0, rate = 48000.0, levelDb = -6.0;
    int block = 512;
    bool offline = false;
};

// Returns false for --help and throws runtime_error on any bad input, which main reports with the
// usage text. Returns true otherwise.
bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        // Consumes the following argument as this option's value, advancing i past it.
        auto next = [&]() -> juce::String {
            if (i + 1 >= argc)
                throw std::runtime_error ("missing value after " + a.toStdString());
            return argv[++i];
        };
        // Numbers are read with getDoubleValue and getIntValue, so non-numeric text becomes 0.
        if (a == "--plugin") o.plugin = next();
        else if (a == "--clap") o.plugin = TRELM_CLAP_PATH;
        else if (a == "--in") o.inFile = next();
        else if (a == "--out") o.outFile = next();
        else if (a == "--seconds") o.seconds = next().getDoubleValue();
        else if (a == "--rate") o.rate = next().getDoubleValue();
        else if (a == "--block") o.block = next().getIntValue();
        else if (a == "--level") o.levelDb = next().getDoubleValue();
        else if (a == "--offline") o.offline = true;
        else if (a == "--set")
        {
            const auto kv = next();
            if (! kv.containsChar ('='))
                throw std::runtime_error ("--set wants ID=VALUE");
            const auto id = kv.upToFirstOccurrenceOf ("=", false, false);
            o.params.set (id, kv.fromFirstOccurrenceOf ("=", false, false));
            o.paramOrder.addIfNotAlreadyThere (id);
        }
        else if (a == "--help" || a == "-h") return false;
        else throw std::runtime_error ("unknown option " + a.toStdString());
    }
    // Catches the zeros from unreadable numbers as well, e.g. --rate abc reads 0 and fails here.
    // The --level value has no range check.
    if (o.block < 1 || o.block > 65536 || o.rate < 8000.0 || o.rate > 768000.0 || o.seconds <= 0.0)
        throw std::runtime_error ("block, rate or length out of range");
    return true;
}

// Peak is the largest magnitude over all channels. RMS is taken over every sample of every channel
// together, and silence reports the -150 dB floor.
void report (const char* what, const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        peak = juce::jmax (peak, b.getMagnitude (c, 0, b.getNumSamples()));
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    }
    // jmax keeps an empty buffer from dividing by zero.
    const double rms = std::sqrt (sum / juce::jmax (1, b.getNumChannels() * b.getNumSamples()));
    std::cout << what << ": peak " << juce::String (juce::Decibels::gainToDecibels (peak, -150.0f), 2)
              << " dBFS, RMS " << juce::String (juce::Decibels::gainToDecibels ((float) rms, -150.0f), 2)
              << " dBFS\n";
}
} // namespace

int main (int argc, char** argv)
{
    // Starts JUCE's message manager, which plug-in hosting and the dispatch loop in render need.
    juce::ScopedJuceInitialiser_GUI juce;
    Options o;
    try
    {
        if (! parse (argc, argv, o))
        {
            std::cout << usage;
            return 0;
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "trelm-render: " << e.what() << "\n" << usage;
        return 2;
    }

    juce::AudioBuffer<float> audio;
    // A file's own sample rate overrides --rate, and --seconds and --level then have no effect.
    double rate = o.rate;
    if (o.inFile.isNotEmpty())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (o.inFile)));
        // Rejects unreadable files and lengths too long for the int sample counts used below.
        if (reader == nullptr || reader->lengthInSamples > (juce::int64) 1 << 31)
        {
            std::cerr << "trelm-render: cannot read " << o.inFile << "\n";
            return 1;
        }
        rate = reader->sampleRate;
        audio.setSize (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
        // For a mono file the right channel is made a copy of the left, so the plug-in always gets
        // two equal channels.
        if (reader->numChannels == 1)
            audio.copyFrom (1, 0, audio, 0, 0, audio.getNumSamples());
    }
    else
    {
        audio = trelm::render::testSignal (rate, o.seconds, o.levelDb);
    }

    juce::String error;
    // The plug-in is opened at the audio's rate, which comes from the file when one was given.
    auto plugin = trelm::render::openPlugin (juce::File (o.plugin), rate, o.block, error);
    if (plugin == nullptr)
    {
        std::cerr << "trelm-render: " << error << "\n";
        return 1;
    }
    std::cout << "plug-in: " << plugin->description() << "\n";

    for (const auto& id : o.paramOrder)
    {
        if (! plugin->setParameter (id, o.params[id], error))
        {
            std::cerr << "trelm-render: " << error << "\n";
            return 1;
        }
        // Reads the value back through the plug-in to show how it parsed the typed text.
        std::cout << "set " << id << " = " << plugin->parameterText (id) << "\n";
    }

    report ("in ", audio);
    const auto result = plugin->render (audio, o.block, o.offline);
    std::cout << "latency: " << result.latencySamples << " samples\n";
    report ("out", audio);
    // For example, 10 s at 48000 Hz (480000 frames) processed in 0.5 s prints 20.0x real time and
    // 1041.7 ns per sample frame. The jmax guards keep zero time or an empty buffer from dividing
    // by zero.
    std::cout << "time: " << juce::String (result.seconds * 1000.0, 1) << " ms for "
              << juce::String (audio.getNumSamples() / rate, 2) << " s of audio ("
              << juce::String (audio.getNumSamples() / rate / juce::jmax (1e-9, result.seconds), 1)
              << "x real time, " << juce::String (result.seconds * 1e9 / juce::jmax (1, audio.getNumSamples()), 1)
              << " ns per sample frame)\n";

    if (o.outFile.isNotEmpty())
    {
        juce::File out (o.outFile);
        // JUCE's FileOutputStream appends to an existing file, so the old file is removed first.
        out.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (out);
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (stream->openedOk())
            writer.reset (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0)); // float: nothing clipped
        // Once the writer exists it deletes the stream itself. If creation fails, the unique_ptr
        // still owns the stream and closes it on return.
        if (writer != nullptr)
            stream.release(); // the writer owns it now
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        {
            std::cerr << "trelm-render: cannot write " << o.outFile << "\n";
            return 1;
        }
        writer.reset(); // the header's sizes are written when the writer goes
        std::cout << "wrote " << out.getFullPathName() << " (32-bit float WAV, " << juce::String (rate, 0) << " Hz, stereo)\n";
    }
    return 0;
}
