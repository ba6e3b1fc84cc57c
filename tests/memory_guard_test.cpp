// The memory guard: its 64-bit arithmetic, the limit's pieces, the table
// of what a conversion holds, and the check handed to the loader.

#include "core/memory_guard.h"
#include "run/memory_check.h"
#include "run/memory_peaks.h"
#include "run/window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <sys/resource.h>

#include "tests/support/sanitizer.h"

namespace {

const uint64_t Max = std::numeric_limits<uint64_t>::max();
const uint64_t MiB = uint64_t{1} << 20;
const std::optional<uint64_t> None = std::nullopt;

TEST(MemoryGuard, SaturatingArithmetic)
{
    struct row {
        uint64_t a, b, sum, product;
    };
    const row rows[] = {
        {0, 0, 0, 0},
        {3, 4, 7, 12},
        {Max, 0, Max, 0},
        {0, Max, Max, 0},
        {Max, 1, Max, Max},
        {Max - 1, 1, Max, Max - 1},
        {Max / 2, Max / 2 + 1, Max, Max},
        // 2^32 x 2^32 = 2^64: one more than fits.
        {uint64_t{1} << 32, uint64_t{1} << 32, uint64_t{1} << 33, Max},
        // (2^32 - 1)^2 = 2^64 - 2^33 + 1 still fits.
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x1FFFFFFFEu, 0xFFFFFFFE00000001u},
    };
    for (const row& r : rows) {
        EXPECT_EQ(Saturating_Sum(r.a, r.b), r.sum) << r.a << " + " << r.b;
        EXPECT_EQ(Saturating_Product(r.a, r.b), r.product) << r.a << " x " << r.b;
    }
}

TEST(MemoryGuard, AllowsWhatFitsWithTheMargin)
{
    const uint64_t margin = memoryGuard::Margin_Bytes;
    EXPECT_EQ(margin, 32 * MiB);
    struct row {
        std::optional<uint64_t> limit;
        uint64_t peak;
        bool allowed;
    };
    const uint64_t limit = 1000 * MiB;
    const row rows[] = {
        {limit, 0, true},
        {limit, limit - margin, true},
        {limit, limit - margin + 1, false},
        {limit, limit, false},
        {limit, Max, false},
        {margin, 0, true},
        {margin - 1, 0, false},
        {uint64_t{0}, 0, false},
        // An overflowed (saturated) peak never fits, whatever the limit.
        {Max, Max, false},
        {Max, Max - margin, true},
        // No limit known: nothing is refused.
        {None, Max, true},
        {None, 0, true},
    };
    for (const row& r : rows)
        EXPECT_EQ(memoryGuard(r.limit).Allows(r.peak), r.allowed)
            << "limit " << r.limit.value_or(0) << (r.limit ? "" : " (none)") << ", peak " << r.peak;
}

TEST(MemoryGuard, KernelFieldsInBytes)
{
    const std::string meminfo = "MemTotal:       24534060 kB\n"
                                "MemFree:         1023564 kB\n"
                                "MemAvailable:   19000000 kB\n"
                                "Buffers:               0 kB\n"
                                "HugePages_Total:       0\n";
    struct row {
        std::string text;
        std::string field;
        std::optional<uint64_t> bytes;
    };
    const row rows[] = {
        {meminfo, "MemAvailable", uint64_t{19000000} * 1024},
        {meminfo, "MemTotal", uint64_t{24534060} * 1024},
        {meminfo, "Buffers", uint64_t{0}},
        {meminfo, "SwapFree", None},
        // A prefix of a field is not the field; no unit is no value.
        {meminfo, "Mem", None},
        {meminfo, "HugePages_Total", None},
        {"MemAvailable: 12 kB", "MemAvailable", uint64_t{12288}},
        {"MemAvailable:\t7 kB\n", "MemAvailable", uint64_t{7168}},
        {"MemAvailable: kB\n", "MemAvailable", None},
        {"MemAvailable: 12 MB\n", "MemAvailable", None},
        {"MemAvailable: 12 kB trailing\n", "MemAvailable", None},
        {"MemAvailable: -5 kB\n", "MemAvailable", None},
        {"MemAvailable: 99999999999999999999 kB\n", "MemAvailable", None},
        {"", "MemAvailable", None},
        {"VmPeak:\t  100 kB\nVmSize:\t   80 kB\nVmData:\t   20 kB\n", "VmSize", uint64_t{80} * 1024},
        {"VmPeak:\t  100 kB\nVmSize:\t   80 kB\nVmData:\t   20 kB\n", "VmData", uint64_t{20} * 1024},
    };
    for (const row& r : rows) {
        const std::optional<uint64_t> got = Kernel_Field_Bytes(r.text, r.field);
        EXPECT_EQ(got.has_value(), r.bytes.has_value()) << r.field << " in " << r.text;
        if (got && r.bytes) {
            EXPECT_EQ(*got, *r.bytes) << r.field << " in " << r.text;
        }
    }
}

TEST(MemoryGuard, LimitsCombine)
{
    EXPECT_EQ(Smaller_Limit(None, None), None);
    EXPECT_EQ(Smaller_Limit(uint64_t{5}, None), uint64_t{5});
    EXPECT_EQ(Smaller_Limit(None, uint64_t{5}), uint64_t{5});
    EXPECT_EQ(Smaller_Limit(uint64_t{5}, uint64_t{3}), uint64_t{3});
    EXPECT_EQ(Smaller_Limit(uint64_t{0}, uint64_t{3}), uint64_t{0});

    EXPECT_EQ(Room_Under(None, 100), None);
    EXPECT_EQ(Room_Under(uint64_t{1000}, 100), uint64_t{900});
    EXPECT_EQ(Room_Under(uint64_t{1000}, 1000), uint64_t{0});
    EXPECT_EQ(Room_Under(uint64_t{1000}, 5000), uint64_t{0});
}

TEST(MemoryGuard, ThisProcessHasSomeLimit)
{
    // Linux always reports MemAvailable, which moves from one moment to
    // the next but never beyond the memory the machine has.
    std::string meminfo;
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
            meminfo += line;
        std::fclose(f);
    }
    const std::optional<uint64_t> total = Kernel_Field_Bytes(meminfo, "MemTotal");
    ASSERT_TRUE(total.has_value());
    const std::optional<uint64_t> available = System_Available_Memory();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
    EXPECT_LE(*available, *total);
    const std::optional<uint64_t> limit = memoryGuard::For_This_Process().Limit();
    ASSERT_TRUE(limit.has_value());
    EXPECT_LE(*limit, *total);
}

// A child process under a limit of its address space (what it maps now
// plus 100 MiB) sees that room, less what it maps meanwhile.
TEST(MemoryGuardDeathTest, AddressSpaceLimitLeavesItsRoom)
{
#if defined(KELVO_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory";
#else
    EXPECT_EXIT(
        {
            const uint64_t mapped = Kernel_Field_Bytes(
                                        [] {
                                            std::string text;
                                            FILE* f = std::fopen("/proc/self/status", "r");
                                            char line[256];
                                            while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
                                                text += line;
                                            if (f != nullptr)
                                                std::fclose(f);
                                            return text;
                                        }(),
                                        "VmSize")
                                        .value_or(0);
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = mapped + 100 * MiB;
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                std::exit(3);
            const std::optional<uint64_t> room = Process_Address_Room();
            const bool within = room && *room <= 100 * MiB && *room > 90 * MiB;
            const std::optional<uint64_t> guarded = memoryGuard::For_This_Process().Limit();
            std::exit(within && guarded && *guarded <= *room ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// Raw 3000 x 2000 with its strip buffer of 9 000 000 bytes, the default
// window 2996 x 1996, bands of 252 rows, 4 workers.
conversionShape Camera_Sized_Shape()
{
    conversionShape shape;
    shape.rawWidth = 3000;
    shape.rawHeight = 2000;
    shape.loaderBytes = 9000000;
    shape.windowWidth = 2996;
    shape.windowHeight = 1996;
    shape.workers = 4;
    shape.bandRows = 252;
    return shape;
}

TEST(MemoryPeaks, ConversionOfACameraSizedImage)
{
    // Raw 3000 x 2000, the default window 2996 x 1996, bands of 252 rows,
    // 4 workers:
    //   loading:       raw 12 000 000 + strip buffer 9 000 000 = 21 000 000
    //   interpolating: raw + PPM bytes 2996 x 1996 x 3 = 17 940 048
    //                  + a band buffer of 252 + 3 rows (carried: (1024 +
    //                  2994) / 2996 + 2) x 2996 x 3 x 8 = 18 335 520
    //                  + block ranges ceil(5 980 016 / 1024) x 16 = 93 440
    //                  + planes, rings of 8 rows of 256 doubles:
    //                    4 x 3 x 8 x 256 x 8 = 196 608
    //                  + dithering rows, 5 of shares and 8 of bytes:
    //                    5 x 4 x 3001 x 2 + 8 x 8992 = 191 976
    //                  = 48 757 592
    //   finishing, writing: raw + PPM bytes = 29 940 048
    conversionShape shape = Camera_Sized_Shape();
    EXPECT_EQ(Peak_Bytes(Peak_Rows(shape)), 48757592u);
    // One worker: 49 152 of planes instead of 196 608, and 2 rows of
    // shares and 2 of bytes, 66 000: 29 940 048 + 18 335 520 + 93 440
    // + 49 152 + 66 000 = 48 484 160.
    shape.workers = 1;
    EXPECT_EQ(Peak_Bytes(Peak_Rows(shape)), 48484160u);
    // No window (the run will end before it): loading holds the most
    // with its 9 000 000 bytes; without them, interpolating does, the raw
    // image, one worker's planes and the dithering rows of no width,
    // 12 000 000 + 49 152 + 2 x 4 x 5 x 2 + 2 x 4 = 12 049 240.
    shape.windowWidth = 0;
    shape.windowHeight = 0;
    EXPECT_EQ(Peak_Bytes(Peak_Rows(shape)), 21000000u);
    shape.loaderBytes = 0;
    EXPECT_EQ(Peak_Bytes(Peak_Rows(shape)), 12049240u);
}

TEST(MemoryPeaks, TheRatioCorrectedInterpolatorCountsItsOwnPlanes)
{
    // The shape of the test above with rcd: its planes instead of the
    // three rings of 8 x 256 doubles: one ring of 32 rows, four of 16,
    // four of 8, five of 4 and ten single rows, each row 252 + 2 x 15 + 4
    // = 286 doubles rounded up to 288:
    //   (32 + 4 x 16 + 4 x 8 + 5 x 4 + 10) x 288 x 8 = 158 x 2 304
    //   = 364 032 bytes a worker
    // 48 757 592 - 196 608 + 4 x 364 032 = 50 017 112.
    conversionShape shape = Camera_Sized_Shape();
    shape.planeBytes = 364032;
    EXPECT_EQ(Peak_Bytes(Peak_Rows(shape)), 50017112u);
}

TEST(MemoryPeaks, ANarrowWindowHoldsTwoTallBands)
{
    // Raw 64 x 65 535, the default window 60 x 65 531, 15 workers, bands
    // of 4 284 rows in two buffers:
    //   raw 64 x 65 535 x 2 = 8 388 480
    //   + PPM bytes 60 x 65 531 x 3 = 11 795 580
    //   + two buffers of 4 284 + 20 rows (carried: (1024 + 58) / 60 + 2)
    //     x 60 x 3 x 8 = 2 x 6 197 760 = 12 395 520
    //   + block ranges ceil(3 931 860 / 1024) x 16 = 3 840 x 16 = 61 440
    //   + planes 15 x 3 x 8 x 256 x 8 = 737 280
    //   + dithering rows, 16 of shares and 30 of bytes:
    //     16 x 4 x 65 x 2 + 30 x (3 x 60 + 4) = 8 320 + 5 520 = 13 840
    //   = 33 392 140
    conversionShape shape;
    shape.rawWidth = 64;
    shape.rawHeight = 65535;
    shape.windowWidth = 60;
    shape.windowHeight = 65531;
    shape.workers = 15;
    shape.bandRows = 4284;
    shape.bandBuffers = 2;
    EXPECT_EQ(Peak_Bytes(Peak_Rows(shape)), 33392140u);
}

TEST(MemoryPeaks, SizesBeyondSixtyFourBitsSaturate)
{
    conversionShape shape;
    shape.rawWidth = uint64_t{1} << 32;
    shape.rawHeight = uint64_t{1} << 32;
    EXPECT_EQ(Peak_Bytes(Peak_Rows(shape)), Max);
    shape.rawWidth = 1;
    shape.rawHeight = 1;
    shape.windowWidth = uint64_t{1} << 32;
    shape.windowHeight = uint64_t{1} << 32;  // 2^64 pixels
    EXPECT_EQ(Peak_Bytes(Peak_Rows(shape)), Max);
    EXPECT_FALSE(memoryGuard(Max).Allows(Peak_Bytes(Peak_Rows(shape))));
    // 2^62 pixels of 3 bytes still fit 64 bits, and no memory.
    shape.windowWidth = uint64_t{1} << 31;
    shape.windowHeight = uint64_t{1} << 31;
    EXPECT_GE(Peak_Bytes(Peak_Rows(shape)), uint64_t{3} << 62);
    EXPECT_FALSE(memoryGuard(uint64_t{1} << 50).Allows(Peak_Bytes(Peak_Rows(shape))));
}

TEST(MemoryCheck, TheWindowTheRunWillHave)
{
    const int U = UNSET_WINDOW_VALUE;
    struct row {
        const char* label;
        plannedConversion plan;
        uint64_t width, height;
        uint64_t bandRows, bandBuffers;
    };
    // Raw 3000 x 2000. Bands of 128 rows where those hold 2 048 x 128 =
    // 262 144 sites; narrower windows take whole tiles of 252 rows up to
    // that many sites, in two buffers (rows no longer than two segments of
    // the dithering's wavefront, 512 steps of a pair of rows 508 pixels
    // wide, and several workers). On one worker a quarter: 32 rows, or
    // 2 048 x 32 = 65 536 sites, but eight times the interpolator's reach
    // at least.
    const row rows[] = {
        {"default", {U, U, U, U, "gradlumin", 4}, 2996, 1996, 128, 1},
        {"default on one worker", {U, U, U, U, "gradlumin", 1}, 2996, 1996, 32, 1},
        // rcd reaches 15 sites: 8 x 15 = 120 rows.
        {"rcd on one worker", {U, U, U, U, "rcd", 1}, 2996, 1996, 120, 1},
        {"rcd on several", {U, U, U, U, "rcd", 4}, 2996, 1996, 128, 1},
        {"null keeps every site", {U, U, U, U, "null", 4}, 3000, 2000, 128, 1},
        // ceil(262 144 / 64) = 4 096 rows: 16 tiles, 4 032.
        {"a small window", {U, U, 64, 48, "rgb", 4}, 64, 48, 4032, 2},
        // ceil(65 536 / 64) = 1 024 rows: 4 tiles, 1 008.
        {"a small window on one worker", {U, U, 64, 48, "rgb", 1}, 64, 48, 1008, 1},
        // ceil(262 144 / 92) = 2 850 rows: 11 tiles, 2 772.
        {"a clipped width", {2900, U, 500, U, "lumin", 4}, 92, 1996, 2772, 2},
        // ceil(262 144 / 300) = 874 rows, cut into an even number: 874.
        {"a narrow window of basic", {U, U, 300, U, "basic", 4}, 300, 1996, 874, 2},
        // ceil(262 144 / 509) = 516 rows: 2 tiles, 504; 513 steps a pair.
        {"just too wide to dither beside", {U, U, 509, U, "rgb", 4}, 509, 1996, 504, 1},
        {"an unknown interpolator needs no window", {U, U, U, U, "Null", 4}, 0, 0, 128, 1},
        {"a window that cannot exist", {5000, U, U, U, "basic", 4}, 0, 0, 128, 1},
        {"a width below 1", {U, U, 0, U, "basic", 4}, 0, 0, 128, 1},
    };
    for (const row& r : rows) {
        const conversionShape shape = Planned_Shape(r.plan, 3000, 2000, 77);
        EXPECT_EQ(shape.rawWidth, 3000u) << r.label;
        EXPECT_EQ(shape.rawHeight, 2000u) << r.label;
        EXPECT_EQ(shape.loaderBytes, 77u) << r.label;
        EXPECT_EQ(shape.workers, static_cast<uint64_t>(r.plan.workers)) << r.label;
        EXPECT_EQ(shape.windowWidth, r.width) << r.label;
        EXPECT_EQ(shape.windowHeight, r.height) << r.label;
        EXPECT_EQ(shape.bandRows, r.bandRows) << r.label;
        EXPECT_EQ(shape.bandBuffers, r.bandBuffers) << r.label;
    }
}

TEST(MemoryCheckDeathTest, RefusesWithTheAllocationMessage)
{
    const int U = UNSET_WINDOW_VALUE;
    const plannedConversion plan{U, U, U, U, "gradlumin", 1};
    // The peak of the camera-sized example with one worker, in bands of
    // 32 rows: raw 12 000 000 + PPM bytes 17 940 048 + a band buffer of
    // 32 + 3 rows, 35 x 2996 x 3 x 8 = 2 516 640 + block ranges 93 440
    // + planes 3 x 8 x 256 x 8 = 49 152 + dithering rows 66 000
    // = 32 665 280 bytes, and the 32 MiB margin: 66 219 712 bytes fit, one
    // less not.
    const uint64_t needed = 32665280u + 32 * MiB;
    Conversion_Memory_Check(memoryGuard(needed), plan)(3000, 2000, 9000000, 1);
    EXPECT_EXIT(Conversion_Memory_Check(memoryGuard(needed - 1), plan)(3000, 2000, 9000000, 1),
                ::testing::ExitedWithCode(2), "^Not enough memory for a 3000x2000 image\n$");
    // 32 x 32 768 024, the size of a kilobyte file that once took 23 GB:
    // 2 GiB of raw samples and 2.75 GB of output bytes do not fit 4 GiB.
    EXPECT_EXIT(Conversion_Memory_Check(memoryGuard(uint64_t{4} << 30), plan)(32, 32768024, 1000, 1),
                ::testing::ExitedWithCode(2), "^Not enough memory for a 32x32768024 image\n$");
    // No limit: nothing is refused.
    Conversion_Memory_Check(memoryGuard(None), plan)(32, 32768024, 1000, 1);
}

TEST(MemoryCheckDeathTest, ATurnedPictureNeedsItsPartToo)
{
    // The camera-sized example above, recorded as held upright: the
    // picture is gathered for writing in a part of 1 MiB of whole pixels,
    // 349 525 x 3 = 1 048 575 bytes, beside everything else.
    const int U = UNSET_WINDOW_VALUE;
    const uint64_t needed = 32665280u + 32 * MiB + 1048575u;
    for (int orientation = 2; orientation <= 8; ++orientation) {
        const plannedConversion plan{U, U, U, U, "gradlumin", 1};
        Conversion_Memory_Check(memoryGuard(needed), plan)(3000, 2000, 9000000, orientation);
        EXPECT_EXIT(Conversion_Memory_Check(memoryGuard(needed - 1), plan)(3000, 2000, 9000000, orientation),
                    ::testing::ExitedWithCode(2), "^Not enough memory for a 3000x2000 image\n$")
            << orientation;
    }
    // Not turned (--orient=no), it needs what an upright file needs.
    const plannedConversion unturned{U, U, U, U, "gradlumin", 1, false};
    Conversion_Memory_Check(memoryGuard(needed - 1048575u), unturned)(3000, 2000, 9000000, 6);
}

TEST(MemoryCheck, TheTurnedPartIsAtMostThePicture)
{
    const int U = UNSET_WINDOW_VALUE;
    const plannedConversion plan{U, U, U, U, "gradlumin", 4};
    EXPECT_EQ(Planned_Shape(plan, 3000, 2000, 0, 1).turnedPartBytes, 0u);
    EXPECT_EQ(Planned_Shape(plan, 3000, 2000, 0, 8).turnedPartBytes, 1048575u);
    // A 10 x 6 window: 10 x 6 x 3 = 180 bytes, the whole picture.
    const plannedConversion small{U, U, 10, 6, "gradlumin", 4};
    EXPECT_EQ(Planned_Shape(small, 3000, 2000, 0, 5).turnedPartBytes, 180u);
}

TEST(MemoryCheck, SixteenBitPicturesAndThePngWriterAreCounted)
{
    const int U = UNSET_WINDOW_VALUE;
    // The default window of a 3000 x 2000 raw image, 2996 x 1996.
    plannedConversion plan{U, U, U, U, "gradlumin", 4};
    plan.bits = 16;
    conversionShape shape = Planned_Shape(plan, 3000, 2000, 0, 1);
    EXPECT_EQ(shape.pictureBytesPerPixel, 6u);
    EXPECT_EQ(shape.writerBytes, 0u);
    EXPECT_EQ(shape.turnedPartBytes, 0u);
    // Turned: a part of 1 048 572 bytes (whole pixels of 6), and as much
    // again for the values it is gathered from.
    EXPECT_EQ(Planned_Shape(plan, 3000, 2000, 0, 6).turnedPartBytes, 2u * 1048572u);
    bool counted = false;
    for (const peakRow& row : Peak_Rows(shape))
        if (std::string(row.buffer) == "PPM bytes") {
            EXPECT_EQ(row.bytes, 2996u * 1996u * 6u);
            counted = true;
        }
    EXPECT_TRUE(counted);

    // A PNG: 8 pieces in flight (two a worker), each of 29 rows of 8 988
    // bytes (262 144 / 8 989): the rows and the one above, 30 x 8 988 =
    // 269 640; the values they are turned from, 29 x 8 988 = 260 652; the
    // filtered rows, 29 x 8 989 = 260 681; their output, 260 681 + 260 +
    // 160 = 261 101; the deflate state, 307 200: 1 359 274.
    plan.bits = 8;
    plan.format = pictureFormat::png;
    shape = Planned_Shape(plan, 3000, 2000, 0, 1);
    EXPECT_EQ(shape.pictureBytesPerPixel, 3u);
    EXPECT_EQ(shape.writerBytes, 8u * 1359274u);
}

}  // namespace
