#include "host/services.hpp"

namespace korvel::host {

struct SingleInstanceService::State {};

SingleInstanceService::SingleInstanceService(SecondInstanceHook hook) : hook_(std::move(hook)) {}
SingleInstanceService::~SingleInstanceService() = default;

support::Result<void> SingleInstanceService::setup(ServiceContext&) { return {}; }

void SingleInstanceService::on_event(HostApp&, const RunEvent&) {}

}  // namespace korvel::host
