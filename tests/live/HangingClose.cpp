// Preloaded into reelsmear by a server-loss test: libjack's close as it behaves when it waits
// on a lock that a cancelled thread of its own kept, never returning. It leaves a mark first, so
// that the test knows the close was reached.
#include <jack/jack.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int jack_client_close (jack_client_t*)
{
    if (const char* mark = std::getenv ("REELSMEAR_TEST_CLOSE_MARK"))
        close (open (mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));

    for (;;)
        pause();
}
