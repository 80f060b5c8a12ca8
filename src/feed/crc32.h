// CRC-32 (the common polynomial 0xEDB88320), for checking packets in the ring.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t Crc32(const void* data, size_t bytes);
