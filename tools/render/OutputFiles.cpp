/*
 * Stages every output of a render as a hidden temporary file beside its target, moves them all
 * into place together, and deletes any still staged when SIGINT, SIGTERM or SIGHUP arrives. A
 * PendingOutputs installs the signal handler when it is the first one alive and restores the
 * default action when the last one ends. add copies each temporary's path into a fixed slot table
 * that the handler reads without locking, and the destructor deletes uncommitted files before
 * freeing their slots. writePng and writeBytes open a stream, write, flush and report any failure
 * through fail.
 */
#include "OutputFiles.h"
#include "Failure.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    // The signal handler may only call async-signal-safe functions, so the temporary files'
    // paths wait for it in plain storage, one slot per file being written, filled before the
    // file is. Renders on several threads take and give back slots under the lock.
    constexpr int maxPendingFiles = 256;
    // The handler is installed for these three signals alone.
    constexpr int interruptSignals[] { SIGINT, SIGTERM, SIGHUP };

    char pendingPaths[maxPendingFiles][PATH_MAX];
    // A slot's flag is set to 1 in takeSlot after its path has been copied in, and set back to 0
    // in giveBackSlot.
    volatile sig_atomic_t slotInUse[maxPendingFiles];
    std::mutex slotLock;
    int numOwners = 0;   // PendingOutputs objects alive; the handlers stay while there are any

    extern "C" void removePendingFilesAndDie (int signalNumber);

    // Unlinks every staged path, then restores the default action and raises the same signal
    // again, so the process still ends the way that signal normally ends it.
    extern "C" void removePendingFilesAndDie (int signalNumber)
    {
        for (int i = 0; i < maxPendingFiles; ++i)
            if (slotInUse[i] != 0)
                unlink (pendingPaths[i]);

        std::signal (signalNumber, SIG_DFL);
        raise (signalNumber);
    }

    // Copies path into the first free slot under the lock and returns that slot's index. When all
    // 256 slots are taken the run fails. add has already checked that the path plus its terminator
    // fits in PATH_MAX.
    int takeSlot (const juce::String& path)
    {
        const std::lock_guard<std::mutex> lock (slotLock);

        for (int i = 0; i < maxPendingFiles; ++i)
        {
            if (slotInUse[i] == 0)
            {
                std::strcpy (pendingPaths[i], path.toRawUTF8());
                slotInUse[i] = 1;
                return i;
            }
        }

        fail ("too many files being written at once");
    }

    void giveBackSlot (int slot)
    {
        const std::lock_guard<std::mutex> lock (slotLock);
        slotInUse[slot] = 0;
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
    const std::lock_guard<std::mutex> lock (slotLock);

    // Only the first owner installs the handlers. numOwners changes only under slotLock, so
    // renders starting together do not race on it.
    if (numOwners++ == 0)
        for (auto s : interruptSignals)
            std::signal (s, removePendingFilesAndDie);
}

PendingOutputs::~PendingOutputs()
{
    // Files are deleted before their slots are freed, so a slot stays marked for the handler for
    // as long as its path can still exist.
    files.clear();   // deletes whatever was not committed

    for (auto slot : slots)
        giveBackSlot (slot);

    const std::lock_guard<std::mutex> lock (slotLock);

    // The last owner to go restores the default actions.
    if (--numOwners == 0)
        for (auto s : interruptSignals)
            std::signal (s, SIG_DFL);
}

juce::File PendingOutputs::add (const juce::File& target)
{
    auto* temporary = files.add (new juce::TemporaryFile (target, juce::TemporaryFile::useHiddenFile));
    const auto path = temporary->getFile().getFullPathName();

    if (path.getNumBytesAsUTF8() >= PATH_MAX)
        fail ("the path " + target.getFullPathName() + " is too long");

    // The slot is taken before the path is handed back, so the handler can find the file from the
    // first byte written to it.
    slots.push_back (takeSlot (path));
    return temporary->getFile();
}

// Moves the files one at a time, in the order add received them.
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
    // finish's flush and status check report any error the stream recorded while writing.
    stream->write (bytes.getData(), bytes.getSize());
    finish (*stream, file);
}
}
