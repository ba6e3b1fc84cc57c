// The worker count follows the CPUs the process may use: its affinity
// mask, and a CPU quota of its control groups, read from a mount table
// and a group list (here over a fake tree of quota files).

#include <gtest/gtest.h>

#include <fstream>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "run/cpu_limit.h"
#include "run/workers.h"
#include "tests/support/run_process.h"

namespace {

TEST(QuotaCpus, RoundsUpAndKnowsNoLimit)
{
    struct quotaCase {
        long long quota;
        long long period;
        int cpus;
    };
    const std::vector<quotaCase> cases = {
        {-1, 100000, 0},      // v1's "no quota"
        {100000, 0, 0},       // no period: nothing to go by
        {100000, -5, 0},      //
        {100000, 100000, 1},  //
        {150000, 100000, 2},  // 1.5 CPUs: two workers, each partly busy
        {50000, 100000, 1},   // half a CPU still needs one worker
        {1, 100000, 1},       //
        {0, 100000, 1},       //
        {800000, 100000, 8},  //
        {800001, 100000, 9},  //
        {1000000000000000000LL, 1, 2147483647},
    };
    for (const quotaCase& c : cases)
        EXPECT_EQ(Quota_Cpus(c.quota, c.period), c.cpus) << c.quota << " / " << c.period;
}

void Write_Text(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
}

// A fake tree: <root>/unified (cgroup2) and <root>/cpu,cpuacct (v1).
class CgroupTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = Make_Temp_Dir();
        for (const char* directory :
             {"/unified", "/unified/outer", "/unified/outer/inner", "/cpu,cpuacct", "/cpu,cpuacct/job", "/cpu space"})
            mkdir((root + directory).c_str(), 0755);
    }

    // A mountinfo line for a mount at <root><point> of the group `groupRoot`.
    std::string Mount(const std::string& point, const std::string& type, const std::string& superOptions,
                      const std::string& groupRoot = "/") const
    {
        return "40 32 0:39 " + groupRoot + " " + root + point + " rw,relatime shared:9 - " + type + " " + type + " " +
            superOptions + "\n";
    }

    std::string root;
};

TEST_F(CgroupTree, Cgroup2TakesTheSmallestQuotaUpToTheRoot)
{
    const std::string mounts = "32 23 0:29 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n" + Mount("/unified", "cgroup2", "rw");
    const std::string self = "0::/outer/inner\n";
    // No cpu.max anywhere yet.
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, self), 0);
    Write_Text(root + "/unified/outer/inner/cpu.max", "max 100000\n");
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, self), 0);
    Write_Text(root + "/unified/outer/cpu.max", "250000 100000\n");
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, self), 3);
    Write_Text(root + "/unified/outer/inner/cpu.max", "100000 100000\n");
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, self), 1);
    // A larger quota below a smaller one does not raise the limit.
    Write_Text(root + "/unified/outer/inner/cpu.max", "900000 100000\n");
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, self), 3);
    // The group at the root of the hierarchy, or one in a v1 list only.
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, "0::/\n"), 0);
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, "4:cpu,cpuacct:/outer/inner\n"), 0);
    // Garbage in the file is no limit.
    Write_Text(root + "/unified/outer/cpu.max", "lots\n");
    Write_Text(root + "/unified/outer/inner/cpu.max", "\n");
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, self), 0);
}

TEST_F(CgroupTree, Cgroup1ReadsTheCpuControllersQuota)
{
    const std::string mounts = Mount("/cpu,cpuacct", "cgroup", "rw,cpu,cpuacct") +
        Mount("/unified", "cgroup", "rw,cpuacct");  // no cpu controller: not read
    const std::string self = "5:memory:/job\n4:cpu,cpuacct:/job\n0::/\n";
    Write_Text(root + "/unified/cpu.cfs_quota_us", "100000\n");
    Write_Text(root + "/unified/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, self), 0);
    Write_Text(root + "/cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n");
    Write_Text(root + "/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, self), 0);
    Write_Text(root + "/cpu,cpuacct/job/cpu.cfs_quota_us", "450000\n");
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, self), 5);
    // The quota file without its period is no limit.
    std::remove((root + "/cpu,cpuacct/job/cpu.cfs_period_us").c_str());
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, self), 0);
}

TEST_F(CgroupTree, AMountOfAGroupBelowTheRootIsTheGroupItself)
{
    // Inside a container the hierarchy is mounted from the container's
    // group, and the group list may name it in full or not at all.
    const std::string mounts = Mount("/cpu space", "cgroup2", "rw", "/docker/abc");
    Write_Text(root + "/cpu space/cpu.max", "200000 100000\n");
    EXPECT_EQ(Cgroup_Cpu_Limit(mounts, "0::/docker/abc\n"), 0) << "the mount point's blank is escaped";
    const std::string escaped = Mount("/cpu\\040space", "cgroup2", "rw", "/docker/abc");
    EXPECT_EQ(Cgroup_Cpu_Limit(escaped, "0::/docker/abc\n"), 2);
    EXPECT_EQ(Cgroup_Cpu_Limit(escaped, "0::/\n"), 2);
    EXPECT_EQ(Cgroup_Cpu_Limit(escaped, "0::/elsewhere\n"), 2);
}

TEST(CgroupCpuLimit, MalformedTablesGiveNoLimit)
{
    for (const char* mounts : {"", "\n", "garbage", "1 2 3 - cgroup2", "- - - - - - -"})
        for (const char* self : {"", "0::", "::", "0:/x", "garbage\n"})
            EXPECT_EQ(Cgroup_Cpu_Limit(mounts, self), 0) << mounts << " | " << self;
}

// Worker_Count in a thread whose affinity mask holds the first `count`
// CPUs of the current mask.
int Worker_Count_On(int count)
{
    int workers = -1;
    std::thread probe([&] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &chosen);
                ++taken;
            }
        if (sched_setaffinity(0, sizeof chosen, &chosen) != 0)
            return;
        workers = Worker_Count();
    });
    probe.join();
    return workers;
}

TEST(WorkerCount, FollowsTheAffinityMask)
{
    EXPECT_EQ(Affinity_Cpu_Count(), Worker_Count_On(CPU_SETSIZE) >= 1 ? Affinity_Cpu_Count() : -1);
    EXPECT_EQ(Worker_Count_On(1), 1);
    if (Affinity_Cpu_Count() < 2)
        GTEST_SKIP() << "one CPU only";
    const int quota = Own_Cgroup_Cpu_Limit();
    EXPECT_EQ(Worker_Count_On(2), quota == 1 ? 1 : 2);
    const int all = Affinity_Cpu_Count();
    EXPECT_EQ(Worker_Count(), quota > 0 && quota < all ? quota : all);
}

}  // namespace
