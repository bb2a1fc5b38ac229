#include "ServerLossWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace reelsmear::live
{
namespace
{
    /** poll, taken up again after an interruption; the number of ready descriptors, 0 on timeout. */
    int pollFor (pollfd* waits, nfds_t count, int timeoutMs)
    {
        int ready = 0;

        while ((ready = poll (waits, count, timeoutMs)) < 0 && errno == EINTR) {}

        return ready;
    }
}

ServerLossWatch::ServerLossWatch (int serverGoneEvent, std::function<void()> reportFunction)
    : goneFd (fcntl (serverGoneEvent, F_DUPFD_CLOEXEC, 0)),
      stopFd (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK)),
      report (std::move (reportFunction)),
      watcher ([this] { watch(); })
{
}

ServerLossWatch::~ServerLossWatch()
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = write (stopFd, &one, sizeof one);
    watcher.join();
    close (goneFd);
    close (stopFd);
}

bool ServerLossWatch::lossWithin (int waitMs) const
{
    pollfd gone { goneFd, POLLIN, 0 };
    return pollFor (&gone, 1, waitMs) > 0 && (gone.revents & POLLIN) != 0;
}

void ServerLossWatch::reportLoss()
{
    if (claimLine())
        report();
}

bool ServerLossWatch::claimLine()
{
    return ! lineClaimed.exchange (true);
}

void ServerLossWatch::watch()
{
    // Without either descriptor (out of them), nothing is watched and the main thread's own
    // handling is all there is.
    if (goneFd < 0 || stopFd < 0)
        return;

    // The loss's event, once signalled, stays readable: a stop that comes after it still finds it.
    pollfd waits[] = { { stopFd, POLLIN, 0 }, { goneFd, POLLIN, 0 } };

    if (pollFor (waits, 2, -1) <= 0 || (waits[1].revents & POLLIN) == 0)
        return;

    reportLoss();

    if (pollFor (waits, 1, leaveBoundMs) == 0)
        std::_Exit (1);
}
}
