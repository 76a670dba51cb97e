#pragma once

// Blocking handlers of requests that wait for the database within a bound
// (the routes given to Router::answerUnavailable; see core/DbWait.h).
//
// Such a request is answered when its bound is up, wherever it is: queued
// for a worker thread, on one (whose transaction gives up at the same
// moment and frees the thread), or parked. It is parked, holding no
// thread, when its handler found the database taking no connections before
// anything of it took effect (at once, while the database is known to be
// away: see Database::run). A parked request goes back to the workers when
// the database takes connections again (its handler runs again from the
// start), so a short restart of the database fails nothing.
//
// Everything here but the handler itself runs on the request's I/O thread.

#include "core/Http.h"

#include <memory>

class Database;
class QObject;
class QThreadPool;

namespace http {

// Runs a blocking handler for the request under its bound (its
// databaseDeadline) and calls `finish` once, on the thread of `context`
// (an object that lives as long as its I/O thread), with the handler's
// answer or with `unavailable`'s 503. Called on that thread.
void runWithinBound(QThreadPool &workers, Database &db, const std::shared_ptr<HttpRequest> &req,
                    const Handler *handler, const UnavailableAnswer *unavailable, QObject *context,
                    std::function<void(HttpResponse)> finish);

// A handler's answer, with what escapes it turned into a 500 (logged), or
// into `unavailable`'s 503 (when given) for a database that is away.
HttpResponse runHandler(const Handler &handler, HttpRequest &req, const UnavailableAnswer *unavailable = nullptr);

} // namespace http
