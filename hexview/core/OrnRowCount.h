#pragma once
// Row count of the hex grid for a data size: one header row, 16 bytes a row, and a last
// row that holds the end position (the place after the last byte where typing appends).
#include <cstdint>

struct TOrnRowCount {
    std::int32_t RowCount;  // grid rows, header row included; at least 2
    std::uint8_t EndCol;    // grid column of the end position in the last row (2..17)
};

// FileSize <= 0: 2 rows, end column 2; else max(2, FileSize div 16 + 2) rows and end column
// FileSize mod 16 + 2.
TOrnRowCount OrnRowCountOf(std::int32_t fileSize);
