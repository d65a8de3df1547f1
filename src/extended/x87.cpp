/*
 * Changes only the precision and rounding fields of the x87 control word and reads the precision
 * field back; other processors report 3 without touching any state.
 */
#include "extended/x87.h"

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
void UseExtendedPrecision() {
    std::uint16_t control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    // The other bits, exception masks included, keep their values: 0x027F becomes 0x037F.
    control = static_cast<std::uint16_t>((control & ~0x0F00u) | 0x0300u); // PC=64 bit, RC=nearest
    __asm__ __volatile__("fldcw %0" : : "m"(control));
}

unsigned X87PrecisionControl() {
    std::uint16_t control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return (control >> 8) & 3u;
}
#else
void UseExtendedPrecision() {}

unsigned X87PrecisionControl() {
    return 3u;
}
#endif
