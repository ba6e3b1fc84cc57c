/*
 * Encodes a picture as PNG, with the compression spread over workers and the file written by the
 * calling thread alone. Write_PNG cuts the turned rows into pieces and, round by round, has
 * Compress_Piece filter and deflate each into its own slot, then writes the slots in picture
 * order. The pieces form a single zlib stream, so the first carries the stream's header and the
 * last its checksum, which is combined from the sums of all pieces. Slots are reused from round to
 * round, so the number held follows the worker count, not the picture's height.
 */
#include "output/png_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <zlib.h>

#include "core/fail.h"
#include "core/parallel.h"

namespace {

// Changing this moves the piece borders, and with them the flushes and the bytes of the file. The
// worker count must stay out of it for the same reason.
constexpr std::size_t Piece_Input_Bytes = std::size_t{1} << 18;
constexpr unsigned char Paeth_Filter = 4;

// Pieces compressed before the calling thread writes them out.
int Round_Pieces(int workers) { return 2 * std::max(workers, 1); }

// The bound zlib gives for a piece, with room for the flush's markers and
// the stream's header or checksum.
uint64_t Piece_Output_Bound(uint64_t inputBytes) { return inputBytes + inputBytes / 1000 + 64 + 6 * 16; }

// Shifts down from the top byte, so the result does not depend on the machine's byte order: 258
// becomes 0, 0, 1, 2.
void Put_Big_Endian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// A chunk: length, type, data, CRC over type and data.
std::string Chunk(const char* type, const std::string& data)
{
    std::string chunk;
    Put_Big_Endian(chunk, static_cast<uint32_t>(data.size()));
    chunk.append(type, 4);
    chunk += data;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    // The data pointer of an empty string, as for IEND, is still not null; given a null pointer,
    // crc32 would return its initial value and lose the type's share.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    Put_Big_Endian(chunk, static_cast<uint32_t>(crc));
    return chunk;
}

// Picks the neighbour closest to left + up - upLeft, ties going to left, then up, an order
// decoders rely on. With left 10, up 20 and upLeft 12 the estimate is 18, the distances are 8, 2
// and 6, and up wins.
unsigned char Paeth(int left, int up, int upLeft)
{
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return static_cast<unsigned char>(left);
    return static_cast<unsigned char>(toUp <= toUpLeft ? up : upLeft);
}

// One row filtered behind the row above it (all zero for the first).
void Filter_Row(const unsigned char* row, const unsigned char* above, std::size_t bytes, std::size_t pixelBytes,
                unsigned char* out)
{
    out[0] = Paeth_Filter;
    for (std::size_t i = 0; i < bytes; ++i) {
        // Stepping back a whole pixel compares a channel with the same channel; the first pixel
        // has nothing to its left, so zeros stand in.
        const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const int upLeft = i >= pixelBytes ? above[i - pixelBytes] : 0;
        // The difference wraps modulo 256: a value of 5 predicted as 250 is stored as 11, and 11 +
        // 250 wraps back to 5. The neighbours are unfiltered values, so out must not overlap the
        // rows.
        out[1 + i] = static_cast<unsigned char>(row[i] - Paeth(left, above[i], upLeft));
    }
}

// Filled by one worker, then read by the calling thread after the round's Parallel_For, so it
// needs no lock.
struct piece {
    std::vector<unsigned char> data;  // the chunk's data
    uLong adler = 1;                  // of the piece's filtered rows
    uLong inputBytes = 0;
    uLong crc = 0;  // over "IDAT" and the data, once complete
};

// Piece `index` of the picture's rows, compressed into out.
bool Compress_Piece(const finishedPicture& picture, int index, int pieceRows, int pieces, piece& out)
{
    const std::size_t rowBytes = Turned_Row_Bytes(picture);
    const std::size_t pixelBytes = Pixel_Bytes(picture);
    // With 200 rows in pieces of 87, piece 2 starts at row 174 and holds the remaining 26.
    const int first = index * pieceRows;
    const int rows = std::min(pieceRows, Turned_Height(picture) - first);
    // The row above the piece, then its own rows.
    std::vector<unsigned char> plain(static_cast<std::size_t>(rows + 1) * rowBytes, 0);
    if (first > 0)
        Copy_Turned_Rows(picture, first - 1, 1, plain.data());
    Copy_Turned_Rows(picture, first, rows, plain.data() + rowBytes);
    std::vector<unsigned char> filtered(static_cast<std::size_t>(rows) * (rowBytes + 1));
    for (int row = 0; row < rows; ++row)
        Filter_Row(plain.data() + static_cast<std::size_t>(row + 1) * rowBytes,
                   plain.data() + static_cast<std::size_t>(row) * rowBytes, rowBytes, pixelBytes,
                   filtered.data() + static_cast<std::size_t>(row) * (rowBytes + 1));

    const bool last = index == pieces - 1;
    out.inputBytes = static_cast<uLong>(filtered.size());
    // Each piece is summed from Adler-32's starting value, not from its predecessor's sum, as
    // adler32_combine expects.
    out.adler = adler32(adler32(0L, Z_NULL, 0), filtered.data(), static_cast<uInt>(filtered.size()));
    out.data.assign(Piece_Output_Bound(filtered.size()), 0);
    std::size_t start = 0;
    if (index == 0) {
        // The zlib header: deflate with a 32 KiB window, the fastest level.
        out.data[0] = 0x78;
        out.data[1] = 0x01;
        start = 2;
    }
    // Negative window bits ask for raw deflate without header or checksum, which would otherwise
    // appear in the middle of the joined stream.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    stream.next_in = filtered.data();
    stream.avail_in = static_cast<uInt>(filtered.size());
    stream.next_out = out.data.data() + start;
    stream.avail_out = static_cast<uInt>(out.data.size() - start);
    // A full flush ends on a byte boundary and drops the history, so the next piece, compressed
    // with a fresh state, can follow directly. Z_FINISH marks the final block, so it is kept for
    // the last piece.
    const int status = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    // A flush can return Z_OK with output still pending when the buffer is full; space left over
    // shows that it was completed.
    const bool done = last ? status == Z_STREAM_END : (status == Z_OK && stream.avail_in == 0 && stream.avail_out > 0);
    out.data.resize(start + stream.total_out);
    deflateEnd(&stream);
    if (!done)
        return false;
    // The last piece still gets the stream's checksum appended, so Write_PNG computes its CRC
    // afterwards.
    if (!last)
        out.crc = crc32(crc32(0L, reinterpret_cast<const Bytef*>("IDAT"), 4), out.data.data(),
                        static_cast<uInt>(out.data.size()));
    return true;
}

std::string PNG_Head(const finishedPicture& picture, const std::vector<unsigned char>& profile)
{
    std::string head("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    Put_Big_Endian(header, static_cast<uint32_t>(Turned_Width(picture)));
    Put_Big_Endian(header, static_cast<uint32_t>(Turned_Height(picture)));
    header.push_back(static_cast<char>(picture.bits == 16 ? 16 : 8));
    header.push_back(2);  // RGB
    header.push_back(0);  // deflate
    header.push_back(0);  // adaptive filtering
    header.push_back(0);  // not interlaced
    head += Chunk("IHDR", header);
    if (!profile.empty()) {
        uLongf size = compressBound(static_cast<uLong>(profile.size()));
        std::vector<unsigned char> packed(size);
        // Size goes in as the room available and comes out as the packed length. An empty result
        // signals failure, since a good head has at least the signature.
        if (compress2(packed.data(), &size, profile.data(), static_cast<uLong>(profile.size()), 9) != Z_OK)
            return std::string();
        std::string data("kelvo");
        data.push_back('\0');  // the name's end
        data.push_back('\0');  // deflate
        data.append(reinterpret_cast<const char*>(packed.data()), size);
        head += Chunk("iCCP", data);
    }
    return head;
}

// Uses the CRC already worked out instead of calling Chunk, which would compute it again on the
// calling thread and copy the data.
void Put_Raw_Chunk(std::ostream& out, const piece& part)
{
    std::string frame;
    Put_Big_Endian(frame, static_cast<uint32_t>(part.data.size()));
    frame += "IDAT";
    out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
    out.write(reinterpret_cast<const char*>(part.data.data()), static_cast<std::streamsize>(part.data.size()));
    frame.clear();
    Put_Big_Endian(frame, static_cast<uint32_t>(part.crc));
    out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
}

}  // namespace

// The extra byte is the filter type before each row: 3000-byte rows give 262144 / 3001, so 87
// rows.
int PNG_Piece_Rows(std::size_t rowBytes)
{
    return static_cast<int>(std::max<std::size_t>(1, Piece_Input_Bytes / (rowBytes + 1)));
}

uint64_t PNG_Writer_Bytes(uint64_t rowBytes, int workers)
{
    const uint64_t rows = static_cast<uint64_t>(PNG_Piece_Rows(static_cast<std::size_t>(rowBytes)));
    // Per piece in flight: the plain rows and the row above, the values
    // they are turned from (at 16 bits), the filtered rows, the output; the
    // deflate state (about 268 KiB at level 1).
    const uint64_t input = (rows + 1) * rowBytes + rows * rowBytes + rows * (rowBytes + 1);
    const uint64_t perPiece = input + Piece_Output_Bound(rows * (rowBytes + 1)) + (uint64_t{300} << 10);
    // Counts a full round even where the picture has fewer pieces, so it can exceed what is held.
    return static_cast<uint64_t>(Round_Pieces(workers)) * perPiece;
}

void Write_PNG(outputFile& file, const finishedPicture& picture, const std::vector<unsigned char>& profile, int workers,
               std::ostream& progress)
{
    progress << "Writing PNG data (" << file.Name() << ")" << std::endl;
    // Built before the file is opened, so a profile that cannot be compressed ends the run first.
    const std::string head = PNG_Head(picture, profile);
    if (head.empty())
        Fail("Unable to write output file '" + file.Name() + "': the colour profile could not be compressed");
    std::ostream& out = file.Open();
    out.write(head.data(), static_cast<std::streamsize>(head.size()));

    const int height = Turned_Height(picture);
    const int pieceRows = PNG_Piece_Rows(Turned_Row_Bytes(picture));
    // Rounded up so that a short last piece counts: 200 rows in pieces of 87 make 3.
    const int pieces = (height + pieceRows - 1) / pieceRows;
    const int round = Round_Pieces(workers);
    std::vector<piece> parts(static_cast<std::size_t>(std::min(round, pieces)));
    uLong adler = adler32(0L, Z_NULL, 0);
    for (int firstPiece = 0; firstPiece < pieces && out; firstPiece += round) {
        const int count = std::min(round, pieces - firstPiece);
        // Chars, not bools: vector<bool> packs its flags into shared words, which workers could
        // not set independently.
        std::vector<char> failed(static_cast<std::size_t>(count), 0);
        Parallel_For(static_cast<std::size_t>(count), workers, [&](int, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                if (!Compress_Piece(picture, firstPiece + static_cast<int>(i), pieceRows, pieces, parts[i]))
                    failed[i] = 1;
        });
        if (std::find(failed.begin(), failed.end(), 1) != failed.end())
            Fail("Unable to write output file '" + file.Name() + "': zlib failed");
        for (int i = 0; i < count; ++i) {
            piece& part = parts[static_cast<std::size_t>(i)];
            // Must run in picture order, and before the check for the last piece, whose own rows
            // belong in the final sum.
            adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.inputBytes));
            if (firstPiece + i == pieces - 1) {
                // The stream ends with the Adler-32 of all the filtered rows.
                for (int shift = 24; shift >= 0; shift -= 8)
                    part.data.push_back(static_cast<unsigned char>((adler >> shift) & 0xff));
                part.crc = crc32(crc32(0L, reinterpret_cast<const Bytef*>("IDAT"), 4), part.data.data(),
                                 static_cast<uInt>(part.data.size()));
            }
            Put_Raw_Chunk(out, part);
        }
    }
    const std::string end = Chunk("IEND", std::string());
    out.write(end.data(), static_cast<std::streamsize>(end.size()));
    file.Close();
}
