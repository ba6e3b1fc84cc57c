#ifndef KELVO_RUN_CPU_LIMIT_H
#define KELVO_RUN_CPU_LIMIT_H

#include <string>

// How many CPUs the process may use: the CPUs of its affinity mask
// (taskset, cpusets), and a CPU bandwidth quota of its control group
// (containers, systemd's CPUQuota) where one is set.

// The CPUs in the calling thread's affinity mask, or 0 when unknown.
int Affinity_Cpu_Count();

// CPUs a quota of `quota` microseconds per `period` allows: rounded up, at
// least 1; 0 (no limit) when the quota is negative or the period is not
// positive.
int Quota_Cpus(long long quota, long long period);

// The smallest CPU quota on the way from the process's control groups up
// to the roots of their hierarchies, in whole CPUs, or 0 when none is set
// or nothing can be read. mountInfo is the text of /proc/self/mountinfo,
// selfCgroup that of /proc/self/cgroup; the quota files are read below
// the mount points that mountInfo names: cpu.max of cgroup2 ("max" or
// "<quota> <period>"), cpu.cfs_quota_us and cpu.cfs_period_us of a
// cgroup v1 hierarchy with the cpu controller.
int Cgroup_Cpu_Limit(const std::string& mountInfo, const std::string& selfCgroup);

// The same for the running process.
int Own_Cgroup_Cpu_Limit();

#endif
