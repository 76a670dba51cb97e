// Placeholder: the rest module replaces this file with its routes.
#include "core/ServerContext.h"
#include "modules.h"

void registerRestRoutes(ServerContext &) {}
