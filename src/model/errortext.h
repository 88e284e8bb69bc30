#pragma once
// The system's reason for a failed file operation, in Russian, for messages
// the user reads. The C library's own texts follow the locale and are English
// on most installations.

#include <string>

// A short reason for `error` (an errno value), e.g. "на диске нет места".
std::string ErrorText(int error);
