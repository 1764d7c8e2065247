#include "captions/captions.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>

#include "common/errors.h"
#include "common/staged_file.h"
#include "common/text.h"
#include "records/modes.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace captions {

const QStringList GENERIC_CAPTIONS{
    QStringLiteral("I can't even"),
    QStringLiteral("This is too real"),
    QStringLiteral("Mood"),
    QStringLiteral("Every single time"),
    QStringLiteral("Why is this so accurate"),
    QStringLiteral("No lies detected"),
    QStringLiteral("I feel attacked"),
    QStringLiteral("It really do be like that"),
    QStringLiteral("Facts though"),
    QStringLiteral("Literally me"),
    QStringLiteral("Too accurate"),
    QStringLiteral("Who else?"),
    QStringLiteral("This just hits different"),
    QStringLiteral("Tell me I'm wrong"),
    QStringLiteral("Can't argue with this one"),
    QStringLiteral("It's giving truth"),
    QStringLiteral("The accuracy is unreal"),
    QStringLiteral("Real ones know"),
    QStringLiteral("If you know, you know"),
    QStringLiteral("Say less"),
    QStringLiteral("Not me doing this right now"),
    QStringLiteral("Caught in 4K"),
    QStringLiteral("I didn't need to be called out like this"),
    QStringLiteral("Why does this keep happening to me"),
    QStringLiteral("This has no business being this funny"),
    QStringLiteral("It's the truth for me"),
    QStringLiteral("Bruh"),
    QStringLiteral("Average day honestly"),
    QStringLiteral("This one got me"),
    QStringLiteral("I hate how accurate this is"),
    QStringLiteral("Spot on"),
    QStringLiteral("They really said it"),
    QStringLiteral("When you see it"),
    QStringLiteral("How is this so relatable"),
    QStringLiteral("Story of my life"),
    QStringLiteral("The internet remains undefeated"),
    QStringLiteral("This speaks to me on a spiritual level"),
    QStringLiteral("Tag someone who does this"),
    QStringLiteral("Send this to someone who needs to see it"),
    QStringLiteral("Tag a friend who needs to hear this"),
    QStringLiteral("Double tap if you agree"),
    QStringLiteral("Drop a comment if this is you"),
    QStringLiteral("Share if you relate"),
    QStringLiteral("Who can relate?"),
    QStringLiteral("Type YES if you agree"),
    QStringLiteral("Tag your bestie"),
    QStringLiteral("Save this for later"),
    QStringLiteral("Tell me in the comments"),
    QStringLiteral("Good vibes only"),
    QStringLiteral("Stay positive"),
    QStringLiteral("One day at a time"),
    QStringLiteral("Keep going, you're doing great"),
    QStringLiteral("Better days are coming"),
    QStringLiteral("You got this"),
    QStringLiteral("Grateful for today"),
    QStringLiteral("Positive energy only"),
    QStringLiteral("Trust the process"),
    QStringLiteral("Small steps still count"),
    QStringLiteral("Be the energy you want to attract"),
    QStringLiteral("New day, new mindset"),
    QStringLiteral("Cheers to the little wins"),
    QStringLiteral("Happiness looks good on you"),
    QStringLiteral("Rise and grind"),
    QStringLiteral("Living my best life"),
    QStringLiteral("Adulting is hard"),
    QStringLiteral("Someone had to say it"),
    QStringLiteral("Not today"),
    QStringLiteral("That's enough internet for today"),
    QStringLiteral("Me, myself, and Wi-Fi"),
    QStringLiteral("Current status: thriving"),
    QStringLiteral("Plot twist"),
    QStringLiteral("No thoughts, just vibes"),
    QStringLiteral("Main character energy"),
    QStringLiteral("Don't mind me, just scrolling through life"),
    QStringLiteral("Out of office forever"),
    QStringLiteral("Certified overthinker"),
    QStringLiteral("Zero regrets"),
    QStringLiteral("BRB, living my best life"),
    QStringLiteral("My therapist is going to love this one"),
    QStringLiteral("That part"),
    QStringLiteral("Period"),
    QStringLiteral("Iconic"),
    QStringLiteral("Nailed it"),
    QStringLiteral("Unmatched"),
    QStringLiteral("Legendary"),
    QStringLiteral("Noted"),
    QStringLiteral("Big mood"),
    QStringLiteral("Facts"),
    QStringLiteral("No cap"),
    QStringLiteral("Same"),
    QStringLiteral("Yep"),
    QStringLiteral("Valid"),
    QStringLiteral("Cheers"),
    QStringLiteral("Vibes"),
    QStringLiteral("Happy Monday! Let's make it a good one"),
    QStringLiteral("Happy Tuesday! Keep the momentum going"),
    QStringLiteral("Midweek check-in: how's everyone doing?"),
    QStringLiteral("Almost Friday, hang in there"),
    QStringLiteral("Happy Friday! You earned this weekend"),
    QStringLiteral("Weekend mode activated"),
    QStringLiteral("Sunday reset"),
    QStringLiteral("What a time to be alive"),
    QStringLiteral("Just here for the comments"),
    QStringLiteral("Throwing it back"),
    QStringLiteral("That time again"),
    QStringLiteral("Let's talk about it"),
    QStringLiteral("Thoughts?"),
    QStringLiteral("What do you think?"),
    QStringLiteral("Agree or disagree?"),
    QStringLiteral("This one's for you"),
    QStringLiteral("Had to share this"),
    QStringLiteral("You're welcome"),
    QStringLiteral("Just saying"),
    QStringLiteral("Here we go again"),
};

namespace {

using records::CaptionMap;
using records::CAPTIONS_FILE;

// captions.txt is text in the system's default encoding with the system's line ends: the ANSI
// code page and CR LF on Windows, UTF-8 and LF elsewhere.
#if defined(Q_OS_WIN)
constexpr auto FILE_ENCODING = QStringConverter::System;
constexpr char LINE_END[] = "\r\n";
constexpr char ENCODING_NAME[] = "the system's text encoding";
#else
constexpr auto FILE_ENCODING = QStringConverter::Utf8;
constexpr char LINE_END[] = "\n";
constexpr char ENCODING_NAME[] = "UTF-8";
#endif

QString captions_path(const QString& folder) {
    return QDir(folder).filePath(CAPTIONS_FILE);
}

std::string shown(const QString& path) {
    return QDir::toNativeSeparators(path).toStdString();
}

[[noreturn]] void refuse(const QString& path, const QString& reason) {
    throw std::runtime_error(shown(path) + " " + reason.toStdString());
}

QString too_large() {
    return QStringLiteral("is larger than %1 MiB").arg(MAX_FILE_BYTES / (1024 * 1024));
}

// The bytes of captions.txt at `path`; no value when there is no such file. Only a regular file
// that is no link and holds at most MAX_FILE_BYTES is read: anything else throws, with the
// reason, before a byte is read. A pipe in its place cannot block the reader, a link to a device
// cannot feed it for ever, and a link cannot lead a merge to another file.
std::optional<QByteArray> read_bytes(const QString& path) {
    QFile file;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    const auto check = [&path](const struct stat& st) {
        if (S_ISLNK(st.st_mode))
            refuse(path, QStringLiteral("is a symbolic link"));
        if (!S_ISREG(st.st_mode))
            refuse(path, QStringLiteral("is not a regular file"));
        if (st.st_size > MAX_FILE_BYTES)
            refuse(path, too_large());
    };
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        refuse(path, QStringLiteral("cannot be examined: %1").arg(qt_error_string(errno)));
    }
    check(st);
    // Whatever replaced the file since: no link is followed, no pipe waited for, and the file
    // opened is examined again.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        refuse(path, errno == ELOOP
                         ? QStringLiteral("is a symbolic link")
                         : QStringLiteral("cannot be opened: %1").arg(qt_error_string(errno)));
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        refuse(path, QStringLiteral("cannot be opened: %1").arg(file.errorString()));
    }
    if (::fstat(fd, &st) != 0)
        refuse(path, QStringLiteral("cannot be examined: %1").arg(qt_error_string(errno)));
    check(st);
    const qint64 expected_size = st.st_size;
#else
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    if (info.isSymLink() || info.isJunction())
        refuse(path, QStringLiteral("is a symbolic link"));
    if (!info.isFile())
        refuse(path, QStringLiteral("is not a regular file"));
    if (info.size() > MAX_FILE_BYTES)
        refuse(path, too_large());
    const qint64 expected_size = info.size();
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error("Cannot read " + shown(path) + ": " +
                                 file.errorString().toStdString());
#endif
    // Read straight into one buffer of the size the file claimed, and no further than the limit
    // whatever it claimed (it may be growing).
    QByteArray bytes(qsizetype(std::min<qint64>(expected_size, MAX_FILE_BYTES)) + 1,
                     Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > MAX_FILE_BYTES)
                refuse(path, too_large());
            bytes.resize(std::min<qsizetype>(filled * 2, MAX_FILE_BYTES + 1));
        }
        const qint64 got = file.read(bytes.data() + filled, bytes.size() - filled);
        if (got < 0)
            throw std::runtime_error("Cannot read " + shown(path) + ": " +
                                     file.errorString().toStdString());
        if (got == 0)
            break;
        filled += qsizetype(got);
    }
    if (filled > MAX_FILE_BYTES)
        refuse(path, too_large());
    bytes.truncate(filled);
    return bytes;
}

// What QChar::isSpace calls a space among the ASCII characters.
bool ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

QByteArrayView trimmed_ascii(QByteArrayView bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && ascii_space(bytes[begin]))
        ++begin;
    while (end > begin && ascii_space(bytes[end - 1]))
        --end;
    return bytes.sliced(begin, end - begin);
}

// Whether a name's bytes, ASCII spaces cut off, may still end in a space: a byte at either end
// that belongs to a longer character may be a space of its own (U+00A0, U+3000 and others).
bool may_end_in_space(QByteArrayView trimmed) {
    return !trimmed.isEmpty() && (uchar(trimmed.front()) >= 0x80 || uchar(trimmed.back()) >= 0x80);
}

// The text of captions.txt at `path` as checked UTF-8, without a byte order mark; no value when
// there is no such file.
std::optional<QByteArray> read_text(const QString& path) {
    std::optional<QByteArray> read = read_bytes(path);
    if (!read)
        return std::nullopt;
    const auto invalid = [&path] {
        return common::EncodingError(
            QStringLiteral("%1 is not valid %2 text and cannot be read")
                .arg(QDir::toNativeSeparators(path), QLatin1String(ENCODING_NAME)));
    };
    QByteArray utf8;
    if constexpr (FILE_ENCODING == QStringConverter::Utf8) {
        if (!QByteArrayView(*read).isValidUtf8())
            throw invalid();
        utf8 = std::move(*read);
    } else {
        // Stateless: a character cut off at the end is an error too.
        QStringDecoder decoder(FILE_ENCODING, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(*read);
        if (decoder.hasError())
            throw invalid();
        utf8 = text.toUtf8();
    }
    // A byte order mark at the start is no part of the first name.
    if (utf8.startsWith("\xef\xbb\xbf"))
        utf8.remove(0, 3);
    return utf8;
}

// Checked UTF-8 bytes of the text as characters. Only the file's first three bytes can be a byte
// order mark; a U+FEFF that starts a name or a caption further on is a character of it, which
// QString::fromUtf8 would drop.
QString text_of(QByteArrayView utf8) {
    if (!utf8.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(utf8);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

// Calls entry(name, caption, decoded) for each entry of captions.txt's text, in file order: the
// name as UTF-8, trimmed, and the caption's bytes as they stand (caption_text trims them). The
// name is a view into the text unless `decoded`, when it lives only for the call.
//
// The lines are cut and the names trimmed as bytes, so that a read for a few names decodes only
// theirs: a line end and the bar are ASCII, which never occurs inside a longer UTF-8 character,
// so this gives exactly what decoding the whole text first would give.
template <typename Entry> void for_each_entry(QByteArrayView rest, const Entry& entry) {
    // Any of CR LF, LF or CR ends a line; the empty line between a CR and its LF holds no entry.
    while (!rest.isEmpty()) {
        qsizetype end = rest.indexOf('\n');
        if (end < 0)
            end = rest.size();
        if (const qsizetype cr = rest.first(end).indexOf('\r'); cr >= 0)
            end = cr;
        const QByteArrayView line = rest.first(end);
        rest = rest.sliced(std::min(end + 1, rest.size()));
        // The first bar ends the name; a caption typed by a person may hold more of them.
        const qsizetype bar = line.indexOf('|');
        if (bar < 0)
            continue;
        // Trimmed as QString::trimmed trims; the rare name that may end in a space beyond ASCII
        // is decoded to be trimmed.
        const QByteArrayView raw_name = line.first(bar);
        const QByteArrayView name = trimmed_ascii(raw_name);
        if (may_end_in_space(name))
            entry(QByteArrayView(text_of(raw_name).trimmed().toUtf8()), line.sliced(bar + 1), true);
        else
            entry(name, line.sliced(bar + 1), false);
    }
}

QString caption_text(QByteArrayView caption) {
    return text_of(caption).trimmed();
}

// The map of captions.txt at `path`; empty when there is no such file.
CaptionMap read_captions(const QString& path) {
    CaptionMap map;
    const std::optional<QByteArray> text = read_text(path);
    if (text)
        for_each_entry(*text, [&map](QByteArrayView name, QByteArrayView caption, bool) {
            map.insert_or_assign(text_of(name), caption_text(caption));
        });
    return map;
}

// A caption as it is written: a bar would end the name early on reading, and a line end inside
// it would cut the entry in two.
QString written_caption(const QString& caption) {
    QString out = caption;
    out.replace(u'|', u'-');
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out;
}

bool encodable(const QString& text) {
    if (!QStringView(text).isValidUtf16())
        return false;
    QStringEncoder encoder(FILE_ENCODING);
    [[maybe_unused]] const QByteArray bytes = encoder.encode(text);
    return !encoder.hasError();
}

[[noreturn]] void throw_unencodable(const CaptionMap& map, const QString& path) {
    const QString file = QDir::toNativeSeparators(path);
    for (const auto& [name, caption] : map) {
        if (!encodable(name))
            throw common::EncodingError(
                QStringLiteral("The file name %1 cannot be written to %2: it holds a character "
                               "that %3 cannot represent")
                    .arg(name, file, QLatin1String(ENCODING_NAME)));
        if (!encodable(caption))
            throw common::EncodingError(
                QStringLiteral("The caption for %1 cannot be written to %2: it holds a character "
                               "that %3 cannot represent")
                    .arg(name, file, QLatin1String(ENCODING_NAME)));
    }
    throw common::EncodingError(
        QStringLiteral("%1 cannot be written in %2").arg(file, QLatin1String(ENCODING_NAME)));
}

std::mutex& merge_mutex() {
    static std::mutex m;
    return m;
}

} // namespace

bool is_writable_name(const QString& name) {
    if (name.isEmpty() || name.trimmed().size() != name.size())
        return false;
    for (const QChar c : name)
        if (c == u'|' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

CaptionMap load_captions_from_file(const QString& image_folder) {
    // No folder set is not the working directory.
    if (image_folder.isEmpty())
        return {};
    return read_captions(captions_path(image_folder));
}

// Every entry of the text, in file order, and an open-addressing table of them by name in which
// a name's last entry wins: a plan's folder can hold a hundred thousand names, and a table of
// small numbers is built in a fraction of the time a node per name would take. The names and
// captions are views into the text, which the index keeps; a name that had to be decoded to be
// trimmed is kept apart.
struct CaptionsFile::Index {
    struct Entry {
        QByteArrayView name;
        QByteArrayView caption;
        size_t hash = 0;
    };
    QByteArray text;
    std::deque<QByteArray> decoded_names;
    std::vector<Entry> entries;
    // Positions in `entries`, plus one; 0 is a free slot. A power of two, at most half full.
    std::vector<quint32> slots;

    static size_t hash_of(QByteArrayView name) { return qHash(name); }

    // Where `name`'s entry is in `slots`, or the free slot where it would go.
    size_t probe(QByteArrayView name, size_t hash) const {
        const size_t mask = slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const quint32 slot = slots[at];
            if (slot == 0)
                return at;
            const Entry& held = entries[slot - 1];
            if (held.hash == hash && held.name == name)
                return at;
        }
    }

    void build_table() {
        size_t size = 16;
        while (size < entries.size() * 2)
            size *= 2;
        slots.assign(size, 0);
        for (size_t i = 0; i < entries.size(); ++i)
            slots[probe(entries[i].name, entries[i].hash)] = quint32(i + 1);
    }

    const Entry* find(QByteArrayView name) const {
        if (slots.empty())
            return nullptr;
        const quint32 slot = slots[probe(name, hash_of(name))];
        return slot == 0 ? nullptr : &entries[slot - 1];
    }
};

CaptionsFile::CaptionsFile(const QString& image_folder) {
    auto index = std::make_shared<Index>();
    // No folder set is not the working directory.
    std::optional<QByteArray> text;
    if (!image_folder.isEmpty())
        text = read_text(captions_path(image_folder));
    if (text) {
        index->text = std::move(*text);
        // About one entry per line.
        index->entries.reserve(size_t(index->text.count('\n')) + 1);
        for_each_entry(index->text, [&index = *index](QByteArrayView name, QByteArrayView caption,
                                                      bool decoded) {
            if (decoded)
                name = index.decoded_names.emplace_back(name.toByteArray());
            index.entries.push_back({name, caption, Index::hash_of(name)});
        });
        index->build_table();
    }
    m_index = std::move(index);
}

CaptionMap CaptionsFile::captions_of(const QStringList& names) const {
    CaptionMap map;
    for (const QString& name : names) {
        if (!QStringView(name).isValidUtf16())
            continue;
        if (const Index::Entry* found = m_index->find(name.toUtf8()))
            map.insert_or_assign(name, caption_text(found->caption));
    }
    return map;
}

QStringList merge_captions_file(const QString& folder, const CaptionMap& entries) {
    QStringList refused;
    CaptionMap writable;
    for (const auto& [name, caption] : entries) {
        if (is_writable_name(name))
            writable.insert_or_assign(name, caption);
        else
            refused.append(name);
    }
    if (writable.empty())
        return refused;
    // Two scrapers may finish into the same folder at once; each merge must see the other's
    // result.
    std::lock_guard lock(merge_mutex());
    const QString path = captions_path(folder);
    CaptionMap map = read_captions(path);
    for (const auto& [name, caption] : writable)
        map.insert_or_assign(name, caption);

    QString text;
    for (const auto& [name, caption] : map) {
        text += name;
        text += u'|';
        text += written_caption(caption);
        text += QLatin1String(LINE_END);
    }
    // The reader takes a U+FEFF at the very start for a byte order mark: a first name that starts
    // with one gets a mark of its own before it, or it would read back without it.
    if (text.startsWith(QChar(0xfeff)))
        text.prepend(QChar(0xfeff));
    // A lone surrogate or a character outside the code page is refused rather than written as a
    // replacement character.
    QStringEncoder encoder(FILE_ENCODING);
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        throw_unencodable(map, path);
    // What could not be read back is not written.
    if (bytes.size() > MAX_FILE_BYTES)
        throw std::runtime_error(shown(path) + " would be larger than " +
                                 QString::number(MAX_FILE_BYTES / (1024 * 1024)).toStdString() +
                                 " MiB");

    // The temporary file lies in the same folder, so the rename that replaces captions.txt is
    // atomic: a reader sees the old content or the new, and a failed write leaves the old.
    common::StagedFile file(path);
    if (!file.open() || !file.write(bytes.constData(), bytes.size()) || !file.commit(true))
        throw std::runtime_error("Cannot write " + shown(path) + ": " +
                                 file.error_string().toStdString());
    return refused;
}

QString get_caption(const QString& filename, const QString& mode, const CaptionMap* file_captions) {
    if (mode == records::caption_mode::NONE)
        return {};
    if (mode == records::caption_mode::FILE && file_captions) {
        const auto it = file_captions->find(filename);
        if (it != file_captions->end() && !it->second.isEmpty())
            return it->second;
    }
    // Seeded from the system once per run, so that no two runs draw the same sequence.
    static QRandomGenerator generator = QRandomGenerator::securelySeeded();
    // The generic caption handed out last, for the life of the process, across Pages and batches.
    static QString _last_caption;
    // Batches are planned on workers.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const qsizetype last_index =
        _last_caption.isEmpty() ? -1 : GENERIC_CAPTIONS.indexOf(_last_caption);
    const qsizetype pool = GENERIC_CAPTIONS.size() - (last_index >= 0 ? 1 : 0);
    qsizetype pick = qsizetype(generator.bounded(quint32(pool)));
    if (last_index >= 0 && pick >= last_index)
        ++pick;
    _last_caption = GENERIC_CAPTIONS[pick];
    return _last_caption;
}

} // namespace captions
