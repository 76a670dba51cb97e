#pragma once

// Functions module: invoke an edge function. A non-2xx answer throws a
// BackendError whose status() and body() are the function's own.

#include "backend/client/BackendTransport.h"

namespace backend::client {

struct FunctionResponse
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QJsonValue json() const;
};

class FunctionsClient : public QObject
{
    Q_OBJECT
public:
    explicit FunctionsClient(BackendTransport *transport, QObject *parent = nullptr)
        : QObject(parent), m_transport(transport)
    {
    }

    // JSON body (object or array); Undefined sends no body.
    QCoro::Task<FunctionResponse> invoke(QString name, QJsonValue body = QJsonValue(QJsonValue::Undefined),
                                         QByteArray method = "POST",
                                         QList<QPair<QByteArray, QByteArray>> headers = {});
    QCoro::Task<FunctionResponse> invokeRaw(QString name, QByteArray body, QByteArray contentType,
                                            QByteArray method = "POST",
                                            QList<QPair<QByteArray, QByteArray>> headers = {});

private:
    BackendTransport *m_transport;
};

} // namespace backend::client
