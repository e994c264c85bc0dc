#include "Vcl50.hpp"

namespace Forms {
static System::TUnitCounter UnitCounter;
void Initialize() { UnitCounter.Initialize(); }
void Finalize() { UnitCounter.Finalize(); }
}
