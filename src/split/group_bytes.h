// The bytes of a group's output file, as the listing's lines make them:
// the listing's byte-order mark, its header lines, then each line (or
// record, its inner line breaks as CR LF) and CR LF, in the listing's own
// bytes or, for a UTF-16 listing, its code units. They are made a block at
// a time for a sink: the working file, the comparison with a file already
// in the folder, or a hash of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class LineStore;

// Group bytes are gathered into blocks of this size before each write.
constexpr std::size_t WRITE_BLOCK_SIZE = 1 << 18;

// One number from two, well mixed (splitmix64's finish).
inline std::uint64_t mixed(std::uint64_t first, std::uint64_t second) {
    std::uint64_t z = first * 0x9E3779B97F4A7C15ull + second;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A 64-bit hash of a stream of bytes, the same however the stream comes in
// pieces.
class ContentHash {
  public:
    void add(const char *bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            word_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << filled_;
            filled_ += 8;
            if (filled_ == 64) {
                state_ = mixed(state_, word_);
                word_ = 0;
                filled_ = 0;
            }
        }
    }
    std::uint64_t value() const { return mixed(mixed(state_, word_), filled_); }

  private:
    std::uint64_t state_ = 0;
    std::uint64_t word_ = 0;
    unsigned filled_ = 0;
};

// Takes each block as it is made; false stops the making.
using BlockSink = std::function<bool(const char *bytes, std::size_t size)>;

// Makes the bytes of the store's lines [first, end), in block (of
// blockSize bytes) for sink. Lines from readyEnd on may still be in the
// ordering's hands and are not read ahead. False when sink said so.
// leaveStore: the store is read as it is (linePieces), from a thread other
// than the writer's.
bool makeGroupBytes(const LineStore &store, char *block, std::size_t first, std::size_t end,
                    std::size_t readyEnd, const BlockSink &sink,
                    std::size_t blockSize = WRITE_BLOCK_SIZE, bool leaveStore = false);

// The size in bytes of the file of the store's lines [first, end), counted
// without making it: a file already there of another size is not the
// group's, so this must agree with makeGroupBytes to the byte.
std::uint64_t groupSize(const LineStore &store, std::size_t first, std::size_t end,
                        bool leaveStore = false);
