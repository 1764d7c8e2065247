#pragma once

#include <stdexcept>
#include <string>

#include <QString>

namespace common {

// Input that cannot be parsed (a subreddit, a channel). Its message is shown to the user in full.
class InputError : public std::runtime_error {
public:
    explicit InputError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Text that the system's text encoding cannot represent or decode (a caption, a captions file).
// Shown to the user in full, like an input error.
class EncodingError : public std::runtime_error {
public:
    explicit EncodingError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

inline QString error_text(const std::exception& e) {
    return QString::fromStdString(e.what());
}

// The text of the exception being handled; call only inside a catch block.
inline QString current_error_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return error_text(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace common
