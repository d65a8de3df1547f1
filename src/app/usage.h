// What the Linux program says of itself: --help and --version.
//
// Platforms: Linux (the command line of src/platform/posix/main.cpp); Windows' /s, /p and /c have
// their own conventions and none of this.
// Does not: print, or look at the display: the entry writes the text to standard output.
#pragma once

// The command line, the environment it reads and its exit codes, as the manual page
// quorvelantix(6) tells them, ending with a newline.
const char* UsageText();

// "quorvelantix" and the version, ending with a newline.
const char* VersionText();
