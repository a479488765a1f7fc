// Common definitions of libvarn: fixed-width types and the export marks.
#pragma once
#include <cstddef>
#include <cstdint>

using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Everything is hidden by default; only what compiled code calls is marked.
#define VARN_EXPORT __attribute__((visibility("default")))
#define VARN_ENTRY extern "C" VARN_EXPORT
#define VARN_NORETURN [[noreturn]]
