// Windows only: a console check that the decimal separator comes from the user's regional
// settings, read the way WinMain reads it (GetLocaleInfoA, LOCALE_SDECIMAL). Relies on the system
// locale that the caller arranges (under Wine: LC_ALL); does not change any setting itself.
// Usage: qv-separator-check.exe C, where C is the separator expected. Exit code 0 when it matches.
#include "platform/rtl.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 || std::strlen(argv[1]) != 1) {
        std::printf("usage: qv-separator-check.exe SEPARATOR\n");
        return 2;
    }
    const char expected = argv[1][0];
    SetDecimalSeparator(ReadUserDecimalSeparator());
    const std::string text = FloatToStr(2.5L);
    const std::string wanted = std::string("2") + expected + "5";
    std::printf("separator '%c', 2.5 reads \"%s\"\n", DecimalSeparator(), text.c_str());
    return DecimalSeparator() == expected && text == wanted ? 0 : 1;
}
