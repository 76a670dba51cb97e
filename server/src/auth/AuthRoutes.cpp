#include "core/ServerContext.h"
#include "modules.h"

void registerAuthRoutes(ServerContext &) {}
