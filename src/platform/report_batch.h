// Reports gathered into batches: a console call costs as much as writing a
// small file (on Windows each one is a round trip to the console host), so
// lines that come quickly are held back and written together.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class ReportBatch {
  public:
    // A batch goes out once it holds this many bytes...
    static constexpr std::size_t LIMIT_BYTES = 4096;
    // ...or when a line comes this long after the last batch went out, so
    // that the screen moves while files are written.
    static constexpr std::uint64_t INTERVAL_MS = 100;

    using Sink = std::function<void(std::string_view)>;
    using Clock = std::function<std::uint64_t()>; // milliseconds, never going back

    ReportBatch(Sink sink, Clock clock) : sink_(std::move(sink)), clock_(std::move(clock)) {}

    // Holds the text back, or writes it with what is held.
    void add(std::string_view text) {
        held_ += text;
        std::uint64_t now = clock_();
        if (held_.size() >= LIMIT_BYTES || now - lastWrite_ >= INTERVAL_MS) write(now);
    }
    // Writes what is held: before an error message, a wait, and the end.
    void flush() {
        if (!held_.empty()) write(clock_());
    }

  private:
    void write(std::uint64_t now) {
        sink_(held_);
        held_.clear();
        lastWrite_ = now;
    }

    Sink sink_;
    Clock clock_;
    std::string held_;
    std::uint64_t lastWrite_ = 0;
};

} // namespace platform
