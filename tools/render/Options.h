#pragma once

#include "setup/PluginSettings.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace reelsmear::render
{
    /** Everything one run of the tool was asked to do; what prepares the plug-in (the bundle,
        preset, parameters, block size and seed) is in the base. */
    struct Options : setup::PluginSettings
    {
        juce::File input;          // none when rendering the demo or only writing a preset or snapshot
        juce::File output;         // none when nothing is rendered
        bool demo = false;

        juce::Array<juce::File> inputs;   // a batch: every input goes into outDir under its own name
        juce::File outDir;
        juce::String format;              // a batch's output extension, ".wav"; empty: as each input
        int jobs = 1;                     // files rendered at once in a batch

        bool recursive = false;           // folders among the inputs stand for every file under them
        juce::String filesFrom;           // a file listing inputs, one a line; "-": standard input
        juce::File base;                  // a listed input's output keeps its path below this folder
        bool skipExisting = false;        // inputs whose output exists are left alone
        juce::File manifest;              // .csv or .jsonl: a record per input, appended as files end
        int shard = 1, numShards = 1;     // render only this slice of the whole list

        juce::File automation;            // none: the parameters stay as set
        bool automateRamp = false;        // ramps between the automation's points instead of steps

        juce::File savePreset, plot, snapshot;

        std::optional<double> tailSeconds;   // none: the tail the plug-in reports
        bool tailAuto = false;               // render on until the echoes have died away,
        double tailCapSeconds = 60.0;        // but no longer than this
        std::optional<int> bitDepth;         // none: the input's
        std::optional<int> quality;          // the Ogg Vorbis encoder's, 0 to 10; none: its default

        bool force = false;
        bool quiet = false;

        bool rendersAudio() const   { return output != juce::File(); }
        bool isBatch() const        { return outDir != juce::File(); }
        bool isLibraryRun() const   { return recursive || filesFrom.isNotEmpty() || skipExisting
                                             || manifest != juce::File() || numShards > 1; }
    };

    /** Reads the options of a render, of --demo (demo true) or of a run that only writes a
        preset or a snapshot. operands are the names after "--", which are never options. Fails
        with the usage status on anything it does not understand. */
    Options parseOptions (const juce::ArgumentList& args, const juce::StringArray& operands, bool demo);

    /** The text of --help after the command list. */
    juce::String describeOptions();
}
