// The ids of the settings dialog and its controls, which quorvelantix.rc.in lays out and
// settings_dialog.cpp runs: plain macros, which the resource compiler reads too.
// Platform: Windows only.
#pragma once

#define QV_SETTINGS_DIALOG 100
#define QV_SETTINGS_SPEED 101
#define QV_SETTINGS_SPEED_TEXT 102
