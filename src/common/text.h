#pragma once

#include <optional>

#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTime>

namespace common {

// Names are ordered by Unicode code point, case-sensitive (every capital before every lower-case
// letter). QString's own operator< compares UTF-16 code units, which puts characters above the
// Basic Multilingual Plane before U+E000..U+FFFF; this comparison does not.
bool codepoint_less(QStringView a, QStringView b);
void sort_codepoint(QStringList& names);

struct CodepointLess {
    bool operator()(QStringView a, QStringView b) const { return codepoint_less(a, b); }
};

// A name held as UTF-16 against one held as UTF-8 bytes, in code-point order, which is the byte
// order of UTF-8 (SQLite's default collation): negative, zero or positive. Nothing is converted
// or allocated. A lone surrogate counts as U+FFFD, the character it is encoded as.
int compare_codepoint(QStringView a, QByteArrayView utf8);

// The first `count` characters of `text`: a character outside the Basic Multilingual Plane counts
// as one and is never cut in half.
QString first_characters(const QString& text, qsizetype count);

// A whole number as the user may type it: decimal digits with surrounding whitespace, an optional
// sign, and single underscores between digits ("  25 ", "+7", "-5", "1_000"). A comma, a decimal
// point, a letter or a number too large for 64 bits gives no value.
std::optional<long long> parse_whole_number(const QString& text);

// "{percent}%" for `done` of `total` items, as every progress line shows it: rounded to the
// nearest whole number with ties to the even one (1 of 8 gives "12%", 3 of 8 "38%"); "0%" while
// `total` is 0, and a negative `done` counts as 0.
QString percent_text(qint64 done, qint64 total);

// Dates and times as Tandrel writes them, in English whatever the system's language: "May" for
// month 5, "Tue" or "Tuesday" for a Tuesday, "08:30 PM" on the 12-hour clock (two-digit hour 01
// to 12). Out-of-range numbers give empty text.
QString english_month(int month);
QString english_weekday(int day_of_week, bool full = false); // 1 is Monday
QString english_clock(QTime time);

// "Tue, May 02 · 08:30 PM": the weekday, month, two-digit day and time of day as given (no zone
// conversion).
QString english_slot(const QDate& date, QTime time);
// "Tuesday, May 02".
QString english_day(const QDate& date);

// A video's length as players show it, to the nearest second: "0:42", "2:14", "1:02:03"; "0:00"
// for anything that is not a positive number.
QString duration_text(double seconds);

} // namespace common
