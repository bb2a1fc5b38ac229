#pragma once

#include "inputs/InputFile.h"

namespace reelsmear::render
{
    /** Opens an Ogg Vorbis file (JUCE's reader, on libvorbis) or an MP3 (libmpg123). The length the decoder reports
        (Ogg's last granule position, MP3's frame count) is bounded by what the file's bytes can
        hold, so that a damaged file never makes the render run away on silence. Returns no
        reader if the decoder does not take the file. */
    InputAudio openLossyFile (const juce::File& file, juce::AudioFormat& format);
}
