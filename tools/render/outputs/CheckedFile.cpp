#include "CheckedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    constexpr size_t bufferBytes = 1 << 16;
    constexpr mode_t newFileMode = 0644;   // before the umask, as any file a user creates
}

/** What a writer holds: every call goes to the file, whose owner outlives it. */
class CheckedFile::Stream : public juce::OutputStream
{
public:
    explicit Stream (CheckedFile& f) : file (f) {}

    void flush() override                               { file.flushBuffer(); }
    bool setPosition (juce::int64 position) override   { return file.seek (position); }
    juce::int64 getPosition() override                  { return file.bufferStart + (juce::int64) file.buffer.size(); }
    bool write (const void* data, size_t numBytes) override   { return file.write (data, numBytes); }

private:
    CheckedFile& file;
};

CheckedFile::CheckedFile (const juce::File& file)
{
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, newFileMode);

    if (descriptor < 0)
        noteError (errno);

    buffer.reserve (bufferBytes);
}

std::unique_ptr<CheckedFile> CheckedFile::standardOutput()
{
    std::unique_ptr<CheckedFile> file (new CheckedFile());
    file->descriptor = ::fcntl (STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);

    if (file->descriptor < 0)
        file->noteError (errno);

    file->buffer.reserve (bufferBytes);
    return file;
}

CheckedFile::~CheckedFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::Result CheckedFile::status() const
{
    return firstError == 0 ? juce::Result::ok() : juce::Result::fail (std::strerror (firstError));
}

std::unique_ptr<juce::OutputStream> CheckedFile::createStream()
{
    return std::make_unique<Stream> (*this);
}

juce::Result CheckedFile::close()
{
    flushBuffer();

    if (descriptor >= 0)
    {
        // A pipe, a socket or a terminal cannot be synced (EINVAL): what it was given has gone to its reader.
        if (firstError == 0 && ::fsync (descriptor) != 0 && errno != EINVAL)
            noteError (errno);

        // close() can report a delayed write error (on NFS, for one): it counts like any other.
        if (::close (descriptor) != 0)
            noteError (errno);

        descriptor = -1;
    }

    return status();
}

void CheckedFile::noteError (int errorNumber)
{
    if (firstError == 0)
        firstError = errorNumber != 0 ? errorNumber : EIO;
}

bool CheckedFile::write (const void* data, size_t numBytes)
{
    if (firstError != 0)
        return false;

    if (buffer.size() + numBytes > bufferBytes && ! flushBuffer())
        return false;

    if (numBytes >= bufferBytes)
    {
        if (! writeAll (static_cast<const char*> (data), numBytes))
            return false;

        bufferStart += (juce::int64) numBytes;
        return true;
    }

    const auto* bytes = static_cast<const char*> (data);
    buffer.insert (buffer.end(), bytes, bytes + numBytes);
    return true;
}

bool CheckedFile::flushBuffer()
{
    if (firstError != 0)
        return false;

    if (buffer.empty())
        return true;

    if (! writeAll (buffer.data(), buffer.size()))
        return false;

    bufferStart += (juce::int64) buffer.size();
    buffer.clear();
    return true;
}

bool CheckedFile::seek (juce::int64 position)
{
    if (! flushBuffer())
        return false;

    if (::lseek (descriptor, (off_t) position, SEEK_SET) < 0)
    {
        noteError (errno);
        return false;
    }

    bufferStart = position;
    return true;
}

bool CheckedFile::writeAll (const char* data, size_t numBytes)
{
    if (descriptor < 0)
    {
        noteError (EBADF);
        return false;
    }

    // A write may take only part of the bytes (a file-size limit reached midway, a signal):
    // the rest goes again, and the call that cannot write any of it says why.
    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, data, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            noteError (written < 0 ? errno : EIO);
            return false;
        }

        data += written;
        numBytes -= (size_t) written;
    }

    return true;
}
}
