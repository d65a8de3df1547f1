// Reads the user's decimal separator without touching the process's own locale.
#include "platform/rtl.h"

#include <cstring>

#if defined(_WIN32)
#include "platform/win32.h"

char ReadUserDecimalSeparator() {
    char buffer[8] = {};
    const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer);
    // length counts the terminating zero: exactly one character, and a single-byte one.
    if (length == 2 && buffer[0] != '\0') return buffer[0];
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
