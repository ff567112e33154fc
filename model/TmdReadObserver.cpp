#include "TmdReadObserver.h"

using tmd_detail::GReadObserver;

TTmdReadObserverScope::TTmdReadObserverScope(TTmdReadObserver& Observer) : FPrevious(GReadObserver)
{
    GReadObserver = &Observer;
}

TTmdReadObserverScope::~TTmdReadObserverScope() { GReadObserver = FPrevious; }
