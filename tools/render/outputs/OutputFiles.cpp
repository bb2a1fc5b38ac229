#include "OutputFiles.h"
#include "outputs/CheckedFile.h"
#include "setup/Failure.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    // The signal handler may only call async-signal-safe functions, so the temporary files'
    // paths wait for it in plain storage, one slot per file being written. A slot is taken,
    // filled and only then marked ready, all with lock-free atomics, which a handler may read.
    constexpr int maxPendingFiles = 256;
    constexpr int interruptSignals[] { SIGINT, SIGTERM, SIGHUP };

    enum SlotState : int { freeSlot, fillingSlot, readySlot };

    char pendingPaths[maxPendingFiles][PATH_MAX];
    std::atomic<int> slotStates[maxPendingFiles];
    static_assert (std::atomic<int>::is_always_lock_free);

    std::mutex ownersLock;   // never taken by the handler
    int numOwners = 0;       // PendingOutputs objects alive; the handlers stay while there are any

    extern "C" void removePendingFilesAndDie (int signalNumber);

    extern "C" void removePendingFilesAndDie (int signalNumber)
    {
        for (int i = 0; i < maxPendingFiles; ++i)
            if (slotStates[i].load (std::memory_order_acquire) == readySlot)
                unlink (pendingPaths[i]);

        // The signal's own death, so that the caller sees the usual status (130 for Ctrl-C).
        signal (signalNumber, SIG_DFL);
        raise (signalNumber);
    }

    void setHandler (int signalNumber, void (*handler) (int))
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (signalNumber, &action, nullptr);
    }

    int takeSlot (const juce::String& path)
    {
        for (int i = 0; i < maxPendingFiles; ++i)
        {
            auto expected = (int) freeSlot;

            if (slotStates[i].compare_exchange_strong (expected, fillingSlot))
            {
                std::strcpy (pendingPaths[i], path.toRawUTF8());
                slotStates[i].store (readySlot, std::memory_order_release);
                return i;
            }
        }

        fail ("too many files being written at once");
    }

    void giveBackSlot (int slot)
    {
        slotStates[slot].store (freeSlot, std::memory_order_release);
    }

    /** Makes the renames in a folder durable: the files' data is synced before they are
        renamed, but until the folder is, a power cut can still leave a file under its hidden
        temporary name, or under none. A file system that cannot sync a folder says EINVAL. */
    void syncFolder (const juce::File& folder)
    {
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const auto synced = fd >= 0 && (::fsync (fd) == 0 || errno == EINVAL);
        const auto error = errno;

        if (fd >= 0)
            ::close (fd);

        if (! synced)
            fail ("cannot sync the folder " + folder.getFullPathName() + ": " + juce::String (std::strerror (error)));
    }

    /** Writes through fill and syncs; a failure names the target, as the user knows it. */
    template <typename Fill>
    void writeChecked (const juce::File& file, const juce::File& target, Fill&& fill)
    {
        CheckedFile output (file);
        const auto why = [&] { return "cannot write " + target.getFullPathName() + ": "; };

        if (! output.opened())
            fail (why() + output.status().getErrorMessage());

        {
            const auto stream = output.createStream();

            if (! fill (*stream))
                fail (why() + (output.status().failed() ? output.status().getErrorMessage() : juce::String ("cannot encode it")));
        }

        if (const auto closed = output.close(); closed.failed())
            fail (why() + closed.getErrorMessage());
    }
}

PendingOutputs::PendingOutputs()
{
    const std::lock_guard<std::mutex> lock (ownersLock);

    if (numOwners++ == 0)
        for (auto s : interruptSignals)
            setHandler (s, removePendingFilesAndDie);
}

PendingOutputs::~PendingOutputs()
{
    files.clear();   // deletes whatever was not committed

    for (auto slot : slots)
        giveBackSlot (slot);

    const std::lock_guard<std::mutex> lock (ownersLock);

    if (--numOwners == 0)
        for (auto s : interruptSignals)
            setHandler (s, SIG_DFL);
}

juce::File PendingOutputs::add (const juce::File& target)
{
    auto* temporary = files.add (new juce::TemporaryFile (target, juce::TemporaryFile::useHiddenFile));
    const auto path = temporary->getFile().getFullPathName();

    if (path.getNumBytesAsUTF8() >= PATH_MAX)
        fail ("the path " + target.getFullPathName() + " is too long");

    slots.push_back (takeSlot (path));
    locks.push_back (std::make_unique<TemporaryLock> (temporary->getFile()));
    return temporary->getFile();
}

void PendingOutputs::commit()
{
    std::set<juce::String> folders;

    for (auto* f : files)
    {
        if (! f->overwriteTargetFileWithTemporary())
            fail ("cannot move " + f->getFile().getFullPathName() + " to " + f->getTargetFile().getFullPathName());

        folders.insert (f->getTargetFile().getParentDirectory().getFullPathName());
    }

    for (const auto& folder : folders)
        syncFolder (juce::File (folder));
}

void ignoreWriteSignals()
{
    setHandler (SIGPIPE, SIG_IGN);
    setHandler (SIGXFSZ, SIG_IGN);
}

void writePng (const juce::Image& image, const juce::File& file, const juce::File& target)
{
    writeChecked (file, target, [&] (juce::OutputStream& stream) { return juce::PNGImageFormat().writeImageToStream (image, stream); });
}

void writeBytes (const juce::MemoryBlock& bytes, const juce::File& file, const juce::File& target)
{
    writeChecked (file, target, [&] (juce::OutputStream& stream) { return stream.write (bytes.getData(), bytes.getSize()); });
}
}
