#include "measure/observer.h"

const MeasureObserver* measureObserver = nullptr;

void ObserveMeasurement(const MeasureObserver* observer) { measureObserver = observer; }
