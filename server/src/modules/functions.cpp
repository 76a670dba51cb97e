// Placeholder: the functions module replaces this file with its routes.
#include "core/ServerContext.h"
#include "modules.h"

void registerFunctionsRoutes(ServerContext &) {}
