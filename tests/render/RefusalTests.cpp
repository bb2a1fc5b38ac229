// End to end: runs the reelsmear-render executable on the built bundle and checks the files it
// leaves behind: requests and inputs it refuses, and damaged inputs it renders only as
// far as they hold audio.
#include "RenderToolFixture.h"

namespace
{
// Each case pairs a command line with a part of the one message it must be refused with. The
// inputs, presets and bundles are laid out in the scratch folder first, so every refusal comes
// from that case's own fault.
TEST_F (RenderTool, BadRequestsFailWithOneLineAndLeaveNoFile)
{
    writeWav ("in.wav", impulse (2, 4800));
    // A well-formed file whose only fault is its three channels.
    writeWav ("three.wav", impulse (3, 4800));
    // Named .wav but not RIFF data, so the WAV reader turns it down.
    file ("junk.wav").replaceWithText ("RIFF? not at all");
    file ("in.mp3").replaceWithText ("ID3");
    file ("exists.wav").replaceWithText ("keep me");
    // Begins with the preset's "VST3" tag but holds nothing a preset needs after it.
    file ("junk.vstpreset").replaceWithText ("VST3 but nothing after it");
    // A bundle whose folders are in place but whose library is an empty file, so it is found and
    // then fails to load.
    file ("fake.vst3").getChildFile (reelsmear::host::vst3ArchitectureFolder()).getChildFile ("fake.so").create();

    // A genuine preset whose class ID names another plug-in.
    ASSERT_EQ (run ({ "--save-preset", "foreign.vstpreset" }).exitCode, 0);
    juce::MemoryBlock foreign;
    file ("foreign.vstpreset").loadFileAsData (foreign);
    // Byte 8 is the first character of the class ID, after "VST3" and the 4-byte version. Swapping
    // 'F' and 'E' makes it differ from whatever was written, while the rest of the preset stays
    // genuine.
    static_cast<char*> (foreign.getData())[8] = static_cast<char*> (foreign.getData())[8] == 'F' ? 'E' : 'F';
    file ("foreign.vstpreset").replaceWithData (foreign.getData(), foreign.getSize());

    struct Case { juce::StringArray arguments; const char* message; };
    const Case cases[] {
        { { "missing.wav", "out.wav" },                         "missing.wav: no such file" },
        { { "in.mp3", "out.wav" },                              "not a valid MP3 file" },
        { { "junk.wav", "out.wav" },                            "not a valid WAV" },
        { { "three.wav", "out.wav" },                           "has 3 channels; REELSMEAR takes mono or stereo" },
        { { "in.wav", "out.wav", "--shiny" },                   "unknown option --shiny" },
        { { "in.wav", "out.wav", "--stretch", "5" },            "--stretch 5 is outside its range: 10 to 2000 ms" },
        { { "in.wav", "out.wav", "--feedback=120.5" },          "--feedback 120.5 is outside its range: 0 to 120 %" },
        { { "in.wav", "out.wav", "--warp", "-1" },              "--warp -1 is outside its range: 0 to 100 %" },
        { { "in.wav", "out.wav", "--warp", "lots" },            "--warp expects a number, not 'lots'" },
        { { "in.wav", "out.wav", "--block", "0" },              "--block 0 is outside its range" },
        { { "in.wav", "out.wav", "--tail", "-1" },              "--tail -1 is outside its range" },
        { { "in.wav", "out.wav", "--tail", "auto:0" },          "the longest automatic tail must be more than 0 seconds" },
        { { "in.wav", "out.wav", "--tail", "auto:4000" },       "--tail auto:4000 is outside its range: 0 to 3600 seconds" },
        { { "in.wav", "out.wav", "--tail", "automatic" },       "--tail expects SECONDS, auto or auto:SECONDS" },
        { { "in.wav", "out.wav", "--preset", "foreign.vstpreset" }, "a preset for another plug-in" },
        { { "in.wav", "out.wav", "--preset", "junk.vstpreset" }, "not a VST3 preset file" },
        { { "in.wav", "out.wav", "--plugin", "nowhere.vst3" },  "no such bundle" },
        { { "in.wav", "out.wav", "--plugin", "fake.vst3" },     "cannot load the plug-in" },
        { { "in.wav", "in.wav", "--force" },                    "is the input file" },
        { { "in.wav", "./in.wav", "--force" },                  "is the input file" },
        { { "in.wav", "exists.wav" },                           "exists.wav exists; add --force to overwrite it" },
        { { "in.wav", "out.mp3" },                              "unsupported format '.mp3'" },
        { { "in.wav", "out.flac", "--bits", "32" },             "cannot write 32-bit float FLAC; use --bits 16 or --bits 24" },
        { { "in.wav" },                                         "expected an input and an output file" },
        { { "in.wav", "out.wav", "--seed", "281474976710656" }, "--seed 281474976710656 is outside its range: "
                                                                "a whole number from 0 to 281474976710655" },
        { { "in.wav", "out.wav", "--seed", "-1" },              "--seed expects a whole number from 0 to 281474976710655" },
        { { "in.wav", "out.wav", "--seed", "7", "--plugin", reelsmear::host::builtLv2Bundle().getFullPathName() },
                                                                "--seed needs the VST3 bundle" },
    };

    // The cases run in order in the same folder, so none of them may leave a file that a later
    // case would meet.
    for (const auto& c : cases)
        expectRefused (c.arguments, c.message);

    // The case without --force must leave the existing output as it found it.
    EXPECT_EQ (file ("exists.wav").loadFileAsString(), juce::String ("keep me"));
}

/** Overwrites bytes of a file at an offset. */
void patch (const juce::File& f, juce::int64 offset, const std::vector<juce::uint8>& bytes)
{
    // An ASSERT here ends only this helper, so the calling test carries on after a failed patch
    // and ASSERT_LE keeps a write past the end from happening.
    juce::MemoryBlock data;
    ASSERT_TRUE (f.loadFileAsData (data));
    ASSERT_LE (offset + (juce::int64) bytes.size(), (juce::int64) data.getSize());
    std::memcpy (static_cast<char*> (data.getData()) + offset, bytes.data(), bytes.size());
    ASSERT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
}

// The offset of the first match of text anywhere in the raw bytes, or -1. It relies on the chunk
// ID coming before any sample bytes that might match it.
juce::int64 offsetOf (const juce::File& f, const char* text)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    const auto* begin = static_cast<const char*> (data.getData());
    const auto* found = std::search (begin, begin + data.getSize(), text, text + std::strlen (text));
    return found == begin + data.getSize() ? -1 : found - begin;
}

// Bytes as the file formats store them: 0x7fffffff gives ff ff ff 7f.
std::vector<juce::uint8> littleEndian (juce::uint32 value)
{
    return { (juce::uint8) value, (juce::uint8) (value >> 8), (juce::uint8) (value >> 16), (juce::uint8) (value >> 24) };
}

TEST_F (RenderTool, DamagedHeadersRenderOnlyTheAudioTheFileHolds)
{
    // At 48 kHz, 12000 frames are the 0.25 s of audio that the warnings say the files hold.
    constexpr int held = 12000;
    const auto tone = sine (2, held, rate);
    // The output should be the frames read plus this --tail, for example 12000 + 12000 = 24000 for
    // huge.wav.
    const auto tailSamples = juce::roundToInt (0.25 * rate);

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> damage;
        int held;              // the frames left in the file
        // Each case expects a warning line only when this is non-empty.
        const char* warning;   // empty: none expected
    };

    // Returns a damage step that overwrites the 4-byte size field just after the "data" ID. For
    // huge.wav, 2147483647 bytes / 4 bytes per 16-bit stereo frame / 48000 Hz gives the warning's
    // 11184.81 s.
    const auto dataSize = [] (juce::uint32 size)
    {
        return [size] (const juce::File& f) { patch (f, offsetOf (f, "data") + 4, littleEndian (size)); };
    };

    const Case cases[] {
        // A file of 48 KB whose data chunk claims 2 GB; streaming writers' 0 and 0xFFFFFFFF.
        { "huge.wav", dataSize (0x7fffffff), held, "the header claims 11184.81 s of audio but the file holds 0.25 s" },
        { "streamed.wav", dataSize (0), held, "the header gives no length" },
        { "streamed-ff.wav", dataSize (0xffffffff), held, "the header claims" },
        // STREAMINFO's 36-bit total (after 16 bits per sample): 13 hours at 48 kHz.
        { "hours.flac", [] (const juce::File& f)
          {
              // 2246400000 frames / 48000 Hz = 46800 s, which fits the 36-bit field with 0 above
              // bit 32.
              constexpr juce::uint64 claimed = 13ull * 3600 * 48000;
              // 8 skips "fLaC" and the metadata block header, and 13 reaches the byte shared with
              // the sample size. 0xf0 keeps its low 4 bits for 16 bits per sample, and the low
              // nibble takes the total's top 4 bits.
              patch (f, 8 + 13, { (juce::uint8) (0xf0 | (claimed >> 32)), (juce::uint8) (claimed >> 24),
                                  (juce::uint8) (claimed >> 16), (juce::uint8) (claimed >> 8), (juce::uint8) claimed });
          }, held, "the header claims 46800.00 s of audio but the file holds 0.25 s" },
        // A copy cut short in the middle of its samples.
        { "cut.aiff", [] (const juce::File& f)
          {
              juce::MemoryBlock data;
              f.loadFileAsData (data);
              // After "SSND" come its size, offset and block size (16 bytes), then 4800 frames of
              // 4 bytes. That is 0.10 s at 48 kHz.
              f.replaceWithData (data.getData(), (size_t) offsetOf (f, "SSND") + 16 + 4800 * 4);
          }, 4800, "the header claims 0.25 s of audio but the file holds 0.10 s" },
        { "intact.flac", [] (const juce::File&) {}, held, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String name (c.name);
        writeAudio (name, tone, rate, 16);
        c.damage (file (name));

        // WAV out, so that this process reads every output with the framework's WAV reader.
        const auto output = "out-" + name + ".wav";
        // --bits 16 matches the 16-bit inputs, so the dry tone comes back within the tolerance
        // below.
        const auto result = run ({ name, output, "--force", "--tail", "0.25", "--bits", "16" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (openAudio (output)->lengthInSamples, c.held + tailSamples);

        if (juce::String (c.warning).isNotEmpty())
        {
            EXPECT_TRUE (result.output.contains ("warning: " + name + ": " + c.warning)) << result.output;
            // The first and last index agree only when "warning" appears once.
            EXPECT_EQ (result.output.indexOf ("warning"), result.output.lastIndexOf ("warning")) << "one line of warning";
        }
        else
        {
            EXPECT_FALSE (result.output.contains ("warning")) << result.output;
        }

        // The audio the file holds comes through: the dry tone, before the first echo.
        EXPECT_NEAR (readAudio (output).getSample (1, 1000), tone.getSample (1, 1000), 1.0e-3f);
    }
}

/** A WAV file put together chunk by chunk, as damaged or hostile files are. */
struct RawWav
{
    // The chunks after "WAVE"; writeTo adds the form header in front.
    juce::MemoryOutputStream bytes;

    // The size field is given apart from the body, so a chunk can claim a size that its bytes do
    // not have.
    void chunk (const char* id, const juce::MemoryBlock& body, juce::uint32 sizeField)
    {
        bytes.write (id, 4);
        bytes.writeInt ((int) sizeField);
        bytes.write (body.getData(), body.getSize());
    }

    void chunk (const char* id, const juce::MemoryBlock& body)  { chunk (id, body, (juce::uint32) body.getSize()); }

    // A 16-bit, 48 kHz format chunk with byte rate 96000 × channels / 2 × 2 and block align 2 ×
    // channels. The extensible form adds the 22-byte extension.
    static juce::MemoryBlock format (int tag, int channels, bool extensible)
    {
        juce::MemoryOutputStream fmt;
        fmt.writeShort ((short) tag);
        fmt.writeShort ((short) channels);
        fmt.writeInt (48000);
        fmt.writeInt (48000 * 2 * channels);
        fmt.writeShort ((short) (2 * channels));
        fmt.writeShort (16);

        if (extensible)
        {
            // 22 is what follows: valid bits (2), channel mask (4) and a 16-byte subformat.
            fmt.writeShort (22);
            fmt.writeShort (16);
            fmt.writeInt (0);   // no speaker positions: every channel is a discrete one
            const juce::uint8 pcm[] { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
            fmt.write (pcm, sizeof (pcm));
        }

        return fmt.getMemoryBlock();
    }

    void writeTo (const juce::File& f, const char* form) const
    {
        juce::MemoryOutputStream out;
        out.write (form, 4);
        // RIFF counts the chunks plus 4 bytes for "WAVE". RF64 writes 0xFFFFFFFF here and leaves
        // the real sizes to "ds64".
        out.writeInt (std::strcmp (form, "RF64") == 0 ? -1 : (int) bytes.getDataSize() + 4);
        out.write ("WAVE", 4);
        // This writes the block's raw bytes after the header.
        out << bytes.getMemoryBlock();
        ASSERT_TRUE (f.replaceWithData (out.getData(), out.getDataSize()));
    }
};

TEST_F (RenderTool, ChannelCountsBeyondTheFirstFormatChunkAreRefused)
{
    // The framework's reader takes every format chunk it meets, including one after the samples,
    // and must never be left to lay out hundreds of discrete channels.
    const juce::MemoryBlock samples (400, true);

    RawWav riff;
    // A playable stereo file, except that a second format chunk after the samples claims 300
    // channels.
    riff.chunk ("fmt ", RawWav::format (1, 2, false));
    riff.chunk ("data", samples);
    riff.chunk ("fmt ", RawWav::format (0xfffe, 300, true));
    riff.writeTo (file ("second-format.wav"), "RIFF");

    // RF64 steps past its samples by the size in "ds64", not by the data chunk's own field.
    juce::MemoryOutputStream ds64;
    // This is larger than the file's real size.
    ds64.writeInt64 (1000);                           // RIFF size: the reader walks this far
    ds64.writeInt64 ((juce::int64) samples.getSize());
    // 400 bytes / 4 bytes per 16-bit stereo frame = 100.
    ds64.writeInt64 (100);                            // frames
    ds64.writeInt (0);                                // no table
    RawWav rf64;
    rf64.chunk ("ds64", ds64.getMemoryBlock());
    rf64.chunk ("fmt ", RawWav::format (1, 2, false));
    // The chunk's own field claims 0xffffffff, so only the 400 in "ds64" gets the reader past the
    // samples to the second format chunk.
    rf64.chunk ("data", samples, 0xffffffff);
    rf64.chunk ("fmt ", RawWav::format (0xfffe, 300, true));
    rf64.writeTo (file ("rf64-second-format.wav"), "RF64");

    // In both layouts the refusal must name the 300 channels from the later chunk and not stop at
    // the first chunk's 2.
    for (auto name : { "second-format.wav", "rf64-second-format.wav" })
        expectRefused ({ name, juce::String ("out-") + name }, "has 300 channels; REELSMEAR takes mono or stereo");
}

TEST_F (RenderTool, SampleRatesNoInterfaceRunsAtAreRefusedWithTheRate)
{
    // A rate below and a rate above those accepted, both still held in the 32-bit field.
    for (auto oddRate : { 4000u, 1000000u })
    {
        writeWav ("odd.wav", impulse (1, 4800));
        // fmt + 12 skips the ID, the size, the tag and the channel count to reach the sample rate.
        // Only the rate changes; the byte rate keeps its old value.
        patch (file ("odd.wav"), offsetOf (file ("odd.wav"), "fmt ") + 12, littleEndian (oddRate));
        const auto result = run ({ "odd.wav", "out.wav", "--force" });
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains ("its sample rate, " + juce::String (oddRate) + " Hz, is one no audio interface runs at"))
            << result.output;
        // Even with --force, a refused rate must leave no output.
        EXPECT_FALSE (file ("out.wav").exists());
    }
}
}
