/*
 * Swaps in a thread's read observer and restores the previous one at scope end.
 */
#include "TmdReadObserver.h"

using tmd_detail::GReadObserver;

TTmdReadObserverScope::TTmdReadObserverScope(TTmdReadObserver& observer) : FPrevious(GReadObserver)
{
    GReadObserver = &observer;
}

TTmdReadObserverScope::~TTmdReadObserverScope()
{
    GReadObserver = FPrevious;
}
