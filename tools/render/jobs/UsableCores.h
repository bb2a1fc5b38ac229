#pragma once

namespace reelsmear::render
{
    /** The cores this process may keep busy: the CPUs of its affinity mask (taskset, a Slurm
        allocation, a container's cpuset), no more than a cgroup v2 CPU quota allows (cpu.max,
        rounded up to whole cores) wherever one is set on its cgroup or above it. At least 1. */
    int usableCores();
}
