#pragma once

// A JSON string literal appended to text being written: the one escaper of
// the row encoder (UTF-8 bytes) and of the stored custom values (UTF-16).

#include <QByteArray>
#include <QChar>
#include <QString>

#include <type_traits>

namespace model::json {

// Appends the code units [begin, end) as a JSON string literal: quote,
// backslash and control characters escaped as the compact document writer
// escapes them (\b \f \n \r \t, the others as \u00xx), every other unit as
// it is. The units are UTF-8 bytes for a QByteArray, UTF-16 ones for a
// QString.
template <typename Out, typename Unit>
void appendEscapedString(Out &out, const Unit *begin, const Unit *end)
{
    static_assert(std::is_same_v<Out, QByteArray> || std::is_same_v<Out, QString>);
    static constexpr char hex[] = "0123456789abcdef";
    auto put = [&out](char c) {
        if constexpr (std::is_same_v<Out, QByteArray>)
            out.append(c);
        else
            out.append(QLatin1Char(c));
    };
    put('"');
    for (const Unit *p = begin; p != end; ++p) {
        const auto u = static_cast<std::make_unsigned_t<Unit>>(*p);
        if (u >= 0x20 && u != '"' && u != '\\') {
            if constexpr (std::is_same_v<Out, QByteArray>)
                out.append(char(*p));
            else
                out.append(QChar(char16_t(*p)));
            continue;
        }
        put('\\');
        switch (u) {
        case '"': put('"'); break;
        case '\\': put('\\'); break;
        case 0x8: put('b'); break;
        case 0xc: put('f'); break;
        case 0xa: put('n'); break;
        case 0xd: put('r'); break;
        case 0x9: put('t'); break;
        default:
            put('u');
            put('0');
            put('0');
            put(hex[u >> 4]);
            put(hex[u & 0xf]);
        }
    }
    put('"');
}

} // namespace model::json
