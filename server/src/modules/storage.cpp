// Placeholder: the storage module replaces this file with its routes.
#include "core/ServerContext.h"
#include "modules.h"

void registerStorageRoutes(ServerContext &) {}
