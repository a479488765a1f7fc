// Checks of a caller's contract that stay on in every build: a failed one
// names the expression on standard error and aborts the program.
#pragma once

namespace varn {
[[noreturn]] void contract_failed(const char* expr, const char* file, int line) noexcept;
}

#define VARN_CHECK(e) ((e) ? void(0) : ::varn::contract_failed(#e, __FILE_NAME__, __LINE__))
// The same with the text to show given apart from the expression.
#define VARN_CHECK_AS(e, text) \
  ((e) ? void(0) : ::varn::contract_failed(text, __FILE_NAME__, __LINE__))
