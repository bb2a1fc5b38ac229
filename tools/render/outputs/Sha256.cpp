/*
 * Hashes a file with nettle's SHA-256 in reads of 64 KiB and returns the digest as lower-case hex.
 * A failure to open or read ends the run through fail.
 */
#include "Sha256.h"
#include "setup/Failure.h"

#include <nettle/sha2.h>

namespace reelsmear::render
{
namespace
{
    // 65536 bytes per read, allocated once on the heap.
    constexpr int readBytes = 1 << 16;
}

juce::String sha256Of (const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        fail ("cannot read " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage());

    sha256_ctx hash;
    sha256_init (&hash);
    juce::HeapBlock<std::uint8_t> buffer (readBytes);

    while (! stream.isExhausted())
    {
        const auto got = stream.read (buffer.get(), readBytes);

        // A short final read is normal; only a negative count or a failed status is an error.
        if (got < 0 || stream.getStatus().failed())
            fail ("cannot read " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage());

        if (got == 0)
            break;

        sha256_update (&hash, (size_t) got, buffer.get());
    }

    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest (&hash, sizeof (digest), digest);
    return juce::String::toHexString (digest, (int) sizeof (digest), 0);
}
}
