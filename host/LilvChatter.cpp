#include "LilvChatter.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace reelsmear::host
{
namespace
{
    constexpr int standardErrorFd = 2;

    /** Reads all that the file holds, from its start. */
    std::string readAll (int fd)
    {
        std::string text;
        char chunk[4096];

        if (lseek (fd, 0, SEEK_SET) != 0)
            return text;

        for (auto got = read (fd, chunk, sizeof (chunk)); got > 0; got = read (fd, chunk, sizeof (chunk)))
            text.append (chunk, (size_t) got);

        return text;
    }

    void writeAll (int fd, std::string_view text)
    {
        while (! text.empty())
        {
            const auto written = write (fd, text.data(), text.size());

            if (written <= 0)
                return;

            text.remove_prefix ((size_t) written);
        }
    }

    /** Whether a line of standard error comes from lilv or from the Turtle reader it uses. */
    bool isLilvChatter (std::string_view line)
    {
        // lilv's own: "lilv_world_add_plugin(): warning: Duplicate plugin <...>". Serd's, for a
        // Turtle file it cannot parse: "error: file:///.../dsp.ttl:12:3: bad verb". Serd's for a
        // path it cannot turn into a file URI: "Invalid file URI `...'".
        static const std::regex chatter (R"(^(lilv_\w+\(\): (error|warning|note): |(error|warning): \S+:\d+:\d+: |(Non-file|Invalid file) URI `))");
        return std::regex_search (line.begin(), line.end(), chatter);
    }
}

LilvChatterFilter::LilvChatterFilter (bool lilvCalled)
{
    if (! lilvCalled)
        return;

    std::fflush (stderr);
    held = memfd_create ("lilv-chatter", MFD_CLOEXEC);
    standardError = held < 0 ? -1 : fcntl (standardErrorFd, F_DUPFD_CLOEXEC, standardErrorFd + 1);

    if (standardError < 0 || dup2 (held, standardErrorFd) < 0)
    {
        if (standardError >= 0)
            close (standardError);

        if (held >= 0)
            close (held);

        held = standardError = -1;
    }
}

LilvChatterFilter::~LilvChatterFilter()
{
    if (held < 0)
        return;

    std::fflush (stderr);
    dup2 (standardError, standardErrorFd);
    close (standardError);

    const auto text = readAll (held);
    close (held);

    for (size_t start = 0; start < text.size();)
    {
        const auto end = std::min (text.find ('\n', start), text.size() - 1) + 1;
        const auto line = std::string_view (text).substr (start, end - start);

        if (! isLilvChatter (line))
            writeAll (standardErrorFd, line);

        start = end;
    }
}
}
