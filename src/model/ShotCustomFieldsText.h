#pragma once

// The stored text of a shot's custom-column values (Shot::customFieldsJSON):
// the values that are not blank, as one compact JSON object with its keys
// sorted; the empty text when none is left. It touches no shared state, so
// a worker thread may make it ahead for shots still to be made.

#include <QMap>
#include <QString>

namespace model {

QString shotCustomFieldsText(const QMap<QString, QString> &fields);

} // namespace model
