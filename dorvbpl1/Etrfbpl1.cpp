/*
 * Defines the unit's counting entries and exports them by name.
 */
#include "Etrfbpl1.h"

#include <vcl.h>

COUNTER_ONLY_UNIT(Etrfbpl1)

PACKAGE_EXPORT("@@Etrfbpl1@Initialize", Etrfbpl1::Initialize);
PACKAGE_EXPORT("@@Etrfbpl1@Finalize", Etrfbpl1::Finalize);
