#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QString>

// What every fuzz target shares: the input as bytes and the check of a property, which ends the
// run (libFuzzer then keeps the input as a crash) with a line that says what did not hold.
namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// `text` with every character outside printable ASCII (line ends kept) written as \uXXXX.
inline QByteArray shown(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x20 && u < 0x7f && u != u'\\') || u == u'\n')
            out += static_cast<char>(u);
        else
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QChar(u'0')).toLatin1();
    }
    return out;
}

inline void require(bool holds, const char* property, const QString& detail = {}) {
    if (holds)
        return;
    std::fprintf(stderr, "Property does not hold: %s\n%s\n", property, shown(detail).constData());
    std::abort();
}

// A reply body with an optional status line in front: "404\n{...}" is a 404 reply with that
// body; input without three digits and a line end in front is a 200 reply.
struct Reply {
    long status = 200;
    QByteArray body;
};

inline Reply split_status(const QByteArray& input) {
    Reply reply{200, input};
    const auto digit = [&input](qsizetype i) { return input[i] >= '0' && input[i] <= '9'; };
    if (input.size() >= 4 && input[3] == '\n' && digit(0) && digit(1) && digit(2)) {
        reply.status = input.left(3).toLong();
        reply.body = input.mid(4);
    }
    return reply;
}

} // namespace fuzz
