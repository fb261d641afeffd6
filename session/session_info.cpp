/*
 * Packs a base session number and two optional strings into one block: three 32-bit integers, then
 * the raw bytes without terminators, which a reader separates by the two lengths.
 */
#include "session/session_info.h"

#include <cstdint>

#include "core/zivra.h"

char *make_session_info(int base_session, const char *url, const char *target, int *length) {
    size_t url_length = url ? strlen(url) : 0;
    size_t target_length = target && strcmp(target, "_blank") ? strlen(target) : 0;
    // Subtracting avoids a wrap in the sum. The limit 0x7FFFFFF0 plus the 12 header bytes gives
    // 0x7FFFFFFC, which still fits the int in *length.
    if (url_length > 0x7FFFFFF0u || target_length > 0x7FFFFFF0u - url_length)
        too_large_block(__FILE__, __LINE__);
    int32_t header[3] = {base_session, static_cast<int32_t>(url_length), static_cast<int32_t>(target_length)};
    long total = 12 + static_cast<long>(url_length + target_length);
    char *block = static_cast<char *>(mem_alloc(total));
    memcpy(block, header, 12);
    if (url_length) memcpy(block + 12, url, url_length);
    if (target_length) memcpy(block + 12 + url_length, target, target_length);
    *length = static_cast<int>(total);
    return block;
}
