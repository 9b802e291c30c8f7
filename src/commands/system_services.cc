#include "commands/system_services.h"

namespace vesperly {

void install_system_services(const AppHandle& app, std::shared_ptr<SystemServices> services) {
  auto slot = app.managed<SystemServicesSlot>();
  auto locked = slot->services.lock("system_services");
  if (locked.ok()) **locked = std::move(services);
}

Result<std::shared_ptr<SystemServices>> system_services(const AppHandle& app,
                                                        std::string_view command) {
  auto slot = app.managed<SystemServicesSlot>();
  VSP_ASSIGN_OR_RETURN(auto locked, slot->services.lock("system_services"));
  std::shared_ptr<SystemServices> services = *locked;
  if (!services) return Error{"shell not available: " + std::string(command)};
  return services;
}

}  // namespace vesperly
