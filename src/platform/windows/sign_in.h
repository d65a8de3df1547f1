// Starting the wallpaper at sign-in: a value of this program in the user's Run key.
// Platform: Windows only.
#pragma once

#include <string>

// The value's name, under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
inline constexpr const wchar_t* SignInValueName = L"quorvelantix";

// What the value holds: this program's quoted path, then --wallpaper.
std::wstring SignInCommand();
// Whether the value is there.
bool StartsAtSignIn();
// Writes the value (`on`) or removes it; false when the registry refused.
bool SetStartAtSignIn(bool on);
