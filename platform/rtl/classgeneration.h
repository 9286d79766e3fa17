// The class registry's generation (object.h holds the registry itself).
#pragma once

#include <cstdint>

// A number that changes whenever a name comes to mean another class or none (a class registered
// or unregistered; see RegisterClass in object.h): a class looked up by name may be kept and used
// again for as long as the number stays the same.
uint64_t ClassRegistryGeneration();
