#include "split/group_bytes.h"

#include "input/line_store.h"
#include "text/unicode.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// ASCII bytes as UTF-16 code units, a zero byte beside each: plain loops
// over places that cannot overlap, which the compiler turns into vector code.
void widenAscii(const char *__restrict from, std::size_t count, char *__restrict to,
                bool bigEndian) {
    if (bigEndian) {
        for (std::size_t i = 0; i < count; ++i) {
            to[2 * i] = 0;
            to[2 * i + 1] = from[i];
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            to[2 * i] = from[i];
            to[2 * i + 1] = 0;
        }
    }
}

// Where the run of ASCII bytes other than LF that starts at at ends.
std::size_t asciiRunEnd(std::string_view line, std::size_t at) {
    constexpr std::uint64_t LOW = 0x7F7F7F7F7F7F7F7FULL;
    for (; at + 8 <= line.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, line.data() + at, sizeof word);
        const std::uint64_t other = word ^ 0x0A0A0A0A0A0A0A0AULL;
        // A byte from 0x80 up, or a LF (exactly, as a zero of other).
        if (((word | ~(((other & LOW) + LOW) | other)) & ~LOW) != 0) break;
    }
    while (at < line.size() && static_cast<unsigned char>(line[at]) < 0x80 && line[at] != '\n')
        ++at;
    return at;
}

// Gathers bytes (or code units) into the block and hands each full block
// to the sink; once the sink says stop, the rest is dropped.
class BlockMaker {
  public:
    BlockMaker(char *block, std::size_t blockSize, const BlockSink &sink)
        : block_(block), blockSize_(blockSize), sink_(sink) {}

    void put(std::string_view bytes) {
        while (!bytes.empty() && ok_) {
            std::size_t take = std::min(bytes.size(), blockSize_ - used_);
            std::memcpy(block_ + used_, bytes.data(), take);
            used_ += take;
            bytes.remove_prefix(take);
            if (used_ == blockSize_) flush();
        }
    }
    // ASCII bytes as UTF-16 code units, one for each.
    void putAsciiUnits(std::string_view bytes, bool bigEndian) {
        while (!bytes.empty() && ok_) {
            std::size_t take = std::min(bytes.size(), (blockSize_ - used_) / 2);
            widenAscii(bytes.data(), take, block_ + used_, bigEndian);
            used_ += 2 * take;
            bytes.remove_prefix(take);
            if (blockSize_ - used_ < 2) flush();
        }
    }
    void putUnit(char16_t unit, bool bigEndian) {
        if (blockSize_ - used_ < 2) flush();
        block_[used_ + (bigEndian ? 0 : 1)] = static_cast<char>(unit >> 8);
        block_[used_ + (bigEndian ? 1 : 0)] = static_cast<char>(unit & 0xFF);
        used_ += 2;
    }
    bool flush() {
        if (used_ > 0 && ok_) ok_ = sink_(block_, used_);
        used_ = 0;
        return ok_;
    }
    bool ok() const { return ok_; }

  private:
    char *block_;
    std::size_t blockSize_;
    const BlockSink &sink_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

// Text of a UTF-16 listing, back in the code units it was read from; the
// line breaks inside a record as CR LF.
void putUtf16(BlockMaker &maker, std::string_view line, bool bigEndian) {
    std::size_t at = 0;
    while (at < line.size()) {
        // Most of a listing is ASCII: one unit a byte, no decoding.
        const std::size_t run = asciiRunEnd(line, at);
        if (run > at) {
            maker.putAsciiUnits(line.substr(at, run - at), bigEndian);
            at = run;
            continue;
        }
        if (line[at] == '\n') {
            maker.putUnit(u'\r', bigEndian);
            maker.putUnit(u'\n', bigEndian);
            ++at;
            continue;
        }
        char32_t character = decodeUtf8(line, at);
        if (character >= 0x10000) {
            SurrogatePair pair = surrogatesOf(character);
            maker.putUnit(pair.high, bigEndian);
            maker.putUnit(pair.low, bigEndian);
        } else {
            maker.putUnit(static_cast<char16_t>(character), bigEndian);
        }
    }
}

// Text of a byte listing; a record's inner line breaks become CR LF.
void putBytes(BlockMaker &maker, std::string_view line, bool inner) {
    for (std::size_t lf; inner && (lf = line.find('\n')) != std::string_view::npos;) {
        maker.put(line.substr(0, lf));
        maker.put("\r\n");
        line.remove_prefix(lf + 1);
    }
    maker.put(line);
}

// The size in bytes of text as written.
std::uint64_t writtenSize(std::string_view line, const ListingEncoding &encoding, bool inner) {
    if (encoding.form == ListingForm::Bytes) {
        std::uint64_t size = line.size();
        if (inner) size += static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n'));
        return size;
    }
    // One code unit for each character, two beyond the Basic Plane, and a
    // CR before each inner LF.
    std::uint64_t units = 0;
    for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        units += !isUtf8Continuation(byte) + (byte >= 0xF0) + (c == '\n');
    }
    return 2 * units;
}

// A line (or record) of the store, as its pieces or whole.
LineStore::LinePieces piecesOf(const LineStore &store, std::size_t index, bool leaveStore) {
    return leaveStore ? store.linePieces(index) : LineStore::LinePieces{store.line(index), 0, {}};
}

// Each piece of a line in turn, the byte between as text of its own.
template <class Each> void forEachPiece(const LineStore::LinePieces &pieces, const Each &each) {
    each(pieces.before);
    if (pieces.between != 0) each(std::string_view(&pieces.between, 1));
    if (!pieces.after.empty()) each(pieces.after);
}

// The line break after each line, in the listing's encoding.
std::string_view lineBreakOf(const ListingEncoding &encoding) {
    switch (encoding.form) {
    case ListingForm::Utf16LE: return {"\r\0\n\0", 4};
    case ListingForm::Utf16BE: return {"\0\r\0\n", 4};
    case ListingForm::Bytes: break;
    }
    return "\r\n";
}

} // namespace

bool makeGroupBytes(const LineStore &store, char *block, std::size_t first, std::size_t end,
                    std::size_t readyEnd, const BlockSink &sink, std::size_t blockSize,
                    bool leaveStore) {
    const ListingEncoding &encoding = store.encoding();
    BlockMaker maker(block, blockSize, sink);
    maker.put(encoding.mark);
    const bool bigEndian = encoding.form == ListingForm::Utf16BE;
    const std::string_view lineBreak = lineBreakOf(encoding);
    auto put = [&](std::string_view text, bool inner) {
        if (encoding.form == ListingForm::Bytes)
            putBytes(maker, text, inner);
        else
            putUtf16(maker, text, bigEndian);
    };
    for (std::string_view line : store.headerLines()) {
        put(line, false);
        maker.put(lineBreak);
    }
    const bool inner = store.recordsSpanLines();
    for (std::size_t k = first; k < end && maker.ok(); ++k) {
        if (k + PREFETCH_DISTANCE < readyEnd) store.prefetch(k + PREFETCH_DISTANCE);
        forEachPiece(piecesOf(store, k, leaveStore),
                     [&](std::string_view piece) { put(piece, inner); });
        maker.put(lineBreak);
    }
    return maker.flush();
}

// The size in bytes of the group's output file.
std::uint64_t groupSize(const LineStore &store, std::size_t first, std::size_t end,
                        bool leaveStore) {
    const ListingEncoding &encoding = store.encoding();
    const std::uint64_t lineBreak = lineBreakOf(encoding).size();
    std::uint64_t size = encoding.mark.size();
    for (std::string_view line : store.headerLines())
        size += writtenSize(line, encoding, false) + lineBreak;
    const bool inner = store.recordsSpanLines();
    for (std::size_t k = first; k < end; ++k) {
        forEachPiece(piecesOf(store, k, leaveStore),
                     [&](std::string_view piece) { size += writtenSize(piece, encoding, inner); });
        size += lineBreak;
    }
    return size;
}
