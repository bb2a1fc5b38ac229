#include "TemporaryLock.h"
#include "setup/Failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    constexpr mode_t newFileMode = 0644;

    bool locksUnsupported (int error)
    {
        return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
    }

    bool sameInode (int descriptor, const juce::File& file)
    {
        struct stat opened {}, named {};
        return fstat (descriptor, &opened) == 0 && stat (file.getFullPathName().toRawUTF8(), &named) == 0
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }
}

TemporaryLock::TemporaryLock (const juce::File& file)
{
    // Another run may remove the file between its making and its locking, having found it
    // unlocked: the lock then holds a file that has no name, so it is made again.
    for (;;)
    {
        descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, newFileMode);

        if (descriptor < 0)
            fail ("cannot write in " + file.getParentDirectory().getFullPathName() + ": " + juce::String (std::strerror (errno)));

        // A file system without locks (some FUSE ones) still takes the render; its temporary
        // files are then never taken for abandoned (below).
        if (::flock (descriptor, LOCK_EX) != 0 && ! locksUnsupported (errno))
            fail ("cannot lock " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));

        if (sameInode (descriptor, file))
            return;

        ::close (std::exchange (descriptor, -1));
    }
}

TemporaryLock::~TemporaryLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool removeIfAbandoned (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

    if (descriptor < 0)
        return false;   // gone already, or not a file of ours to open

    // Held by a living writer (EWOULDBLOCK), or on a file system that cannot tell: left alone.
    const auto abandoned = ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
    const auto removed = abandoned && ::unlink (path.toRawUTF8()) == 0;
    const auto error = errno;
    ::close (descriptor);

    if (abandoned && ! removed && error != ENOENT)
        fail ("cannot remove the temporary file " + path + " of an earlier run: " + juce::String (std::strerror (error)));

    return removed;
}
}
