#include "decompress/nef_huffman_parallel.h"

#include "core/memory.h"
#include "core/parallel.h"
#include "decompress/huffman_checks.h"
#include "decompress/huffman_rows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <memory>
#include <new>

namespace {

// Differences are kept in blocks of a piece's room, taken as it needs them.
constexpr uint32_t blockSamples = 4096;
// The first codes of each piece whose start is recorded: decoders started
// inside these streams meet the true decoding within about a thousand
// bits, far fewer than 4096 codes take.
constexpr uint32_t recordedStarts = 4096;
// The start of every so many codes is kept too, to find where a part of
// the image ends without decoding a piece again from its start.
constexpr uint32_t markEvery = 256;
// A piece's room holds this many times the part's average samples for its
// bits, so that denser stretches of the picture still fit.
constexpr uint64_t roomPerAverage = 2;
// The join decodes at most this share of a part's samples itself, beside
// the codes before each meeting: a stream whose pieces never meet goes to
// one thread after little more than the pieces' time.
constexpr uint64_t carryShare = 8;
// Pieces per worker, so that a worker held up elsewhere delays the end less.
constexpr int piecesPerWorker = 8;
// Every difference of the six codes takes at most this many bits.
constexpr uint64_t mostBitsPerDifference = 28;
// How far beyond an even density's share of the bits the pieces of a part
// above a split row reach at first.
constexpr double estimateMargin = 1.0 / 8;
// Rounds of pieces a part takes at most, the last reaching the part's end.
constexpr int maxRounds = 3;

uint64_t Blocks_For(uint64_t samples) { return (samples + blockSamples - 1) / blockSamples; }

// Bytes a decoder reads beyond the byte of the last bit it starts a code
// at: the code itself and the 8 bytes a refill loads, with room to spare.
constexpr uint64_t readAhead = 32;
// What the join loads at a time when it decodes beyond the pieces.
constexpr uint64_t joinLoadBytes = 64 * 1024;

// Has bytes [begin, end) of the stream loaded, end cut to the stream.
void Load(const huffmanParallelPlan& plan, uint64_t begin, uint64_t end, size_t size)
{
    end = std::min<uint64_t>(end, size);
    if (plan.loader != nullptr && begin < end)
        plan.loader->Load(begin, end);
}

// A bit reader standing at bit `bit` of the stream, with its position
// counted from the stream's start.
struct placedReader {
    bitReader reader;
    uint64_t base;  // the stream's bits before the reader's first byte

    placedReader(const uint8_t* stream, size_t size, uint64_t bit)
        : reader(stream + bit / 8, size - bit / 8), base(bit / 8 * 8)
    {
        reader.Refill();
        reader.Skip(static_cast<int>(bit % 8));
    }
    uint64_t Position() const { return base + reader.Consumed(); }
};

// The pieces are taken in lanes: lane l holds the consecutive pieces
// [l * per, (l + 1) * per), and the pieces are taken the first of every
// lane, then the second of every lane, and so on. The pieces decoded at
// the same time then lie far apart in the stream and in their rooms, so
// that the threads fault in different huge pages instead of waiting in
// turn for the same one.
class pieceLanes {
public:
    pieceLanes(size_t pieces, int workers)
        : lanes(std::max<size_t>(1, std::min(pieces, static_cast<size_t>(std::max(workers, 1))))),
          per((pieces + lanes - 1) / lanes)
    {
        order.reserve(pieces);
        for (size_t r = 0; r < per; ++r)
            for (size_t l = 0; l < lanes; ++l)
                if (l * per + r < pieces)
                    order.push_back(l * per + r);
    }
    size_t Count() const { return lanes; }
    // Piece j is in lane j / Per_Lane().
    size_t Per_Lane() const { return per; }
    // The piece taken `taken`-th.
    size_t Piece(size_t taken) const { return order[taken]; }

private:
    size_t lanes;
    size_t per;
    std::vector<size_t> order;
};

// Each piece may take up to its quota of blocks, in proportion to its
// bits and twice the part's average density, so that what a piece keeps
// never depends on how fast the others run. A piece denser than that stops
// where its quota ends and the join decodes the rest on its thread. The
// blocks of each lane's pieces come from the lane's own stretch of one
// allocation, in the order they are asked for, so that the pages touched
// are about the blocks written: quotas left unused cost no memory, and no
// page is given back while the workers run, which would stop them all to
// flush their address translations.
class diffArena {
public:
    bool Allocate(const std::vector<uint64_t>& quotas, const pieceLanes& lanes)
    {
        quota = quotas;
        perLane = lanes.Per_Lane();
        std::vector<uint64_t> laneBlocks(lanes.Count(), 0);
        for (size_t j = 0; j < quotas.size(); ++j)
            laneBlocks[j / perLane] += quotas[j];
        next.reset(new std::atomic<uint64_t>[lanes.Count()]);
        uint64_t blocks = 0;
        for (size_t l = 0; l < lanes.Count(); ++l) {
            next[l].store(blocks, std::memory_order_relaxed);
            blocks += laneBlocks[l];
        }
        // Touched by all workers at once, aligned to whole huge pages: they
        // fault once per 2 MiB instead of contending for the page tables.
        data.reset(static_cast<int16_t*>(Allocate_Large(blocks * blockSamples * sizeof(int16_t))));
        return data != nullptr;
    }
    void Release() { data.reset(); }
    // Block `taken` of piece j's quota, or nullptr past its end. The
    // quotas of a lane add up to its stretch, so one is always left.
    int16_t* Take(size_t j, uint64_t taken)
    {
        if (taken >= quota[j])
            return nullptr;
        return data.get() + next[j / perLane].fetch_add(1, std::memory_order_relaxed) * blockSamples;
    }

private:
    std::unique_ptr<int16_t[], largeDeleter> data;
    std::vector<uint64_t> quota;
    size_t perLane = 1;                             // pieces of each lane
    std::unique_ptr<std::atomic<uint64_t>[]> next;  // each lane's next block
};

// One piece: the codes that start in bits [begin, end), decoded from begin.
struct piece {
    uint64_t begin = 0, end = 0;
    std::vector<int16_t*> blocks;
    uint64_t count = 0;            // differences kept, each inside the stream
    uint64_t after = 0;            // the bit after the last of them
    bool streamEnded = false;      // the next code's bits reach past the stream
    bool truncated = false;        // its room ran out before the piece's end
    std::vector<uint32_t> starts;  // where the first codes start, from begin
    std::vector<uint64_t> marks;   // where code k * markEvery starts
};

// `count` codes into `out`, two at a time, with no check (the caller
// knows they lie well inside the stream).
template <class table>
void Decode_Run(bitReader& r, const table& code, uint64_t count, int16_t* out)
{
    for (uint64_t k = 0; k < count; k += 2) {
        r.Refill_Unchecked();
        out[k] = static_cast<int16_t>(code.Decode(r));
        out[k + 1] = static_cast<int16_t>(code.Decode(r));
    }
}

// A code of the part: its table, and which of the six it is, for the wide
// table.
struct partCode {
    const differenceTable& table;
    nefCodeTable which;
};

// When at least this share of a piece's first codes (with their extra
// bits) take more bits than the table looks up at once, it decodes the
// rest with the wide table: a quarter of a noisy picture's codes are such,
// a tenth of a smooth one's.
constexpr uint32_t wideShare = 6;  // one in six

void Decode_Piece(const uint8_t* stream, size_t size, uint64_t streamBits, const partCode& part, diffArena& arena,
                  size_t index, piece& w)
{
    const differenceTable& code = part.table;
    placedReader at(stream, size, w.begin);
    bitReader& r = at.reader;
    const uint64_t maxBits = static_cast<uint64_t>(code.Max_Bits());
    const wideDifferenceTable* wide = nullptr;
    uint32_t longCodes = 0;  // of the first, those beyond one look-up
    w.starts.reserve(recordedStarts);
    int16_t* block = nullptr;
    uint32_t used = blockSamples;
    uint64_t pos = w.begin;
    while (pos < w.end) {
        if (used == blockSamples) {
            block = arena.Take(index, w.blocks.size());
            if (block == nullptr) {
                w.truncated = true;
                break;
            }
            w.blocks.push_back(block);
            used = 0;
        }
        if (w.count % markEvery == 0)
            w.marks.push_back(pos);
        // A run of codes that can reach neither the piece's end, nor the
        // last 16 bytes of the stream, nor the block's end, nor the next
        // mark: no check per code.
        const uint64_t unloaded = r.Bytes_Unloaded();
        uint64_t run = std::min<uint64_t>(blockSamples - used, markEvery - w.count % markEvery);
        run = std::min(run, (w.end - pos) / maxBits);
        run = std::min(run, unloaded > 16 ? (unloaded - 16) * 8 / maxBits : 0);
        run &= ~uint64_t{1};
        if (w.count >= recordedStarts && run >= 2) {
            if (wide != nullptr)
                Decode_Run(r, *wide, run, block + used);
            else
                Decode_Run(r, code, run, block + used);
            used += static_cast<uint32_t>(run);
            w.count += run;
            pos = at.Position();
            continue;
        }
        if (w.count < recordedStarts)
            w.starts.push_back(static_cast<uint32_t>(pos - w.begin));
        r.Refill();
        const int32_t d = code.Decode(r);
        const uint64_t next = at.Position();
        if (next > streamBits) {
            w.streamEnded = true;
            break;
        }
        block[used++] = static_cast<int16_t>(d);
        ++w.count;
        if (w.count <= recordedStarts) {
            longCodes += next - pos > static_cast<uint64_t>(differenceTable::indexBits) ? 1 : 0;
            if (w.count == recordedStarts && longCodes * wideShare >= recordedStarts)
                wide = &Wide_Difference_Table(part.which);
        }
        pos = next;
    }
    w.after = pos;
}

// Where bit `code` of a piece's codes ends: decoded again from its mark.
uint64_t End_Of_Code(const uint8_t* stream, size_t size, const differenceTable& code, const piece& w, uint64_t index)
{
    placedReader at(stream, size, w.marks[index / markEvery]);
    for (uint64_t i = index / markEvery * markEvery; i <= index; ++i) {
        at.reader.Refill();
        code.Decode(at.reader);
    }
    return at.Position();
}

// A run of the true decoding's differences, from `slot` of the part on:
// kept by a piece, or decoded by the join between pieces.
struct segment {
    uint64_t slot = 0;
    uint64_t count = 0;
    const piece* from = nullptr;  // nullptr: the chain's carried differences hold them
    uint64_t first = 0;           // index of the first in the piece, or in `carried`
};

// The true decoding of a part, as the pieces' work and the runs between.
struct chain {
    std::vector<segment> segments;
    std::vector<int16_t> carried;  // what the join decoded itself, never moved once reserved
    uint64_t decoded = 0;          // differences inside the stream, up to the part's samples
    uint64_t endBit = 0;           // after the last of them, when all are there
    bool oneThread = false;        // the pieces' work cannot be joined: decode on one thread
    bool shortOfPieces = false;    // the last piece ended before the part's end could be found

    // Copies differences [slot, slot + count) out, all inside one part.
    void Copy(uint64_t slot, uint64_t count, int16_t* out) const
    {
        if (count == 0)
            return;
        auto at = std::upper_bound(segments.begin(), segments.end(), slot,
                                   [](uint64_t s, const segment& g) { return s < g.slot; }) -
            1;
        while (count > 0) {
            const uint64_t offset = slot - at->slot;
            const uint64_t n = std::min(count, at->count - offset);
            if (at->from == nullptr) {
                std::copy_n(carried.data() + at->first + offset, n, out);
            } else {
                for (uint64_t i = 0; i < n;) {
                    const uint64_t index = at->first + offset + i;
                    const uint64_t inBlock = std::min<uint64_t>(n - i, blockSamples - index % blockSamples);
                    std::copy_n(at->from->blocks[index / blockSamples] + index % blockSamples, inBlock, out + i);
                    i += inBlock;
                }
            }
            out += n;
            slot += n;
            count -= n;
            ++at;
        }
    }
};

// Joins the pieces' work into the true decoding of `need` differences.
// From the end of each piece's true codes the join decodes on, on its own
// thread, until a code starts where one recorded by a later piece starts:
// from there that piece's codes are the true ones. A piece passed without
// meeting it (decoders that stay out of step, or a piece whose room ran
// out) is decoded so too, up to `carryLimit` differences in all. The
// pieces cover bits up to `covered`; the part may reach on to `limit`.
chain Join_Pieces(const uint8_t* stream, size_t size, uint64_t streamBits, uint64_t covered, uint64_t limit,
                  const differenceTable& code, const std::vector<piece>& pieces, uint64_t need, uint64_t carryLimit,
                  const huffmanParallelPlan& plan, huffmanParallelReport* report)
{
    // The pieces had their bytes loaded; what the join decodes beyond
    // them it loads as it goes.
    uint64_t loaded = covered / 8 + readAhead;
    chain c;
    c.carried.reserve(carryLimit);
    uint64_t first = 0;  // the first of the current piece's codes that is true
    for (size_t j = 0; j < pieces.size();) {
        const piece& w = pieces[j];
        const uint64_t take = std::min(w.count - std::min(first, w.count), need - c.decoded);
        if (take > 0)
            c.segments.push_back(segment{c.decoded, take, &w, first});
        c.decoded += take;
        if (c.decoded == need) {
            c.endBit = End_Of_Code(stream, size, code, w, first + take - 1);
            return c;
        }
        if (w.streamEnded)
            return c;
        if (!w.truncated && j + 1 == pieces.size()) {
            // The last piece ends at the stream's end or past the last bit
            // the part can take; short of either, something was missed,
            // unless the pieces stop short of that bit.
            if (covered < limit)
                c.shortOfPieces = true;
            else
                c.oneThread = limit < streamBits;
            return c;
        }
        const uint64_t runFirst = c.carried.size();
        placedReader at(stream, size, w.after);
        size_t t = j + 1, m = 0, mark = 0;
        bool met = false;
        for (;;) {
            const uint64_t pos = at.Position();
            while (t < pieces.size() && pos >= pieces[t].after && !pieces[t].streamEnded) {
                ++t;  // passed without meeting: try the next
                m = mark = 0;
            }
            if (t < pieces.size()) {
                const piece& next = pieces[t];
                while (m < next.starts.size() && next.begin + next.starts[m] < pos)
                    ++m;
                while (mark < next.marks.size() && next.marks[mark] < pos)
                    ++mark;
                if (m < next.starts.size() && next.begin + next.starts[m] == pos) {
                    met = true;
                    break;
                }
                if (mark < next.marks.size() && next.marks[mark] == pos) {
                    m = mark * markEvery;  // met further on, at one of the marks
                    met = true;
                    break;
                }
            }
            if (c.carried.size() == carryLimit) {
                c.oneThread = true;
                return c;
            }
            if (pos / 8 + readAhead > loaded) {
                Load(plan, loaded, loaded + joinLoadBytes, size);
                loaded += joinLoadBytes;
            }
            at.reader.Refill();
            const int32_t d = code.Decode(at.reader);
            const uint64_t end = at.Position();
            if (end > streamBits)
                break;  // the stream ends inside this code
            c.carried.push_back(static_cast<int16_t>(d));
            if (c.decoded + c.carried.size() - runFirst == need) {
                c.endBit = end;
                break;
            }
        }
        const uint64_t run = c.carried.size() - runFirst;
        if (run > 0)
            c.segments.push_back(segment{c.decoded, run, nullptr, runFirst});
        c.decoded += run;
        if (!met)
            return c;
        if (report != nullptr) {
            report->syncBits.push_back(at.Position() - pieces[t].begin);
            report->carried += static_cast<int>(t - j - 1);
            report->outOfRoom += w.truncated ? 1 : 0;
        }
        first = m;
        j = t;
    }
    return c;
}

// Rows handed to the target through the one-thread decoding.
class oneThreadRows : public huffmanRowTarget {
public:
    oneThreadRows(huffmanRows& rows, uint32_t width) : rows(rows), line(width) { }
    uint16_t* Row(uint32_t row) override { return current = rows.Row(row, line.data()); }
    void Row_Done(uint32_t row) override { rows.Row_Done(row, current); }

private:
    huffmanRows& rows;
    std::vector<uint16_t> line;
    uint16_t* current = nullptr;
};

struct partEnd {
    uint64_t decoded = 0;  // samples of the part decoded
    uint64_t endBit = 0;   // after the last, when the part is complete
};

struct decoding {
    const uint8_t* stream;
    size_t size;
    uint64_t streamBits;
    uint32_t width;
    uint32_t height;
    huffmanParallelPlan plan;
    huffmanRows& rows;
    huffmanParallelReport* report;
};

int Piece_Count(uint64_t bits, const huffmanParallelPlan& plan)
{
    const uint64_t most = static_cast<uint64_t>(std::max(plan.workers, 1)) * piecesPerWorker;
    return static_cast<int>(std::min(most, bits / (8 * std::max<uint64_t>(plan.pieceBytes, 1))));
}

// Each piece's room, in blocks: its share by bits of `samples`, at
// roomPerAverage times the average, beside its codes before the meeting
// point and a block begun.
std::vector<uint64_t> Room_Of_Pieces(uint64_t samples, uint64_t bits, int pieces)
{
    std::vector<uint64_t> quotas(static_cast<size_t>(pieces));
    for (int j = 0; j < pieces; ++j) {
        const uint64_t pieceBits = Chunk_Begin(bits, pieces, j + 1) - Chunk_Begin(bits, pieces, j);
        const uint64_t share = static_cast<uint64_t>(
            std::ceil(static_cast<double>(samples) * static_cast<double>(pieceBits) / static_cast<double>(bits)));
        quotas[j] = Blocks_For(roomPerAverage * share) + Blocks_For(recordedStarts) + 2;
    }
    return quotas;
}

uint64_t Carry_Limit(uint64_t need, int pieces)
{
    return std::min(need, need / carryShare + uint64_t(pieces) * recordedStarts);
}

template <bool withCurve>
partEnd Decode_Part_On_One_Thread(const decoding& d, uint64_t startBit, uint32_t firstRow, uint32_t endRow,
                                  const differenceTable& code, predictors& p, const sampleMap<withCurve>& map)
{
    if (d.report != nullptr)
        d.report->oneThread = true;
    Load(d.plan, startBit / 8, d.size, d.size);
    placedReader at(d.stream, d.size, startBit);
    // Decode_Rows refills on its own; the reader stands at startBit.
    oneThreadRows target(d.rows, d.width);
    partEnd end;
    end.decoded = Decode_Rows(at.reader, d.streamBits - at.base, code, p, firstRow, endRow, d.width, map, target);
    end.endBit = at.Position();
    return end;
}

// Rows [firstRow, endRow), one code, from bit startBit and the predictors
// as the rows above leave them.
//
// The pieces may cover the stream past the part's end as far as the part's
// samples could reach; the rooms share out the rows from firstRow on by
// bits. What each piece keeps depends only on its bits, the rounds only on
// what the join found, and the join runs on one thread, so the same stream
// always takes the same path.
template <bool withCurve>
partEnd Decode_Part(const decoding& d, uint64_t startBit, uint32_t firstRow, uint32_t endRow, const partCode& part,
                    predictors& p, const sampleMap<withCurve>& map)
{
    const differenceTable& code = part.table;
    const uint32_t width = d.width;
    const uint64_t rest = static_cast<uint64_t>(d.height - firstRow) * width;
    const uint64_t need = static_cast<uint64_t>(endRow - firstRow) * width;
    const uint64_t maxBits = static_cast<uint64_t>(code.Max_Bits());
    const uint64_t left = d.streamBits - std::min(startBit, d.streamBits);
    const uint64_t limit = need < left / maxBits ? startBit + need * maxBits : d.streamBits;
    const int pieceCount = Piece_Count(limit - std::min(startBit, limit), d.plan);
    if (pieceCount < 2 || startBit >= d.streamBits)
        return Decode_Part_On_One_Thread(d, startBit, firstRow, endRow, code, p, map);

    // Above a split row the part's end lies well before the stream's: the
    // pieces first cover the bits the part's share of the rest of the
    // image would take at an even density, and a margin. When the part's
    // end is not among them, the next round covers what the rest of its
    // samples take at the density met so far, and the last round the rest.
    const uint64_t bits = limit - startBit;
    const uint64_t step = static_cast<uint64_t>(code.Step());
    const uint64_t samples = std::min(rest, bits);
    auto countFor = [&](uint64_t rangeBits) {
        return std::max(2,
                        static_cast<int>(std::ceil(static_cast<double>(pieceCount) * static_cast<double>(rangeBits) /
                                                   static_cast<double>(bits))));
    };
    // The end of a round over bits [from, ...) reaching `estimate` bits on,
    // or the part's last bit when that is near.
    auto roundEnd = [&](uint64_t from, double estimate, int round) {
        const double to = static_cast<double>(from) + estimate * (1.0 + estimateMargin);
        if (round + 1 == maxRounds || to >= static_cast<double>(bits) * (1.0 - estimateMargin))
            return bits;
        const uint64_t end = static_cast<uint64_t>(to) / step * step;
        return end > from ? end : bits;
    };
    std::vector<piece> pieces;
    pieces.reserve(static_cast<size_t>(pieceCount + 2 * maxRounds));
    diffArena arenas[maxRounds];
    // Pieces over bits [from, to) of the part, in a room of their own.
    auto run = [&](diffArena& arena, uint64_t from, uint64_t to) {
        const int count = countFor(to - from);
        const uint64_t share = static_cast<uint64_t>(
            std::ceil(static_cast<double>(samples) * static_cast<double>(to - from) / static_cast<double>(bits)));
        const pieceLanes lanes(static_cast<size_t>(count), d.plan.workers);
        if (!arena.Allocate(Room_Of_Pieces(share, to - from, count), lanes))
            return false;
        const size_t first = pieces.size();
        pieces.resize(first + static_cast<size_t>(count));
        for (int j = 0; j < count; ++j) {
            piece& w = pieces[first + static_cast<size_t>(j)];
            w.begin = startBit + from + Chunk_Begin(to - from, count, j) / step * step;
            w.end = startBit + from + Chunk_Begin(to - from, count, j + 1) / step * step;
        }
        pieces.back().end = startBit + to;
        Parallel_For(static_cast<size_t>(count), d.plan.workers, [&](int, size_t begin, size_t end) {
            for (size_t taken = begin; taken < end; ++taken) {
                const size_t j = lanes.Piece(taken);
                piece& w = pieces[first + j];
                Load(d.plan, w.begin / 8, w.end / 8 + readAhead, d.size);
                Decode_Piece(d.stream, d.size, d.streamBits, part, arena, j, w);
            }
        });
        return true;
    };
    chain joined;
    uint64_t covered = 0;
    for (int round = 0; round < maxRounds; ++round) {
        const uint64_t to = round == 0
            ? (need < rest
                   ? roundEnd(0, static_cast<double>(bits) * static_cast<double>(need) / static_cast<double>(rest),
                              round)
                   : bits)
            : joined.decoded == 0 ? bits
                                  : roundEnd(covered,
                                             static_cast<double>(need - joined.decoded) * static_cast<double>(covered) /
                                                 static_cast<double>(joined.decoded),
                                             round);
        joined = chain();
        if (round > 0 && d.report != nullptr) {
            d.report->extended += 1;
            d.report->syncBits.clear();
            d.report->carried = d.report->outOfRoom = 0;
        }
        if (!run(arenas[round], covered, to)) {
            pieces = std::vector<piece>();
            for (diffArena& arena : arenas)
                arena.Release();
            return Decode_Part_On_One_Thread(d, startBit, firstRow, endRow, code, p, map);
        }
        covered = to;
        joined = Join_Pieces(d.stream, d.size, d.streamBits, startBit + covered, limit, code, pieces, need,
                             Carry_Limit(need, pieceCount), d.plan, d.report);
        if (!joined.shortOfPieces)
            break;
    }
    if (d.report != nullptr)
        d.report->pieces = static_cast<int>(pieces.size());
    if (joined.oneThread) {
        // The pieces and their blocks are let go before the part is decoded
        // again (the blocks kept for the next large buffer).
        joined = chain();
        pieces = std::vector<piece>();
        for (diffArena& arena : arenas)
            arena.Release();
        return Decode_Part_On_One_Thread(d, startBit, firstRow, endRow, code, p, map);
    }
    // The first two columns' sums run down the rows; the rest restart
    // from them on every row.
    const uint32_t rowCount =
        static_cast<uint32_t>(joined.decoded == need ? endRow - firstRow : joined.decoded / width + 1);
    // Their differences are gathered on the workers (each a look-up in
    // the chain, far apart in memory), then summed down in order.
    std::vector<int16_t> firstTwoDifferences(2 * static_cast<size_t>(rowCount), 0);
    Parallel_For(rowCount, d.plan.workers, [&](int, size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            const uint64_t slot = static_cast<uint64_t>(r) * width;
            const uint64_t here = std::min<uint64_t>(2, joined.decoded - std::min(joined.decoded, slot));
            joined.Copy(slot, here, &firstTwoDifferences[2 * r]);
        }
    });
    std::vector<uint16_t> firstTwo(2 * static_cast<size_t>(rowCount));
    for (uint32_t r = 0; r < rowCount; ++r) {
        const uint64_t slot = static_cast<uint64_t>(r) * width;
        const uint64_t here = std::min<uint64_t>(2, joined.decoded - std::min(joined.decoded, slot));
        uint16_t* vertical = p.vertical[(firstRow + r) & 1];
        for (uint64_t k = 0; k < here; ++k)
            vertical[k] = Add(vertical[k], firstTwoDifferences[2 * r + k]);
        firstTwo[2 * r] = vertical[0];
        firstTwo[2 * r + 1] = vertical[1];
    }
    Parallel_For(rowCount, d.plan.workers, [&](int, size_t begin, size_t end) {
        std::vector<int16_t> differences(width);
        std::vector<uint16_t> scratch(width);
        for (size_t r = begin; r < end; ++r) {
            const uint64_t slot = static_cast<uint64_t>(r) * width;
            const uint32_t here = static_cast<uint32_t>(std::min<uint64_t>(width, joined.decoded - slot));
            joined.Copy(slot, here, differences.data());
            const uint32_t row = firstRow + static_cast<uint32_t>(r);
            uint16_t* line = d.rows.Row(row, scratch.data());
            // h[c] = h[c - 2] + d[c], from the first two columns' sums.
            uint16_t h[2] = {firstTwo[2 * r], firstTwo[2 * r + 1]};
            for (uint32_t c = 0; c < std::min<uint32_t>(here, 2); ++c)
                line[c] = map(h[c]);
            for (uint32_t c = 2; c < here; c += 2) {
                h[0] = Add(h[0], differences[c]);
                line[c] = map(h[0]);
                if (c + 1 < here) {
                    h[1] = Add(h[1], differences[c + 1]);
                    line[c + 1] = map(h[1]);
                }
            }
            std::fill(line + here, line + width, uint16_t{0});
            d.rows.Row_Done(row, line);
        }
    });
    partEnd end;
    end.decoded = joined.decoded;
    end.endBit = joined.endBit;
    return end;
}

template <bool withCurve>
huffmanOutcome Decode(const decoding& d, int bits, const linearizationTable& table, const sampleMap<withCurve>& map)
{
    huffmanStart s = Start_Of(bits, table, d.height);
    huffmanOutcome outcome;
    const partEnd first = Decode_Part(d, 0, 0, s.split, partCode{s.before, s.beforeCode}, s.p, map);
    outcome.decoded = first.decoded;
    // The code changes at the split row, whose first bit is known only now.
    if (first.decoded == static_cast<uint64_t>(s.split) * d.width && s.split < d.height)
        outcome.decoded +=
            Decode_Part(d, first.endBit, s.split, d.height, partCode{s.after, s.afterCode}, s.p, map).decoded;
    outcome.complete = outcome.decoded == static_cast<uint64_t>(d.width) * d.height;
    return outcome;
}

// Rows decoded in place into one width x height array.
class wholeImage : public huffmanRows {
public:
    wholeImage(uint16_t* samples, uint32_t width) : samples(samples), width(width) { }
    uint16_t* Row(uint32_t row, uint16_t*) override { return samples + static_cast<uint64_t>(row) * width; }
    void Row_Done(uint32_t, const uint16_t*) override { }

private:
    uint16_t* samples;
    uint32_t width;
};

}  // namespace

huffmanOutcome Decompress_NEF_Huffman_Parallel(const uint8_t* stream, size_t size, uint32_t width, uint32_t height,
                                               int bits, const linearizationTable& table,
                                               const huffmanParallelPlan& plan, huffmanRows& rows,
                                               huffmanParallelReport* report)
{
    if (plan.workers <= 1) {
        Load(plan, 0, size, size);
        oneThreadRows target(rows, width);
        if (report != nullptr)
            report->oneThread = true;
        return Decompress_NEF_Huffman(stream, size, width, height, bits, table, target);
    }
    Load(plan, 0, 4, size);
    Check_Huffman_Layout(stream, size, width, bits);
    huffmanOutcome outcome;
    // An image without samples asks for no row.
    if (width == 0 || height == 0) {
        outcome.complete = true;
        return outcome;
    }
    const decoding d{stream, size, 8 * static_cast<uint64_t>(size), width, height, plan, rows, report};
    return With_Sample_Map(table, bits, [&](const auto& map) { return Decode(d, bits, table, map); });
}

huffmanOutcome Decompress_NEF_Huffman_Parallel(const uint8_t* stream, size_t size, uint32_t width, uint32_t height,
                                               int bits, const linearizationTable& table,
                                               const huffmanParallelPlan& plan, uint16_t* samples,
                                               huffmanParallelReport* report)
{
    wholeImage target(samples, width);
    const huffmanOutcome outcome =
        Decompress_NEF_Huffman_Parallel(stream, size, width, height, bits, table, plan, target, report);
    const uint64_t total = static_cast<uint64_t>(width) * height;
    if (!outcome.complete)
        std::fill(samples + outcome.decoded, samples + total, uint16_t{0});
    return outcome;
}

uint64_t Huffman_Parallel_Working_Bytes(uint32_t width, uint32_t height, uint64_t streamBytes,
                                        const huffmanParallelPlan& plan)
{
    const uint64_t need = static_cast<uint64_t>(width) * height;
    const uint64_t bits = std::min(8 * streamBytes, need * mostBitsPerDifference);
    const int pieces = Piece_Count(bits, plan);
    // One row of samples on one thread; with several, each thread's row of
    // samples and of differences.
    if (plan.workers <= 1 || pieces < 2)
        return sizeof(uint16_t) * uint64_t{width};
    const uint64_t lines = static_cast<uint64_t>(plan.workers) * width * (sizeof(uint16_t) + sizeof(int16_t));
    const std::vector<uint64_t> rooms = Room_Of_Pieces(std::min(need, bits), bits, pieces);
    // Cut in rounds, the pieces may be up to two more a round, each with
    // its codes before the meeting point, and each may round up to a block
    // more.
    const uint64_t extra = 2 * maxRounds;
    const uint64_t blocks = std::accumulate(rooms.begin(), rooms.end(), uint64_t{0}) + pieces + extra +
        extra * (Blocks_For(recordedStarts) + 2);
    const uint64_t arena = blocks * blockSamples * sizeof(int16_t);
    const uint64_t carried = Carry_Limit(need, pieces) * sizeof(int16_t);
    // Per piece: its recorded starts, two segments of the chain and its
    // place; per block its address, per markEvery samples a mark.
    const uint64_t perPiece = recordedStarts * sizeof(uint32_t) + 2 * sizeof(segment) + sizeof(piece) + 8;
    const uint64_t shared = blocks * (sizeof(int16_t*) + blockSamples / markEvery * sizeof(uint64_t));
    const uint64_t firstTwo = 2 * (sizeof(uint16_t) + sizeof(int16_t)) * uint64_t{height};
    return arena + carried + (static_cast<uint64_t>(pieces) + extra) * perPiece + shared + firstTwo + lines;
}
