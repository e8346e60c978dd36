/*
 * Prints the internal-error message, flushing standard error so the abort cannot swallow it.
 */
#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace tilora {

void fatal(std::string_view what) {
  std::fprintf(stderr, "[tilora] erreur interne : %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace tilora
