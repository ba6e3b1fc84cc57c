/*
 * Assembles TIFF files from a plan of directories, entries and blobs that refer to each other by
 * index. A reference stays symbolic until tiffBuilder::Build, which first gives everything a
 * position and then writes the bytes, so a plan may point at parts added later. Entry values and
 * out-of-line data use the builder's byte order, while ready-made bytes are copied as they are.
 */
#include "tests/support/tiff_builder.h"

#include <fstream>
#include <stdexcept>

// Holds only the index; Build turns it into the directory's position plus the offset base plus
// this addend.
tiffValue tiffValue::Directory(int directory, int64_t plus)
{
    tiffValue value(plus);
    value.what = kind::directory;
    value.id = directory;
    return value;
}

// The addend can point inside the blob: with the blob at 200 and an offset base of 0, plus 16
// resolves to 216.
tiffValue tiffValue::Blob(int blob, int64_t plus)
{
    tiffValue value(plus);
    value.what = kind::blob;
    value.id = blob;
    return value;
}

// The width of one tiffValue, not of one TIFF element: a rational takes 8 bytes but is given as
// two values of 4. Types not listed count as single bytes.
uint32_t Value_Width(uint16_t type)
{
    switch (type) {
    case tiffType::SHORT:
    case tiffType::SSHORT:
        return 2;
    case tiffType::LONG:
    case tiffType::SLONG:
    case tiffType::FLOAT:
    case tiffType::RATIONAL:
    case tiffType::SRATIONAL:
        return 4;
    case tiffType::DOUBLE:
        return 8;
    default:
        return 1;
    }
}

tiffEntryPlan Entry(uint16_t tag, uint16_t type, std::vector<tiffValue> values)
{
    tiffEntryPlan entry;
    entry.tag = tag;
    entry.type = type;
    // Numerator and denominator are separate values, so four values make a count of 2.
    bool rational = type == tiffType::RATIONAL || type == tiffType::SRATIONAL;
    entry.count = static_cast<uint32_t>(rational ? values.size() / 2 : values.size());
    entry.values = std::move(values);
    return entry;
}

tiffEntryPlan Entry_Ascii(uint16_t tag, const std::string& text)
{
    // The count includes the closing 0 byte, so "Ab" has count 3 and still fits inside the entry.
    return Entry_Bytes(tag, tiffType::ASCII, static_cast<uint32_t>(text.size() + 1), text + std::string(1, '\0'));
}

// The count is written as given and never compared with the bytes, so the two may disagree. The
// bytes must already be in the file's order.
tiffEntryPlan Entry_Bytes(uint16_t tag, uint16_t type, uint32_t count, const std::string& bytes)
{
    tiffEntryPlan entry;
    entry.tag = tag;
    entry.type = type;
    entry.count = count;
    entry.bytes = bytes;
    return entry;
}

// The field is written as one 4-byte number and no data is laid out for it, whatever type and
// count say. In MM order a 5 becomes 00 00 00 05, unlike a SHORT stored by Entry, which gives 00
// 05 00 00.
tiffEntryPlan Entry_Field(uint16_t tag, uint16_t type, uint32_t count, tiffValue field)
{
    tiffEntryPlan entry;
    entry.tag = tag;
    entry.type = type;
    entry.count = count;
    entry.fieldGiven = true;
    entry.field = field;
    return entry;
}

int tiffBuilder::Add_Directory()
{
    directories.emplace_back();
    return static_cast<int>(directories.size() - 1);
}

// Appends without sorting or looking for duplicates, so the caller decides the order; an unknown
// directory index throws.
void tiffBuilder::Add_Entry(int directory, const tiffEntryPlan& entry)
{
    directories.at(static_cast<size_t>(directory)).entries.push_back(entry);
}

// Relies on entries in ascending tag order: with 256, 258 and 273 present, 257 goes in before 258.
// The search stops at the first larger tag, so an equal tag after it would not be found.
void tiffBuilder::Set_Entry(int directory, const tiffEntryPlan& entry)
{
    std::vector<tiffEntryPlan>& entries = directories.at(static_cast<size_t>(directory)).entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->tag == entry.tag) {
            *it = entry;
            return;
        }
        if (it->tag > entry.tag) {
            entries.insert(it, entry);
            return;
        }
    }
    entries.push_back(entry);
}

void tiffBuilder::Remove_Entry(int directory, uint16_t tag)
{
    std::vector<tiffEntryPlan>& entries = directories.at(static_cast<size_t>(directory)).entries;
    // Removes every entry of the tag; erase returns the next position, so the iterator advances
    // only when nothing was erased.
    for (auto it = entries.begin(); it != entries.end();)
        it = it->tag == tag ? entries.erase(it) : it + 1;
}

void tiffBuilder::Set_Next(int directory, tiffValue next)
{
    directories.at(static_cast<size_t>(directory)).next = next;
}

void tiffBuilder::Set_First(tiffValue value)
{
    // A separate flag lets any value, 0 included, replace the default offset of the first
    // directory.
    firstGiven = true;
    first = value;
}

int tiffBuilder::Add_Blob(const std::string& bytes)
{
    blobs.push_back(blob{bytes, bytes.size(), nullptr});
    return static_cast<int>(blobs.size() - 1);
}

// For content that depends on its own position. The size is needed up front because the layout is
// fixed before make is called, and the offset passed to make includes the offset base.
int tiffBuilder::Add_Placed_Blob(uint64_t size, std::function<std::string(uint64_t offset)> make)
{
    blobs.push_back(blob{std::string(), size, std::move(make)});
    return static_cast<int>(blobs.size() - 1);
}

// Writes the low bytes of the value and drops the rest. 0x1234 in two bytes is 34 12 for II and 12
// 34 for MM.
std::string tiffBuilder::Encode(uint64_t value, uint32_t width) const
{
    std::string bytes(width, '\0');
    for (uint32_t i = 0; i < width; ++i) {
        char byte = static_cast<char>((value >> (8 * i)) & 0xFF);
        bytes[order == tiffOrder::II ? i : width - 1 - i] = byte;
    }
    return bytes;
}

namespace {

// Rounds up to an even offset, as TIFF wants for directories and values: 7 becomes 8, and 8 stays.
uint64_t Even(uint64_t position) { return (position + 1) & ~uint64_t{1}; }

// Must agree with valueBytes in Build, which writes into the space reserved from this size. In
// both, values take precedence over bytes when there are any.
uint64_t Data_Size(const tiffEntryPlan& entry)
{
    return entry.values.empty() ? entry.bytes.size() : entry.values.size() * Value_Width(entry.type);
}

}  // namespace

std::string tiffBuilder::Build() const
{
    // First pass: where everything goes.
    std::vector<uint64_t> directoryAt(directories.size());
    std::vector<std::vector<uint64_t>> dataAt(directories.size());
    std::vector<uint64_t> blobAt(blobs.size());
    // The header takes 8 bytes: order mark, the number 42 and the offset of the first directory.
    uint64_t size = 8;
    for (size_t d = 0; d < directories.size(); ++d) {
        size = directoryAt[d] = Even(size);
        // Two bytes of entry count, 12 per entry and 4 for the next directory. Three entries at
        // offset 8 end at 50, where the first value longer than 4 bytes would go.
        size += 2 + 12 * directories[d].entries.size() + 4;
        for (const tiffEntryPlan& entry : directories[d].entries) {
            uint64_t length = entry.fieldGiven ? 0 : Data_Size(entry);
            if (length > 4) {
                size = Even(size);
                dataAt[d].push_back(size);
                size += length;
            } else {
                // The placeholder keeps dataAt in step with the entries, since the second pass
                // looks positions up by entry index.
                dataAt[d].push_back(0);
            }
        }
    }
    for (size_t b = 0; b < blobs.size(); ++b) {
        size = blobAt[b] = Even(size);
        size += blobs[b].size;
    }

    auto resolve = [&](const tiffValue& value) -> uint64_t {
        uint64_t base = 0;
        if (value.what == tiffValue::kind::directory)
            base = directoryAt.at(static_cast<size_t>(value.id));
        else if (value.what == tiffValue::kind::blob)
            base = blobAt.at(static_cast<size_t>(value.id));
        if (value.what == tiffValue::kind::number)
            return static_cast<uint64_t>(value.number);
        // Plain numbers were returned above without the offset base; only references get it. A
        // negative addend wraps in unsigned arithmetic and so still subtracts.
        return base + offsetBase + static_cast<uint64_t>(value.number);
    };
    auto valueBytes = [&](const tiffEntryPlan& entry) {
        if (entry.values.empty())
            return entry.bytes;
        std::string bytes;
        for (const tiffValue& value : entry.values)
            bytes += Encode(resolve(value), Value_Width(entry.type));
        return bytes;
    };

    // Second pass: the bytes.
    std::string file(size, '\0');
    // Replaces exactly as many bytes as it writes, so within the laid-out file the length and
    // later positions do not move. Padding keeps its initial 0.
    auto put = [&file](uint64_t at, const std::string& bytes) { file.replace(at, bytes.size(), bytes); };
    put(0, order == tiffOrder::II ? "II" : "MM");
    put(2, Encode(42, 2));
    if (firstGiven)
        put(4, Encode(resolve(first), 4));
    else if (!directories.empty())
        put(4, Encode(directoryAt[0] + offsetBase, 4));
    for (size_t d = 0; d < directories.size(); ++d) {
        const std::vector<tiffEntryPlan>& entries = directories[d].entries;
        uint64_t at = directoryAt[d];
        put(at, Encode(entries.size(), 2));
        for (size_t i = 0; i < entries.size(); ++i) {
            const tiffEntryPlan& entry = entries[i];
            uint64_t slot = at + 2 + 12 * i;
            put(slot, Encode(entry.tag, 2));
            put(slot + 2, Encode(entry.type, 2));
            put(slot + 4, Encode(entry.count, 4));
            if (entry.fieldGiven) {
                put(slot + 8, Encode(resolve(entry.field), 4));
                continue;
            }
            std::string bytes = valueBytes(entry);
            if (bytes.size() > 4) {
                put(slot + 8, Encode(dataAt[d][i] + offsetBase, 4));
                put(dataAt[d][i], bytes);
            } else {
                // Short values sit at the start of the field and the rest stays 0, in either byte
                // order.
                put(slot + 8, bytes);
            }
        }
        put(at + 2 + 12 * entries.size(), Encode(resolve(directories[d].next), 4));
    }
    for (size_t b = 0; b < blobs.size(); ++b) {
        std::string bytes = blobs[b].make ? blobs[b].make(blobAt[b] + offsetBase) : blobs[b].bytes;
        // A longer result would overwrite what follows it, and a shorter one would leave a gap, so
        // a mismatch stops the build.
        if (bytes.size() != blobs[b].size)
            throw std::logic_error("placed blob of another size than announced");
        put(blobAt[b], bytes);
    }
    return file;
}

std::string One_Directory(const std::vector<tiffEntryPlan>& entries, tiffOrder order)
{
    tiffBuilder builder(order);
    int directory = builder.Add_Directory();
    for (const tiffEntryPlan& entry : entries)
        builder.Add_Entry(directory, entry);
    return builder.Build();
}

// Takes ints so that values from 128 to 255 need no casts and 0 bytes do not end the data as they
// would in a C string.
std::string Bytes_Of(std::initializer_list<int> bytes)
{
    std::string result;
    for (int byte : bytes)
        result.push_back(static_cast<char>(byte));
    return result;
}

void Write_File(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a write error that shows up only then is
    // reported too.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}
