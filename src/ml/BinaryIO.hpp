#pragma once

// Little-endian binary reading and writing for the learning files.
//
// The files come from users and other machines, so a reader never trusts a
// count: every count is checked against the bytes left in the stream before
// anything is allocated for it, every read is checked, and the first failure
// ends the read. Writers go through replaceFile (runtime/ReplaceFile.hpp): an
// exclusively created temporary file beside the target, renamed over it only
// when every write succeeded, so a failed or interrupted save never leaves a
// half-written file in place of a good one.

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace tarvek::ml::detail {

static_assert(std::endian::native == std::endian::little,
              "the learning files are little-endian and read without conversion");

// A bounded view of an input stream: remaining() is the number of bytes not
// yet read, known before any count is trusted.
class ByteReader {
public:
    ByteReader(std::istream& in, std::uint64_t size) : in_(in), remaining_(size) {}

    std::uint64_t remaining() const noexcept { return remaining_; }

    template <typename T>
    std::optional<T> read() {
        static_assert(std::is_trivially_copyable_v<T>);
        if (remaining_ < sizeof(T)) {
            return std::nullopt;
        }
        char bytes[sizeof(T)];
        if (!in_.read(bytes, sizeof(T))) {
            remaining_ = 0;
            return std::nullopt;
        }
        remaining_ -= sizeof(T);
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

private:
    std::istream& in_;
    std::uint64_t remaining_;
};

template <typename T>
void writeValue(std::ostream& out, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.write(bytes, sizeof(T));
}

// Opens `path` for binary reading and hands the stream and its size to
// `parse`. False when the file cannot be opened or its size is unknown.
bool readFile(const std::string& path,
              const std::function<bool(std::istream&, std::uint64_t)>& parse);

// replaceFile of `path`: true only when the temporary file could be made,
// every write left the stream good, and the rename succeeded; otherwise the
// temporary file is removed and `path` is untouched.
bool writeFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write);

}  // namespace tarvek::ml::detail
