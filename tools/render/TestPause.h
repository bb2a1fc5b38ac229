#pragma once

#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace reelsmear::render
{
    /** For the tests only: where the environment variable gives this value, says so on
        standard error and waits for a signal, so that a test can interrupt the tool at exactly
        this point. Users never set these variables; unset, nothing happens. */
    inline void pauseForTests (const char* variable, const std::string& value, const std::string& where)
    {
        const auto* wanted = std::getenv (variable);

        if (wanted == nullptr || value != wanted)
            return;

        std::cerr << "paused " << where << std::endl;

        for (;;)
            ::pause();
    }
}
