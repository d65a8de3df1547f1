// Windows only: a console check that the decimal separator comes from the user's regional
// settings, read the way WinMain reads it, and that a setting the narrow readout cannot show (not
// one ASCII character) falls back to '.'. Relies on the regional settings that the caller arranges
// (under Wine: LC_ALL, or sDecimal under HKCU\Control Panel\International); does not change any
// setting itself.
// Usage: qv-separator-check.exe C, where C is the separator expected. Prints the setting as the
// system holds it, as UTF-16 code units, so that the caller can tell that its setting took hold.
// Exit code 0 when the separator matches.
#include "platform/rtl.h"
#include "platform/win32.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 || std::strlen(argv[1]) != 1) {
        std::printf("usage: qv-separator-check.exe SEPARATOR\n");
        return 2;
    }
    wchar_t setting[16] = {};
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, setting, 16);
    std::printf("setting");
    for (int i = 0; i + 1 < length; ++i)
        std::printf(" U+%04X", static_cast<unsigned>(setting[i]));
    std::printf("\n");

    const char expected = argv[1][0];
    SetDecimalSeparator(ReadUserDecimalSeparator());
    const std::string text = FloatToStr(2.5_x);
    const std::string wanted = std::string("2") + expected + "5";
    std::printf("separator '%c', 2.5 reads \"%s\"\n", DecimalSeparator(), text.c_str());
    return DecimalSeparator() == expected && text == wanted ? 0 : 1;
}
