#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvek::cuts {

// One unsigned byte per fractional column, in 32-byte aligned blocks of 32 columns, so that a
// 256-bit vector step handles one block. The bytes after the last column are 0, so every block
// can be processed whole.
class ColumnBytes {
public:
    static constexpr std::size_t kBlockColumns = 32;

    struct alignas(32) Block {
        std::array<std::uint8_t, kBlockColumns> bytes{};
    };

    ColumnBytes() = default;
    explicit ColumnBytes(std::size_t columns) { assignZero(columns); }

    // Zero bytes for `columns` columns, keeping the storage.
    void assignZero(std::size_t columns) {
        columns_ = columns;
        blocks_.assign(blockCountFor(columns), Block{});
    }
    void clear() noexcept {
        columns_ = 0;
        blocks_.clear();
    }

    static constexpr std::size_t blockCountFor(std::size_t columns) noexcept {
        return (columns + kBlockColumns - 1) / kBlockColumns;
    }

    std::size_t columnCount() const noexcept { return columns_; }
    std::size_t blockCount() const noexcept { return blocks_.size(); }

    // The first byte of block 0; the blocks are contiguous.
    const std::uint8_t* data() const noexcept { return blocks_.empty() ? nullptr : blocks_.front().bytes.data(); }
    std::uint8_t* data() noexcept { return blocks_.empty() ? nullptr : blocks_.front().bytes.data(); }

    // The column must be below columnCount().
    std::uint8_t operator[](std::size_t column) const noexcept {
        return blocks_[column / kBlockColumns].bytes[column % kBlockColumns];
    }
    void set(std::size_t column, std::uint8_t value) noexcept {
        blocks_[column / kBlockColumns].bytes[column % kBlockColumns] = value;
    }
    // Adds 1, staying at 255 once there.
    void incrementSaturated(std::size_t column) noexcept {
        std::uint8_t& byte = blocks_[column / kBlockColumns].bytes[column % kBlockColumns];
        if (byte != 255) ++byte;
    }

private:
    std::vector<Block> blocks_;
    std::size_t columns_ = 0;
};

}  // namespace tarvek::cuts
