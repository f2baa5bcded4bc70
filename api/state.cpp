// The library's one process-wide state record, zero at load.
#include "api/state.h"

namespace zel {

LibraryState state;

}  // namespace zel
