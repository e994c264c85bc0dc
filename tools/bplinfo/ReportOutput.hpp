// How a module's report is shown: as text for a reader, as JSON for scripts.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "ModuleReport.hpp"
#include "UnloadCheck.hpp"

namespace Bplinfo {

void WriteText(std::ostream& Out, const TModuleReport& Report);
nlohmann::ordered_json ToJson(const TModuleReport& Report);

void WriteText(std::ostream& Out, const TUnloadCheck& Check);
nlohmann::ordered_json ToJson(const TUnloadCheck& Check);

}  // namespace Bplinfo
