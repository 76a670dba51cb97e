/*
 * Turns the bytes of a JSON array of objects into model::ShotRow values without building a
 * document tree first. rows() walks the array and passes each new element to row(), which reads a
 * key and picks the reader that suits that field. The readers share one cursor: each expects it on
 * the first byte of a value and leaves it just past that value, while skip() crosses the blanks
 * between tokens. The input must be well-formed, since brackets, colons and opening quotes are
 * stepped over unread.
 */
#pragma once

#include "model/BackendRows.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstring>
#include <optional>

namespace bench {

// Shot rows decoded plainly: one pass over the bytes with a minimal
// scanner (strings with their escapes, numbers, literals, arrays of strings,
// a flat object of strings) that puts each value into its field by key,
// checking nothing. What the row decoder does beyond this is its checks, so
// a slower decoder shows in the ratio.
class PlainShotScanner
{
public:
    // Keeps pointers into the caller's buffer, so the byte array must outlive the scanner and stay
    // unmodified.
    explicit PlainShotScanner(const QByteArray &bytes) : p(bytes.constData()), end(p + bytes.size()) {}

    // The cursor is not rewound at the end, so a scanner serves one call. An empty array gives an
    // empty list.
    QList<model::ShotRow> rows()
    {
        QList<model::ShotRow> out;
        out.reserve(10000);
        skip();
        ++p; // [
        for (skip(); p < end && *p != ']'; skip()) {
            if (*p == ',') {
                ++p;
                continue;
            }
            // The row is filled in place inside the list, which spares a copy; the reference is
            // used only until the next element is added.
            row(out.emplace_back());
        }
        return out;
    }

private:
    void skip()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    QString string()
    {
        ++p; // opening quote
        const char *start = p;
        while (p < end && *p != '"' && *p != '\\')
            ++p;
        // Text without escapes is converted straight from the buffer; only a backslash leads to
        // the slower byte-by-byte copy below.
        if (*p == '"') {
            const QString plain = QString::fromUtf8(start, p - start);
            ++p;
            return plain;
        }
        QByteArray raw(start, p - start);
        while (p < end && *p != '"') {
            if (*p != '\\') {
                raw += *p++;
                continue;
            }
            ++p;
            switch (*p) {
            case 'n': raw += '\n'; break;
            case 't': raw += '\t'; break;
            case 'r': raw += '\r'; break;
            case 'b': raw += '\b'; break;
            case 'f': raw += '\f'; break;
            case 'u': {
                char32_t c = char32_t(QByteArray(p + 1, 4).toUInt(nullptr, 16));
                p += 4;
                if (c >= 0xd800 && c < 0xdc00 && p[1] == '\\' && p[2] == 'u') {
                    c = 0x10000 + ((c - 0xd800) << 10) + (QByteArray(p + 3, 4).toUInt(nullptr, 16) - 0xdc00);
                    p += 6;
                }
                raw += QString::fromUcs4(&c, 1).toUtf8();
                break;
            }
            // Covers the escaped quote, backslash and slash, which stand for themselves.
            default: raw += *p; break;
            }
            ++p;
        }
        ++p;
        return QString::fromUtf8(raw);
    }

    // A value not kept: number or literal (its text), or anything skipped.
    QByteArrayView scalar()
    {
        const char *start = p;
        while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ')
            ++p;
        // The view points into the input buffer and allocates nothing.
        return QByteArrayView(start, p - start);
    }

    std::optional<QString> optString()
    {
        if (*p == '"')
            return string();
        // Steps over a null, so that the cursor is ready for the next key; an empty string still
        // counts as a value.
        scalar();
        return std::nullopt;
    }

    std::optional<QStringList> list()
    {
        // A null list gives nullopt, whereas [] gives an empty list.
        if (*p != '[') {
            scalar();
            return std::nullopt;
        }
        QStringList out;
        ++p;
        for (skip(); *p != ']'; skip()) {
            if (*p == ',')
                ++p;
            else
                out.append(string());
        }
        ++p;
        return out;
    }

    std::optional<QMap<QString, QString>> map()
    {
        if (*p != '{') {
            scalar();
            return std::nullopt;
        }
        QMap<QString, QString> out;
        ++p;
        for (skip(); *p != '}'; skip()) {
            if (*p == ',') {
                ++p;
                continue;
            }
            const QString key = string();
            skip();
            ++p; // :
            skip();
            // When a key occurs twice, the later value replaces the earlier one.
            out.insert(key, string());
        }
        ++p;
        return out;
    }

    void row(model::ShotRow &r)
    {
        ++p; // {
        for (skip(); p < end && *p != '}'; skip()) {
            if (*p == ',') {
                ++p;
                continue;
            }
            const char *keyStart = p + 1;
            // The key ends at the next quote, so keys must hold no escapes. In "size":"CU" the
            // view covers size and the cursor lands on the colon.
            const char *keyEnd = static_cast<const char *>(std::memchr(keyStart, '"', size_t(end - keyStart)));
            const QByteArrayView key(keyStart, keyEnd - keyStart);
            p = keyEnd + 1;
            skip();
            ++p; // :
            skip();
            if (key == "id")
                r.id = QUuid::fromString(string());
            else if (key == "project_id")
                r.project_id = QUuid::fromString(string());
            else if (key == "order")
                r.order = scalar().toLongLong();
            else if (key == "shot_number")
                r.shot_number = string();
            else if (key == "size")
                r.size = optString();
            else if (key == "movement")
                r.movement = optString();
            else if (key == "focal_length")
                r.focal_length = optString();
            else if (key == "shooting_time")
                r.shooting_time = optString();
            else if (key == "shooting_scene")
                r.shooting_scene = optString();
            else if (key == "content")
                r.content = optString();
            else if (key == "dialogue")
                r.dialogue = optString();
            else if (key == "duration_sec") {
                bool ok = false;
                // The text null fails the conversion and leaves the field untouched, while 2.5 is
                // stored.
                const double d = scalar().toDouble(&ok);
                if (ok)
                    r.duration_sec = d;
            } else if (key == "note")
                r.note = optString();
            else if (key == "take_note")
                r.take_note = optString();
            else if (key == "tags")
                r.tags = list();
            else if (key == "ref_image_path")
                r.ref_image_path = optString();
            else if (key == "ref_image_paths")
                r.ref_image_paths = list();
            else if (key == "status")
                r.status = string();
            else if (key == "status_updated_by") {
                if (const std::optional<QString> by = optString())
                    r.status_updated_by = QUuid::fromString(*by);
            } else if (key == "updated_at")
                r.updated_at = optString();
            else if (key == "custom_fields")
                r.custom_fields = map();
            else if (*p == '"')
                string();
            else
                scalar();
        }
        ++p;
    }

    // Must stay declared before end, whose initialiser reads it: members are initialised in
    // declaration order.
    const char *p;
    const char *end;
};

} // namespace bench
