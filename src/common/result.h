#pragma once

#include <optional>
#include <utility>

#include <QString>

namespace common {

// The result pair of calls to outside services: a value or an error text, exactly one of them
// present. Request failures never throw; they come back here.
template <typename T> struct ResultPair {
    std::optional<T> value;
    std::optional<QString> error;

    static ResultPair success(T v) { return ResultPair{std::move(v), std::nullopt}; }
    static ResultPair failure(QString e) { return ResultPair{std::nullopt, std::move(e)}; }
    bool ok() const { return value.has_value(); }
};

} // namespace common
