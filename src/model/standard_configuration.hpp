#pragma once

#include "model/ecu_sections.hpp"

namespace k42 {

// The configuration a new ECU leaves the factory with and returns to on a factory reset: what a car's
// settings are told against when no earlier configuration of its ECU was kept.
const EcuSections& StandardConfiguration();

}  // namespace k42
