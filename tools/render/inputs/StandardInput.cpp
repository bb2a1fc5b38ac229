/*
 * Opens standard input as a WAV stream. A minimal input stream reads file descriptor 0 strictly in
 * order, and the WAV stream reader parses the header and samples from it.
 */
#include "StandardInput.h"
#include "inputs/WavStreamReader.h"
#include "setup/Failure.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    constexpr auto name = "standard input";

    /** Standard input, read with read(2): JUCE's FileInputStream would ask for its size and seek. */
    class DescriptorInput : public juce::InputStream
    {
    public:
        juce::int64 getTotalLength() override   { return -1; }
        bool isExhausted() override             { return exhausted; }
        juce::int64 getPosition() override      { return position; }
        // Only the current position can be set, so any seek fails and reading stays in order.
        bool setPosition (juce::int64 newPosition) override   { return newPosition == position; }

        int read (void* dest, int numBytes) override
        {
            auto* bytes = static_cast<char*> (dest);
            int total = 0;

            while (total < numBytes && ! exhausted)
            {
                const auto n = ::read (STDIN_FILENO, bytes + total, (size_t) (numBytes - total));

                // A read interrupted by a signal is retried; any other error stops the tool.
                if (n < 0 && errno == EINTR)
                    continue;

                if (n < 0)
                    fail ("cannot read standard input: " + juce::String (std::strerror (errno)));

                // A zero-byte read is the end of input, and every later call returns 0 at once.
                exhausted = n == 0;
                total += (int) n;
            }

            position += total;
            return total;
        }

    private:
        juce::int64 position = 0;
        bool exhausted = false;
    };
}

InputAudio openStandardInput()
{
    auto reader = std::make_unique<WavStreamReader> (new DescriptorInput());

    if (! reader->isValid())
        fail ("cannot read " + juce::String (name) + ": " + reader->problem());

    checkInputLayout (*reader, name);
    InputAudio input;
    input.reader = std::move (reader);
    return input;
}
}
