// The grid's table memory: zeroed and 64-byte aligned at every size (the
// large ones come from large pages), and out of memory reported as
// std::bad_alloc, never as an assertion or a null table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "dll/tov/core/radiosity/ray/LargePageBuffer.h"

TEST(LargePageBuffer, ZeroedAndAlignedAtEverySize) {
    for (const std::size_t bytes : {std::size_t(1), std::size_t(4096), std::size_t(3) << 20}) {
        Xo::LargePageBuffer buffer(bytes);
        ASSERT_NE(buffer.data(), nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 64, 0u) << bytes;
        bool zero = true;
        for (std::size_t i = 0; i < bytes; i += 997) zero = zero && buffer.data()[i] == std::byte{0};
        EXPECT_TRUE(zero && buffer.data()[bytes - 1] == std::byte{0}) << bytes;
        Xo::LargePageBuffer moved(std::move(buffer));
        EXPECT_EQ(buffer.data(), nullptr);
        EXPECT_NE(moved.data(), nullptr);
    }
    EXPECT_EQ(Xo::LargePageBuffer(0).data(), nullptr);
}

TEST(LargePageBuffer, MemoryThatCannotBeHadIsOutOfMemory) {
    for (const std::size_t bytes : {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max() / 2})
        EXPECT_THROW(Xo::LargePageBuffer{bytes}, std::bad_alloc) << bytes;
}
