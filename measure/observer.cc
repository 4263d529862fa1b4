/*
 * Holds the process-wide pointer to the installed observer, which its installer must keep alive.
 */
#include "measure/observer.h"

const MeasureObserver* InstalledObserver::observer = nullptr;

void ObserveMeasurement(const MeasureObserver* observer) { InstalledObserver::observer = observer; }
