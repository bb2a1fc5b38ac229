/*
 * Replaces a file's content by way of a journal: the journal is written under a temporary name,
 * synced, renamed into place and its folder synced, and only then is the file overwritten at fixed
 * offsets, truncated, synced, and the journal deleted. After a kill, finishRewrite drops a stray
 * temporary and, if a journal exists, applies it again. Every failure ends the run through fail.
 */
#include "InPlaceRewrite.h"
#include "setup/Failure.h"
#include "TestPause.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    juce::File journalOf (const juce::File& file)
    {
        return file.getSiblingFile ("." + file.getFileName() + ".rewrite");
    }

    juce::File temporaryOf (const juce::File& file)
    {
        return file.getSiblingFile ("." + file.getFileName() + ".rewrite-temp");
    }

    [[noreturn]] void failFor (const juce::File& file, int error)
    {
        fail ("cannot rewrite " + file.getFullPathName() + ": " + juce::String (std::strerror (error)));
    }

    // The folder is synced so that a rename or deletion of a name in it reaches the disk too;
    // otherwise a crash could lose the journal's new name, or bring a deleted journal back.
    void syncFolder (const juce::File& file)
    {
        const auto folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (folder < 0 || ::fsync (folder) != 0)
            failFor (file, errno);

        ::close (folder);
    }

    // Each pwrite gives its own offset, so the descriptor's position plays no part. A partial
    // write goes on from where it stopped: for 10 bytes with 4 written, the next call writes 6 at
    // offset plus 4. EINTR retries, and a write of zero bytes counts as EIO.
    void writeAll (int fd, const char* data, size_t size, off_t offset, const juce::File& file)
    {
        for (size_t done = 0; done < size;)
        {
            const auto n = ::pwrite (fd, data + done, size - done, offset + (off_t) done);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                failFor (file, n < 0 ? errno : EIO);

            done += (size_t) n;
        }
    }

    void writeJournal (const juce::File& file, const std::string& content)
    {
        const auto temporary = temporaryOf (file);
        const auto fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd < 0)
            failFor (file, errno);

        writeAll (fd, content.data(), content.size(), 0, file);
        pauseForTests ("REELSMEAR_RENDER_TEST_PAUSE_IN_REWRITE", "journal", "while writing the journal of " + file.getFileName().toStdString());

        if (::fsync (fd) != 0 || ::close (fd) != 0)
            failFor (file, errno);

        // The rename puts the journal's name in place in one step, so only a whole journal is ever
        // found.
        if (::rename (temporary.getFullPathName().toRawUTF8(), journalOf (file).getFullPathName().toRawUTF8()) != 0)
            failFor (file, errno);

        syncFolder (file);
    }

    /** The file written from the journal, which then goes. Through a descriptor of its own:
        on Linux a write at an offset to one opened for appending lands at the end. */
    void applyJournal (const juce::File& file, const std::string& content)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

        if (fd < 0)
            failFor (file, errno);

        const auto half = content.size() / 2;
        writeAll (fd, content.data(), half, 0, file);
        pauseForTests ("REELSMEAR_RENDER_TEST_PAUSE_IN_REWRITE", "file", "while rewriting " + file.getFileName().toStdString());
        writeAll (fd, content.data() + half, content.size() - half, (off_t) half, file);

        // The truncate removes old bytes past the new end: an old 100-byte file given 60 bytes
        // ends at 60.
        if (::ftruncate (fd, (off_t) content.size()) != 0 || ::fsync (fd) != 0 || ::close (fd) != 0)
            failFor (file, errno);

        // The journal goes only after the file is synced, so a kill before this point still leaves
        // it to replay.
        if (! journalOf (file).deleteFile())
            failFor (file, EIO);

        syncFolder (file);
    }
}

void rewriteInPlace (const juce::File& file, const std::string& content)
{
    // The journal must be on disk before the file is touched.
    writeJournal (file, content);
    applyJournal (file, content);
}

bool finishRewrite (const juce::File& file)
{
    // A temporary alone: killed before the journal was whole, with the file not yet touched.
    temporaryOf (file).deleteFile();
    const auto journal = journalOf (file);

    // No journal means no rewrite was left unfinished.
    if (! journal.existsAsFile())
        return false;

    juce::MemoryBlock content;

    if (! journal.loadFileAsData (content))
        failFor (file, EIO);

    // Replaying from offset 0 with a truncate gives the same file however many times it runs.
    applyJournal (file, std::string (static_cast<const char*> (content.getData()), content.getSize()));
    return true;
}
}
