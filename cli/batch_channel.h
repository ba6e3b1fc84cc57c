#ifndef KELVO_CLI_BATCH_CHANNEL_H
#define KELVO_CLI_BATCH_CHANNEL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What a file's conversion in a batch tells the batch, over one socket:
// the text it writes (so that the batch can give every file's lines whole
// and in the order of the command line) and two questions that need the
// batch: whether its planned peak of memory fits beside the other files,
// and whether what it wrote reached the batch's standard output.
//
// A record is its kind (one byte), the length of its data (four bytes,
// the machine's order) and the data.

enum recordKind : char {
    recordOut = 'o',     // text of standard output
    recordErr = 'e',     // text of standard error
    recordCheck = 's',   // "did my standard output get out?", answered with an error number
    recordMemory = 'm',  // a planned peak and the process's room, answered y or n
    recordDone = 'd',    // the last record: the conversion has written all it will
};

struct channelRecord {
    char kind = 0;
    std::string data;
};

std::string Encode_Record(char kind, const std::string& data);

// Cuts received bytes into records.
class recordReader {
public:
    void Add(const char* bytes, std::size_t count);
    // The next whole record, if one has arrived.
    bool Next(channelRecord& record);

private:
    std::string pending;
};

// The data of a memory question, and back.
std::string Encode_Memory_Question(uint64_t peakBytes, std::optional<uint64_t> roomBytes);
bool Decode_Memory_Question(const std::string& data, uint64_t& peakBytes, std::optional<uint64_t>& roomBytes);

// Writes all the bytes to the socket, without SIGPIPE; false when it is
// gone.
bool Send_All(int socket, const char* bytes, std::size_t count);

// In the child: from here on its std::cout and std::cerr are carried as
// records over the socket (std::cout until each flush, as a buffered
// stream gives its bytes, std::cerr at once), and its standard output
// checks ask the batch. The real descriptors stay as they are, so that
// the questions about the files they stand for are those of the batch.
void Carry_Streams_Over(int socket);

// In the child: at its exit (after the work, or a failure's exit) the
// streams are flushed and the batch is told that nothing more comes, so
// that the next file's lines need not wait for this process to be gone.
void Announce_Exit(int socket);

// In the child: asks the batch whether the peak fits; blocks until it
// answers (which, while the others leave no room, may be when they end).
bool Ask_Memory(int socket, uint64_t peakBytes, std::optional<uint64_t> roomBytes);

#endif
