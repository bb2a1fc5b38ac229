#pragma once

/** lilv, the LV2 library inside JUCE's hosting, prints its warnings and errors on standard error
    with plain fprintf and offers no hook to take them: a duplicate bundle in the usual folders, a
    library that does not open. A command-line user sees them as raw lines around the tool's own
    messages, which already say what went wrong in the tool's words. */
namespace reelsmear::host
{
    /** Holds lilv's lines back from standard error while it lives: file descriptor 2 points at an
        anonymous file meanwhile, and when it goes every line that is not lilv's or its Turtle
        reader's is written to the real standard error, in order. A line another thread writes
        meanwhile is only delayed. Without an anonymous file to hold them, nothing is held.
        Standard error is process-wide, so it is taken only around a call into lilv: a
        filter made for a call that does not reach it (lilvCalled false) does nothing. */
    class LilvChatterFilter
    {
    public:
        explicit LilvChatterFilter (bool lilvCalled = true);
        ~LilvChatterFilter();

        LilvChatterFilter (const LilvChatterFilter&) = delete;
        LilvChatterFilter& operator= (const LilvChatterFilter&) = delete;

    private:
        int held = -1;
        int standardError = -1;
    };
}
