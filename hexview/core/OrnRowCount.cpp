/*
 * Sizes the hex grid from the data length: 20 bytes give 3 rows and end column 6.
 */
#include "OrnRowCount.h"

#include <algorithm>

TOrnRowCount OrnRowCountOf(std::int32_t fileSize)
{
    if (fileSize <= 0)
        return {2, 2};
    return {std::max<std::int32_t>(2, fileSize / 16 + 2),
            static_cast<std::uint8_t>(fileSize % 16 + 2)};
}
