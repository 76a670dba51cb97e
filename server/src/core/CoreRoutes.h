#pragma once

struct ServerContext;

// GET /__health (no key) and, in development mode, GET /__dev/whoami.
void registerCoreRoutes(ServerContext &ctx);
