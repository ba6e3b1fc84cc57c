/*
 * Carries a child process's console text and its questions over one socket, as records of a kind
 * byte, a length and the data. Carry_Streams_Over puts record buffers under std::cout and
 * std::cerr, and Announce_Exit has a last record sent at exit; both set the socket that the exit
 * handler and the output check share. recordReader turns received bytes, cut at whatever point,
 * back into whole records. The memory question and the output check also block for a raw answer,
 * which comes back without a record header.
 */
#include "cli/batch_channel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <sys/socket.h>
#include <unistd.h>

#include "output/standard_output.h"

namespace {

// The kind takes one byte and the length four, in the machine's own byte order.
const std::size_t headerBytes = 5;

// The one socket of this child, for the standard output relay and the
// last record.
int batchSocket = -1;

void Send_Done()
{
    // Flushed first, so that text still waiting in the record buffers goes out ahead of the done
    // record.
    std::cout.flush();
    std::cerr.flush();
    const std::string record = Encode_Record(recordDone, "");
    Send_All(batchSocket, record.data(), record.size());
}

bool Receive_All(int socket, char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t got = recv(socket, bytes, count, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// A stream buffer that sends what it is given as records of one kind,
// when the stream is flushed (and, not to grow without end, when a
// megabyte is waiting).
class recordBuffer : public std::streambuf {
public:
    recordBuffer(int socket, char kind) : socket(socket), kind(kind) { }

protected:
    // No put area is ever set, so single characters land here. The lock is left to xsputn, as the
    // mutex can't be taken twice by one thread.
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char byte = traits_type::to_char_type(c);
            xsputn(&byte, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting.append(bytes, static_cast<std::size_t>(count));
        if (waiting.size() >= (std::size_t{1} << 20))
            Send_Waiting();
        return count;
    }

    int sync() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        Send_Waiting();
        return 0;
    }

private:
    // The caller must hold the mutex. With nothing waiting, a flush sends no record.
    void Send_Waiting()
    {
        if (waiting.empty())
            return;
        const std::string record = Encode_Record(kind, waiting);
        Send_All(socket, record.data(), record.size());
        waiting.clear();
    }

    int socket;
    char kind;
    std::mutex mutex;
    std::string waiting;
};

// Returns the error number the other end answers with; a failed exchange counts as a broken pipe.
int Relayed_Output_Error()
{
    const std::string record = Encode_Record(recordCheck, "");
    int error = 0;
    if (!Send_All(batchSocket, record.data(), record.size()) ||
        !Receive_All(batchSocket, reinterpret_cast<char*>(&error), sizeof error))
        return EPIPE;
    return error;
}

}  // namespace

std::string Encode_Record(char kind, const std::string& data)
{
    const uint32_t length = static_cast<uint32_t>(data.size());
    std::string record(headerBytes, '\0');
    record[0] = kind;
    std::memcpy(&record[1], &length, sizeof length);
    return record + data;
}

void recordReader::Add(const char* bytes, std::size_t count) { pending.append(bytes, count); }

// False leaves the pending bytes as they are, to be tried again after the next Add. One Add may
// complete several records, so call until false.
bool recordReader::Next(channelRecord& record)
{
    if (pending.size() < headerBytes)
        return false;
    uint32_t length = 0;
    std::memcpy(&length, &pending[1], sizeof length);
    // Can't wrap below zero after the check above. With 8 bytes pending and a length of 3, 8 - 5 =
    // 3 is enough.
    if (pending.size() - headerBytes < length)
        return false;
    record.kind = pending[0];
    record.data = pending.substr(headerBytes, length);
    pending.erase(0, headerBytes + length);
    return true;
}

std::string Encode_Memory_Question(uint64_t peakBytes, std::optional<uint64_t> roomBytes)
{
    const uint64_t room = roomBytes.value_or(0);
    // Peak in bytes 0 to 7, a flag in byte 8, room in bytes 9 to 16. The flag tells an absent room
    // from a room of 0.
    std::string data(17, '\0');
    std::memcpy(&data[0], &peakBytes, 8);
    data[8] = roomBytes ? 1 : 0;
    std::memcpy(&data[9], &room, 8);
    return data;
}

bool Decode_Memory_Question(const std::string& data, uint64_t& peakBytes, std::optional<uint64_t>& roomBytes)
{
    if (data.size() != 17)
        return false;
    uint64_t room = 0;
    std::memcpy(&peakBytes, &data[0], 8);
    std::memcpy(&room, &data[9], 8);
    roomBytes = data[8] != 0 ? std::optional<uint64_t>(room) : std::nullopt;
    return true;
}

bool Send_All(int socket, const char* bytes, std::size_t count)
{
    while (count > 0) {
        // Without MSG_NOSIGNAL, a closed other end would raise SIGPIPE, which by default ends the
        // process. A send may take only part, hence the loop.
        const ssize_t sent = send(socket, bytes, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

void Carry_Streams_Over(int socket)
{
    // Made once and kept to the end of the process: the streams are
    // flushed at its exit.
    static recordBuffer* out = new recordBuffer(socket, recordOut);
    static recordBuffer* err = new recordBuffer(socket, recordErr);
    batchSocket = socket;
    // Text written before the switch still goes to the old buffers.
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    Relay_Standard_Output(Relayed_Output_Error);
}

void Announce_Exit(int socket)
{
    batchSocket = socket;
    // Handlers take no argument, hence the socket kept at file level. Each call registers one more
    // done record.
    std::atexit(Send_Done);
}

bool Ask_Memory(int socket, uint64_t peakBytes, std::optional<uint64_t> roomBytes)
{
    const std::string record = Encode_Record(recordMemory, Encode_Memory_Question(peakBytes, roomBytes));
    // A failed exchange counts as a refusal.
    char answer = 'n';
    if (!Send_All(socket, record.data(), record.size()) || !Receive_All(socket, &answer, 1))
        return false;
    return answer == 'y';
}
