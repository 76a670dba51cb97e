#pragma once

// Module hooks. main() calls each once, after the database is migrated and
// before the server listens. Every module defines its hook in its own file:
//
//   registerAuthRoutes       auth/AuthRoutes.cpp        /auth/v1, /__dev/mailbox
//   registerRestRoutes       modules/rest.cpp           /rest/v1
//   registerStorageRoutes    modules/storage.cpp        /storage/v1
//   registerFunctionsRoutes  modules/functions.cpp      /functions/v1
//   registerRealtime         modules/realtime.cpp       /realtime/v1/websocket
//   registerWeatherRoutes    modules/weather.cpp        /v7/weather/7d (weather stand-in), /__dev/weather
//   registerEmbedPageRoutes  modules/embed_pages.cpp    /board-embed, /inbox-embed (the embedded idea pages)
//   registerMapRoutes        modules/maps.cpp           /tiles, /geocoding (map tile and geocoder stand-ins)
//   registerWebPageRoutes    modules/web_pages.cpp      /r, /invite, /team-invite, /s (the link pages)
//
// A hook adds routes with ctx.router.add(...), may keep &ctx, and may create
// QObjects parented to ctx.http (main thread). Route handlers run on worker
// threads and may block; a route may also have a non-blocking handler that
// runs on the I/O thread (REST does, with core/AsyncDb.h). See
// core/ServerContext.h, core/Http.h and core/Db.h.

struct ServerContext;

void registerAuthRoutes(ServerContext &ctx);
void registerRestRoutes(ServerContext &ctx);
void registerStorageRoutes(ServerContext &ctx);
void registerFunctionsRoutes(ServerContext &ctx);
void registerRealtime(ServerContext &ctx);
void registerWeatherRoutes(ServerContext &ctx);
void registerEmbedPageRoutes(ServerContext &ctx);
void registerMapRoutes(ServerContext &ctx);
void registerWebPageRoutes(ServerContext &ctx);
