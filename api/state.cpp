#include "api/state.h"

namespace zel {

LibraryState state;

}  // namespace zel
