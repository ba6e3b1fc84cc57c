/*
 * Checks the arithmetic that decides whether a file's planned peak fits beside others, and the
 * byte format of the records and memory questions. Reservations go into memoryLedger by index, and
 * Reserved_Beside sums those of the other indexes, a figure of the kind Fits_Beside takes as
 * reserved. Records are joined into one string and cut out again by recordReader. The tests use
 * fixed figures and start no child process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/batch_channel.h"
#include "cli/batch_memory.h"

// The memory ledger of a batch, and the records its children send.

namespace {

const uint64_t MiB = uint64_t{1} << 20;
// An empty optional stands for a figure that is not known, which is different from a known 0.
const std::optional<uint64_t> none;

TEST(FitsBeside, ThePeakAndTheMarginAgainstWhatIsLeft)
{
    struct fitCase {
        const char* label;
        uint64_t peak;
        std::optional<uint64_t> free;
        // This counts against free only, while room limits the file by itself: with 1000 MiB free,
        // 900 reserved and a room of 82, a 50 MiB peak needs 82 and fits both the 100 left and the
        // room.
        uint64_t reserved;
        std::optional<uint64_t> room;
        bool fits;
    };
    // The margin is 32 MiB: a peak P fits L bytes when P + 32 MiB <= L.
    const fitCase cases[] = {
        {"alone, exactly", 68 * MiB, 100 * MiB, 0, none, true},
        {"alone, a byte over", 68 * MiB + 1, 100 * MiB, 0, none, false},
        {"beside 18 MiB reserved: 82 left", 50 * MiB, 100 * MiB, 18 * MiB, none, true},
        {"beside 19 MiB reserved: 81 left", 50 * MiB, 100 * MiB, 19 * MiB, none, false},
        {"beside another 50 MiB file's reservation of 82", 50 * MiB, 100 * MiB, 82 * MiB, none, false},
        {"reservations above what is free", 0, 100 * MiB, 200 * MiB, none, false},
        {"the process's own room is smaller", 50 * MiB, 1000 * MiB, 0, 81 * MiB, false},
        {"the room is not shared with the others", 50 * MiB, 1000 * MiB, 900 * MiB, 82 * MiB, true},
        {"nothing known: nothing refused", uint64_t{1} << 62, none, 0, none, true},
        {"free unknown, room known", 50 * MiB, none, 500 * MiB, 82 * MiB, true},
    };
    for (const fitCase& c : cases)
        EXPECT_EQ(Fits_Beside(c.peak, c.free, c.reserved, c.room), c.fits) << c.label;
}

TEST(MemoryLedger, ReservesThePeakWithTheMarginUntilReleased)
{
    memoryLedger ledger;
    ledger.Reserve(0, 50 * MiB);
    ledger.Reserve(3, 10 * MiB);
    // Index 0 leaves out its own 82 MiB (50 + 32) and sees the 10 + 32 of index 3; index 1 holds
    // nothing and sees both, 124.
    EXPECT_EQ(ledger.Reserved_Beside(0), 42 * MiB);
    EXPECT_EQ(ledger.Reserved_Beside(3), 82 * MiB);
    EXPECT_EQ(ledger.Reserved_Beside(1), 124 * MiB);
    ledger.Release(0);
    EXPECT_EQ(ledger.Reserved_Beside(1), 42 * MiB);
    ledger.Release(0);  // twice: nothing more
    ledger.Release(3);
    EXPECT_EQ(ledger.Reserved_Beside(1), 0u);
    ledger.Reserve(5, UINT64_MAX);  // saturates instead of wrapping
    ledger.Reserve(6, 1);
    EXPECT_EQ(ledger.Reserved_Beside(7), UINT64_MAX);
}

TEST(ChannelRecords, CutWhereverTheBytesArriveSplit)
{
    const std::string bytes = Encode_Record(recordErr, "File 'a'\n") + Encode_Record(recordOut, "") +
        Encode_Record(recordOut, std::string("a\0b", 3)) + Encode_Record(recordDone, "");
    // 5 bytes of header each: 14 + 5 + 8 + 5.
    ASSERT_EQ(bytes.size(), 32u);
    for (std::size_t piece = 1; piece <= bytes.size(); ++piece) {
        recordReader reader;
        std::string seen;
        channelRecord record;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            reader.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
            // A piece may complete several records or none, so the reader is drained after each
            // Add; at a piece of 32 bytes all four records come out of one Add.
            while (reader.Next(record))
                seen += std::string(1, record.kind) + "[" + record.data + "]";
        }
        // The length 24 is passed because the text holds a zero byte, where a plain literal would
        // be cut short.
        EXPECT_EQ(seen, std::string("e[File 'a'\n]o[]o[a\0b]d[]", 24)) << piece;
    }
}

TEST(ChannelRecords, MemoryQuestionsComeBackAsAsked)
{
    for (const std::optional<uint64_t>& room :
         {none, std::optional<uint64_t>(0), std::optional<uint64_t>(UINT64_MAX)}) {
        uint64_t peak = 0;
        // Starts with a value so that a decoder leaving it untouched when the room is empty would
        // be noticed.
        std::optional<uint64_t> back = 7;
        ASSERT_TRUE(Decode_Memory_Question(Encode_Memory_Question(123456789012345u, room), peak, back));
        EXPECT_EQ(peak, 123456789012345u);
        EXPECT_EQ(back, room);
    }
    uint64_t peak = 0;
    std::optional<uint64_t> room;
    EXPECT_FALSE(Decode_Memory_Question("short", peak, room));
}

}  // namespace
