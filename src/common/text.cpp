/*
 * Compares names by Unicode code point, cuts and parses user text, and formats percentages, dates
 * and durations independently of the system's language. The functions keep no state between calls,
 * so they can be called in any order. The two comparisons must agree with each other, since one
 * sorts decoded names and the other matches UTF-16 names against UTF-8 bytes. The longer date
 * texts are put together from the month, weekday and clock functions.
 */
#include "common/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace common {

bool codepoint_less(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // A surrogate (U+D800..U+DFFF) starts a code point above U+FFFF, which sorts after
        // every code unit of U+E000..U+FFFF although its own value is smaller.
        const bool xs = x >= 0xD800 && x <= 0xDFFF;
        const bool ys = y >= 0xD800 && y <= 0xDFFF;
        // Exactly one side is a surrogate, and that side is the larger. With x = FFFD and y = D83D
        // this returns true, though FFFD is the larger number.
        if (xs != ys)
            return ys;
        return x < y;
    }
    // One name is a prefix of the other, or they are equal; equal names give false, as std::sort
    // requires of its comparison.
    return a.size() < b.size();
}

int compare_codepoint(QStringView a, QByteArrayView utf8) {
    // Read as unsigned, so that bytes from 80 up rank above ASCII; a signed char would make them
    // negative and reverse the order.
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    const qsizetype n = a.size();
    const qsizetype m = utf8.size();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n && j < m) {
        const char16_t unit = a[i].unicode();
        // An ASCII unit is its own UTF-8 byte, so it is compared directly. If the other side has a
        // lead byte here, that byte is larger and the result is negative.
        if (unit < 0x80) {
            if (unit != b[j])
                return int(unit) - int(b[j]);
            ++i;
            ++j;
            continue;
        }
        // One code point of `a`, encoded as UTF-8 and compared byte by byte.
        char32_t point = unit;
        ++i;
        if (QChar::isHighSurrogate(unit) && i < n && QChar::isLowSurrogate(a[i].unicode()))
            point = QChar::surrogateToUcs4(unit, a[i++].unicode());
        else if (QChar::isSurrogate(unit))
            point = 0xFFFD;
        // ASCII was handled above, so a code point takes two to four bytes here. U+00E9 becomes C0
        // | 3 = C3, then 80 | 29 = A9 in the final step they all share.
        unsigned char bytes[4];
        int length = 0;
        if (point < 0x800) {
            bytes[length++] = static_cast<unsigned char>(0xC0 | (point >> 6));
        } else if (point < 0x10000) {
            bytes[length++] = static_cast<unsigned char>(0xE0 | (point >> 12));
            bytes[length++] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
        } else {
            bytes[length++] = static_cast<unsigned char>(0xF0 | (point >> 18));
            bytes[length++] = static_cast<unsigned char>(0x80 | ((point >> 12) & 0x3F));
            bytes[length++] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
        }
        bytes[length++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        for (int k = 0; k < length; ++k, ++j) {
            if (j == m)
                return 1; // the UTF-8 name ends inside this character: it is the shorter
            if (bytes[k] != b[j])
                return int(bytes[k]) - int(b[j]);
        }
    }
    // The common part is equal, so the name with something left over is the greater.
    if (i < n)
        return 1;
    return j < m ? -1 : 0;
}

void sort_codepoint(QStringList& names) {
    std::sort(names.begin(), names.end(), codepoint_less);
}

QString first_characters(const QString& text, qsizetype count) {
    qsizetype units = 0;
    for (qsizetype taken = 0; taken < count && units < text.size(); ++taken) {
        // The bounds check comes before the second read, so a high surrogate at the very end
        // counts as one character by itself.
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}

std::optional<long long> parse_whole_number(const QString& text) {
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (i >= s.size())
        return std::nullopt;
    unsigned long long value = 0;
    bool previous_digit = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'_') {
            // Only between two digits: not first, not last, never two in a row.
            if (!previous_digit || i + 1 >= s.size() || !(s[i + 1] >= u'0' && s[i + 1] <= u'9'))
                return std::nullopt;
            previous_digit = false;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const unsigned digit = c.unicode() - u'0';
        // Tested before multiplying, since unsigned overflow would wrap silently. The value may be
        // at most (maximum - digit) / 10 for value * 10 + digit to fit.
        if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        previous_digit = true;
    }
    // The negative range reaches one further than the positive: 9223372036854775808 is accepted
    // with a minus sign and refused without one.
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1
                 : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (value > limit)
        return std::nullopt;
    // The lowest value is returned directly, because its magnitude does not fit a long long and
    // could not be negated.
    if (negative)
        return value == limit ? std::numeric_limits<long long>::min()
                              : -static_cast<long long>(value);
    return static_cast<long long>(value);
}

QString percent_text(qint64 done, qint64 total) {
    if (total <= 0)
        return QStringLiteral("0%");
    // Exact rational rounding: a binary fraction would turn some ties into near-ties.
    const qint64 numerator = std::max<qint64>(done, 0) * 100;
    qint64 percent = numerator / total;
    // Doubling the remainder compares it with one half without a fraction. For 3 of 8, 300 / 8 is
    // 37 rest 4; twice 4 equals 8, a tie, and 37 is odd, so it becomes 38. For 1 of 8 the quotient
    // 12 is even and stays.
    const qint64 twice_rest = (numerator % total) * 2;
    if (twice_rest > total || (twice_rest == total && percent % 2 != 0))
        ++percent;
    return QStringLiteral("%1%").arg(percent);
}

QString english_month(int month) {
    static const std::array<const char*, 12> names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 1 || month > 12)
        return {};
    return QString::fromLatin1(names[static_cast<std::size_t>(month - 1)]);
}

QString english_weekday(int day_of_week, bool full) {
    static const std::array<const char*, 7> names{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
    if (day_of_week < 1 || day_of_week > 7)
        return {};
    const QString name = QString::fromLatin1(names[static_cast<std::size_t>(day_of_week - 1)]);
    return full ? name : name.left(3);
}

QString english_clock(QTime time) {
    if (!time.isValid())
        return {};
    // Hours 0 and 12 both show as 12, and 13 shows as 01; the AM or PM suffix tells them apart.
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12, 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString english_slot(const QDate& date, QTime time) {
    return QStringLiteral("%1, %2 %3 \u00b7 %4")
        .arg(english_weekday(date.dayOfWeek()), english_month(date.month()))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(english_clock(time));
}

QString english_day(const QDate& date) {
    return QStringLiteral("%1, %2 %3")
        .arg(english_weekday(date.dayOfWeek(), true), english_month(date.month()))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString duration_text(double seconds) {
    // Rounding comes before the split into units, so 59.6 seconds becomes 60 and reads "1:00" and
    // not "0:60". The finiteness test keeps NaN and infinity away from llround.
    const qint64 total = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds) : 0;
    const qint64 hours = total / 3600;
    const qint64 minutes = total % 3600 / 60;
    const qint64 secs = total % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
}

} // namespace common
