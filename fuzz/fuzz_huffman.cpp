// Fuzz target: the Huffman NEF decompressor over arbitrary tables and
// streams (input layout: huffman_fuzz_input.h).
//
// Whatever the bytes, the table is read or refused, and the stream is
// decoded or refused, never reading or writing out of bounds. A decoded
// image holds no sample above the table's white level, the samples after
// the last one decoded are 0, and it is complete exactly when every
// sample was decoded. The decoding on several threads, with pieces small
// enough that fuzzed streams are cut into many, gives the same outcome and
// the same samples, also when the stream's bytes arrive only as the
// decoding asks for them.

#include "decompress/linearization_table.h"
#include "decompress/nef_huffman.h"
#include "decompress/nef_huffman_parallel.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/huffman_fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Copies the stream's bytes as the decoding asks for them into a buffer
// that holds their complement until then, so that a byte read before it
// was asked for shows in the samples.
class lateBytes : public huffmanStreamLoader {
public:
    lateBytes(const uint8_t* stream, size_t size) : stream(stream), size(size), copy(new uint8_t[size]), loaded(size)
    {
        for (size_t i = 0; i < size; ++i)
            copy[i] = static_cast<uint8_t>(~stream[i]);
    }
    void Load(uint64_t begin, uint64_t end) override
    {
        std::lock_guard<std::mutex> one(lock);
        if (begin >= end || end > size)
            __builtin_trap();
        for (uint64_t i = begin; i < end; ++i)
            if (!loaded[i]) {
                copy[i] = stream[i];
                loaded[i] = true;
            }
    }
    const uint8_t* Bytes() const { return copy.get(); }

private:
    const uint8_t* stream;
    size_t size;
    std::unique_ptr<uint8_t[]> copy;
    std::vector<bool> loaded;
    std::mutex lock;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Install_Fuzz_Hooks();
    const huffmanFuzzInput input = Parse_Huffman_Fuzz_Input(data, size);
    // Exact-size copies, so that the sanitizer sees any read past either.
    std::unique_ptr<uint8_t[]> table(new uint8_t[input.table.size()]);
    std::unique_ptr<uint8_t[]> stream(new uint8_t[input.stream.size()]);
    std::copy(input.table.begin(), input.table.end(), table.get());
    std::copy(input.stream.begin(), input.stream.end(), stream.get());
    const size_t total = static_cast<size_t>(input.width) * input.height;
    try {
        const linearizationTable parsed = Read_Linearization_Table(
            input.table.empty() ? nullptr : table.get(), input.table.size(),
            input.littleEndianTable ? byteOrder::littleEndian : byteOrder::bigEndian, input.bits);
        std::unique_ptr<uint16_t[]> samples(new uint16_t[total]);
        const huffmanOutcome outcome = Decompress_NEF_Huffman(stream.get(), input.stream.size(), input.width,
                                                              input.height, input.bits, parsed, samples.get());
        if (outcome.decoded > total || outcome.complete != (outcome.decoded == total))
            __builtin_trap();
        for (size_t i = 0; i < total; ++i)
            if (samples[i] > parsed.whiteLevel || (i >= outcome.decoded && samples[i] != 0))
                __builtin_trap();
        std::unique_ptr<uint16_t[]> again(new uint16_t[total]);
        huffmanParallelPlan plan;
        plan.workers = 3 + static_cast<int>(size % 3);
        plan.pieceBytes = 8 + input.stream.size() / 40;
        // Every other input has the stream arrive as the decoding asks.
        lateBytes late(stream.get(), input.stream.size());
        if (size / 3 % 2 == 0)
            plan.loader = &late;
        const huffmanOutcome parallel =
            Decompress_NEF_Huffman_Parallel(plan.loader != nullptr ? late.Bytes() : stream.get(), input.stream.size(),
                                            input.width, input.height, input.bits, parsed, plan, again.get());
        if (parallel.decoded != outcome.decoded || parallel.complete != outcome.complete ||
            !std::equal(samples.get(), samples.get() + total, again.get()))
            __builtin_trap();
    } catch (const fuzzExit&) {
    }
    return 0;
}
