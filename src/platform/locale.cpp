// Reads the user's decimal separator without touching the process's own locale.
#include "platform/rtl.h"

#include <cstring>

#if defined(_WIN32)
#include "platform/win32.h"

char ReadUserDecimalSeparator() {
    // The wide call: the narrow one turns a separator outside the ANSI code page into '?'.
    wchar_t buffer[8] = {};
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8);
    // length counts the terminating zero: exactly one character, and an ASCII one, since the
    // readout is narrow text in the ANSI code page.
    if (length == 2 && buffer[0] > 0 && buffer[0] < 0x80) return static_cast<char>(buffer[0]);
    return '.';
}

#else
#include <langinfo.h>
#include <locale.h>

char ReadUserDecimalSeparator() {
    // The user's LC_NUMERIC as the environment names it (LC_ALL, LC_NUMERIC, LANG), read in a
    // separate locale object so that the process keeps the "C" locale for everything else.
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) return '.';
    char separator = '.';
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    if (radix != nullptr && std::strlen(radix) == 1) separator = radix[0];
    freelocale(user);
    return separator;
}
#endif
