#pragma once

#include <array>

namespace reelsmear::render
{
    /** The columns of a manifest, in the order a CSV header gives them and a JSON record's keys
        follow. "seed" is the file's own seed, "run_seed" the run's, from which each file's is
        derived. */
    inline constexpr std::array<const char*, 16> manifestColumns {
        "input", "output", "status", "reason", "sample_rate", "channels", "input_seconds", "tail_seconds", "peak_dbfs",
        "settings", "automation", "automation_sha256", "seed", "run_seed", "output_sha256", "seconds_taken"
    };

    /** The columns of the manifests that version 1.0.0 wrote, which had no run_seed: every file of
        a run then took the run's seed, so their "seed" is the run's too. They are read as ours. */
    inline constexpr std::array<const char*, 15> firstManifestColumns {
        "input", "output", "status", "reason", "sample_rate", "channels", "input_seconds", "tail_seconds", "peak_dbfs",
        "settings", "automation", "automation_sha256", "seed", "output_sha256", "seconds_taken"
    };
}
