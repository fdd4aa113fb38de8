// The interface's meta-object lives here, in the library both sides link.
#include "base/pagehost.h"
