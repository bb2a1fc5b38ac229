#include "OutputFiles.h"
#include "Failure.h"


#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    // The signal handler may only call async-signal-safe functions, so the temporary files'
    // paths wait for it in plain storage, filled before any of them is written.
    constexpr int maxPendingFiles = 8;
    constexpr int interruptSignals[] { SIGINT, SIGTERM, SIGHUP };

    char pendingPaths[maxPendingFiles][PATH_MAX];
    volatile sig_atomic_t numPendingPaths = 0;

    extern "C" void removePendingFilesAndDie (int signalNumber);

    extern "C" void removePendingFilesAndDie (int signalNumber)
    {
        for (int i = 0; i < numPendingPaths; ++i)
            unlink (pendingPaths[i]);

        std::signal (signalNumber, SIG_DFL);
        raise (signalNumber);
    }

    std::unique_ptr<juce::FileOutputStream> openForWriting (const juce::File& file)
    {
        auto stream = file.createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            fail ("cannot write " + file.getFullPathName()
                  + (stream != nullptr ? ": " + stream->getStatus().getErrorMessage() : juce::String()));

        return stream;
    }

    void finish (juce::FileOutputStream& stream, const juce::File& file)
    {
        stream.flush();

        if (stream.getStatus().failed())
            fail ("cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage());
    }
}

PendingOutputs::PendingOutputs()
{
    for (auto s : interruptSignals)
        std::signal (s, removePendingFilesAndDie);
}

PendingOutputs::~PendingOutputs()
{
    for (auto s : interruptSignals)
        std::signal (s, SIG_DFL);

    numPendingPaths = 0;
    files.clear();   // deletes whatever was not committed
}

juce::File PendingOutputs::add (const juce::File& target)
{
    jassert (numPendingPaths < maxPendingFiles);
    auto* temporary = files.add (new juce::TemporaryFile (target, juce::TemporaryFile::useHiddenFile));
    const auto path = temporary->getFile().getFullPathName();

    if (path.getNumBytesAsUTF8() >= PATH_MAX)
        fail ("the path " + target.getFullPathName() + " is too long");

    std::strcpy (pendingPaths[numPendingPaths], path.toRawUTF8());
    numPendingPaths = numPendingPaths + 1;
    return temporary->getFile();
}

void PendingOutputs::commit()
{
    for (auto* f : files)
        if (! f->overwriteTargetFileWithTemporary())
            fail ("cannot move " + f->getFile().getFullPathName() + " to " + f->getTargetFile().getFullPathName());
}

void writePng (const juce::Image& image, const juce::File& file)
{
    auto stream = openForWriting (file);
    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, *stream))
        fail ("cannot write " + file.getFullPathName() + " as PNG");

    finish (*stream, file);
}

void writeBytes (const juce::MemoryBlock& bytes, const juce::File& file)
{
    auto stream = openForWriting (file);
    stream->write (bytes.getData(), bytes.getSize());
    finish (*stream, file);
}
}
