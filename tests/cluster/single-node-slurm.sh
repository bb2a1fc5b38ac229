# Sourced by the Slurm test: a single-node Slurm cluster of the test's own. Its slurm.conf,
# munge key and socket, state, spool, logs and pid files all live in a scratch folder, on ports
# chosen at run time and reached on 127.0.0.1 only, so that a machine's own Slurm and munge
# set-up is never used or touched. Every daemon runs in the foreground, so that the test holds
# its process id and ends it itself.

mungedPid=""
slurmctldPid=""
slurmdPid=""

# A TCP port that nothing listens on now. Bash's /dev/tcp connects only where a listener is.
freePort() {
    local port
    for _ in $(seq 1 50); do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<> "/dev/tcp/127.0.0.1/${port}") 2> /dev/null; then
            echo "${port}"
            return 0
        fi
    done
    return 1
}

# Waits up to SECONDS for COMMAND... to succeed.
waitFor() {
    local seconds="$1"
    shift
    for _ in $(seq 1 $((seconds * 5))); do
        "$@" > /dev/null 2>&1 && return 0
        sleep 0.2
    done
    return 1
}

# Ends one daemon by its process id: TERM, then KILL if it is still there after 20 s.
stopDaemon() {
    local pid="$1"
    [ -n "${pid}" ] || return 0
    kill -TERM "${pid}" 2> /dev/null || return 0
    for _ in $(seq 1 100); do
        kill -0 "${pid}" 2> /dev/null || break
        sleep 0.2
    done
    kill -KILL "${pid}" 2> /dev/null || true
    wait "${pid}" 2> /dev/null || true
}

showSlurmLogs() {
    local log
    for log in "${slurmDir}"/log/*.log "${mungeDir}/munged.log"; do
        [ -f "${log}" ] && { echo "--- ${log}"; tail -n 40 "${log}"; }
    done >&2
}

# munged as the munge user, with a key and a socket of its own. munge refuses a key or socket
# in a folder that others may write to, and a socket in one that others cannot enter: the
# folder belongs to munge, readable by all, and only the key is munge's alone.
startMunge() {
    mungeDir="$1/munge"
    mkdir -p "${mungeDir}"
    chmod 755 "$1"
    # munge's packaged set-up expects its run folder to exist; it is left in place for it.
    [ -d /run/munge ] || install -d -o munge -g munge -m 755 /run/munge
    head -c 1024 /dev/urandom > "${mungeDir}/munge.key"
    chown -R munge:munge "${mungeDir}"
    chmod 755 "${mungeDir}"
    chmod 400 "${mungeDir}/munge.key"
    mungeSocket="${mungeDir}/munge.socket"
    # setpriv changes user and then becomes munged, so $! is munged itself. A fixed origin
    # keeps munged from looking up the host's name.
    setpriv --reuid=munge --regid=munge --init-groups \
        munged --foreground --socket="${mungeSocket}" --key-file="${mungeDir}/munge.key" \
        --log-file="${mungeDir}/munged.log" --pid-file="${mungeDir}/munged.pid" \
        --seed-file="${mungeDir}/munged.seed" --origin=127.0.0.1 > "${mungeDir}/munged.out" 2>&1 &
    mungedPid=$!
    waitFor 30 bash -c "munge -n -S '${mungeSocket}' | unmunge -S '${mungeSocket}'" || {
        cat "${mungeDir}/munged.out" >&2; showSlurmLogs; fail "munged did not start"
    }
}

# The node takes this machine's short name, its cores and nine tenths of its memory (slurmd
# drains a node that claims more than it has).
writeSlurmConf() {
    local node ctldPort dPort cpus memoryMb
    node="$(hostname -s)"
    ctldPort="$(freePort)" || fail "no free port for slurmctld"
    dPort="$(freePort)" || fail "no free port for slurmd"
    [ "${ctldPort}" != "${dPort}" ] || dPort=$((dPort + 1))
    cpus="$(nproc)"
    memoryMb=$(($(awk '/^MemTotal:/ { print $2 }' /proc/meminfo) * 9 / 10 / 1024))
    mkdir -p "${slurmDir}/state" "${slurmDir}/spool" "${slurmDir}/log" "${slurmDir}/run"
    cat > "${slurmDir}/slurm.conf" <<CONF
ClusterName=reelsmeartest
SlurmctldHost=${node}(127.0.0.1)
SlurmctldPort=${ctldPort}
SlurmdPort=${dPort}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=${mungeSocket}
StateSaveLocation=${slurmDir}/state
SlurmdSpoolDir=${slurmDir}/spool
SlurmctldPidFile=${slurmDir}/run/slurmctld.pid
SlurmdPidFile=${slurmDir}/run/slurmd.pid
SlurmctldLogFile=${slurmDir}/log/slurmctld.log
SlurmdLogFile=${slurmDir}/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
NodeName=${node} NodeAddr=127.0.0.1 NodeHostname=${node} CPUs=${cpus} RealMemory=${memoryMb} State=UNKNOWN
PartitionName=reelsmear Nodes=${node} Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF="${slurmDir}/slurm.conf"
    slurmNode="${node}"
}

nodeIsIdle() { [ "$(sinfo -h -n "${slurmNode}" -o %T 2> /dev/null)" = "idle" ]; }

# Starts munged, slurmctld and slurmd under SCRATCH and waits until the node takes work.
startSlurm() {
    slurmDir="$1/slurm"
    startMunge "$1"
    writeSlurmConf
    slurmctld -D -i > "${slurmDir}/log/slurmctld.out" 2>&1 &
    slurmctldPid=$!
    slurmd -D -N "${slurmNode}" > "${slurmDir}/log/slurmd.out" 2>&1 &
    slurmdPid=$!
    waitFor 60 nodeIsIdle || { showSlurmLogs; fail "the Slurm node did not become idle"; }
}

# Cancels what is left of the test's jobs (their steps are slurmd's children's business), then
# ends the daemons in the reverse order of their start.
stopSlurm() {
    if [ -n "${slurmctldPid}" ] && kill -0 "${slurmctldPid}" 2> /dev/null; then
        timeout 20 scancel --full --quiet --partition=reelsmear 2> /dev/null || true
        waitFor 20 bash -c '[ -z "$(squeue -h 2> /dev/null)" ]' || true
    fi
    stopDaemon "${slurmdPid}"
    stopDaemon "${slurmctldPid}"
    stopDaemon "${mungedPid}"
    slurmdPid=""
    slurmctldPid=""
    mungedPid=""
}
