// The operating system's error text in the one form every file error takes on its way to the
// pages: "<message> (os error <number>)".
#pragma once

#include <string>
#include <system_error>

#include "common/result.h"

namespace tilora {

// Any thread.
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);

// The error value for the current errno (call right after the failing system call). Any thread.
Error errno_error();

}  // namespace tilora
