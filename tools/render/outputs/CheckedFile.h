#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace reelsmear::render
{
    /** A file being written whose every write is checked, to the very last. JUCE's writers and
        file streams write their last buffered data and an audio file's header in destructors,
        where an error (a full disk, a file-size limit) is lost; here the first error is kept,
        and close() flushes, syncs and closes under the caller's control and reports it.
        An error never raises a signal: the tool ignores SIGPIPE and SIGXFSZ and reads errno. */
    class CheckedFile
    {
    public:
        /** Creates or truncates the file; check opened(). */
        explicit CheckedFile (const juce::File& file);

        /** Standard output as the caller gave it, through a duplicate of descriptor 1: a file
            opened for appending (>>) is appended to, and a pipe, a socket or a file all take
            the stream. Closing it leaves descriptor 1 itself open. Check opened(). */
        static std::unique_ptr<CheckedFile> standardOutput();

        /** Closes the file if close() was not called; nothing is reported then. */
        ~CheckedFile();

        bool opened() const   { return descriptor >= 0; }

        /** The first error so far ("No space left on device"), or ok. */
        juce::Result status() const;

        /** The errno of the first error (EPIPE when the reader of a pipe went away), or 0. */
        int errorNumber() const   { return firstError; }

        /** A stream over the file for a writer to own: deleting it leaves the file open. */
        std::unique_ptr<juce::OutputStream> createStream();

        /** Writes what is buffered, syncs it to the disk and closes the file; returns the first
            error of the file's whole life. */
        juce::Result close();

    private:
        class Stream;

        CheckedFile() = default;

        bool write (const void* data, size_t numBytes);
        bool flushBuffer();
        bool seek (juce::int64 position);
        bool writeAll (const char* data, size_t numBytes);
        void noteError (int errorNumber);

        int descriptor = -1;
        int firstError = 0;
        std::vector<char> buffer;
        juce::int64 bufferStart = 0;   // where the buffered bytes go in the file

        JUCE_DECLARE_NON_COPYABLE (CheckedFile)
    };
}
