#include "video/video.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <QFile>
#include <QFileInfo>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace video {
namespace {

using Clock = std::chrono::steady_clock;

// The demuxers of the containers videos come in. The probe may name any of FFmpeg's formats, a
// playlist that leads elsewhere among them: what is not a video container is not opened.
constexpr char VIDEO_CONTAINERS[] = "mov,matroska,webm,avi,flv,asf";

constexpr int IO_BUFFER_SIZE = 64 * 1024;

// Packets read while looking for the picture, at most: a video whose frames cannot be decoded
// gives up here rather than read the whole file.
constexpr int MAX_PACKETS = 2000;

// FFmpeg writes what it dislikes about a file to the console; a damaged file is reported to the
// user as such instead.
void quiet_ffmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

QString budget_text(std::chrono::milliseconds budget) {
    const double seconds = double(budget.count()) / 1000.0;
    return QStringLiteral("reading it takes longer than %1 seconds").arg(seconds);
}

// Where the bytes come from: a file, or bytes in memory. Reads past the deadline fail, so that a
// slow disk or a file that never ends cannot hold a read up.
class Source {
public:
    explicit Source(Clock::time_point deadline) : m_deadline(deadline) {}
    virtual ~Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    bool late() {
        if (!m_late && Clock::now() >= m_deadline)
            m_late = true;
        return m_late;
    }
    bool was_late() const { return m_late; }

    virtual qint64 size() const = 0;
    // Bytes read into `to` (at most `wanted`), 0 at the end, or a negative AVERROR.
    virtual int read(uint8_t* to, int wanted) = 0;
    // The new position, or a negative AVERROR.
    virtual int64_t seek_to(int64_t position) = 0;
    virtual int64_t position() const = 0;

private:
    Clock::time_point m_deadline;
    bool m_late = false;
};

class FileSource final : public Source {
public:
    FileSource(const QString& path, Clock::time_point deadline) : Source(deadline), m_file(path) {}
    // Only a regular file is opened: opening a named pipe waits for a writer that may never come,
    // and a device never ends.
    std::optional<QString> open() {
        if (!QFileInfo(m_file.fileName()).isFile())
            return QFileInfo::exists(m_file.fileName()) ? QStringLiteral("it is not a regular file")
                                                        : QStringLiteral("the file is not there");
        // The reader has its own buffer; a second one would only copy.
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return QStringLiteral("the file cannot be opened (%1)").arg(m_file.errorString());
        return std::nullopt;
    }
    qint64 size() const override { return m_file.size(); }
    int read(uint8_t* to, int wanted) override {
        const qint64 got = m_file.read(reinterpret_cast<char*>(to), wanted);
        return got < 0 ? AVERROR(EIO) : int(got);
    }
    int64_t seek_to(int64_t position) override {
        return m_file.seek(position) ? position : AVERROR(EIO);
    }
    int64_t position() const override { return m_file.pos(); }

private:
    QFile m_file;
};

class MemorySource final : public Source {
public:
    MemorySource(QByteArrayView bytes, Clock::time_point deadline)
        : Source(deadline), m_bytes(bytes) {}
    qint64 size() const override { return m_bytes.size(); }
    int read(uint8_t* to, int wanted) override {
        const qint64 left = std::max<qint64>(0, m_bytes.size() - m_position);
        const int n = int(std::min<qint64>(left, wanted));
        if (n > 0)
            std::memcpy(to, m_bytes.data() + m_position, size_t(n));
        m_position += n;
        return n;
    }
    int64_t seek_to(int64_t position) override {
        m_position = position;
        return position;
    }
    int64_t position() const override { return m_position; }

private:
    QByteArrayView m_bytes;
    qint64 m_position = 0;
};

int read_packet(void* opaque, uint8_t* buffer, int size) {
    auto* source = static_cast<Source*>(opaque);
    if (source->late())
        return AVERROR_EXIT;
    const int got = source->read(buffer, size);
    return got == 0 ? AVERROR_EOF : got;
}

int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<Source*>(opaque);
    if (source->late())
        return AVERROR_EXIT;
    whence &= ~AVSEEK_FORCE;
    int64_t target = 0;
    switch (whence) {
    case AVSEEK_SIZE:
        return source->size();
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = source->position() + offset;
        break;
    case SEEK_END:
        target = source->size() + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    return source->seek_to(target);
}

int interrupted(void* opaque) {
    return static_cast<Source*>(opaque)->late() ? 1 : 0;
}

// A container that names another file or an address (a reference in a MOV file, say) gets none.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

struct IoFree {
    void operator()(AVIOContext* io) const {
        if (io)
            av_freep(&io->buffer); // FFmpeg may have put a buffer of its own in place of ours
        avio_context_free(&io);
    }
};
struct FormatFree {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecFree {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleFree {
    void operator()(SwsContext* scale) const { sws_freeContext(scale); }
};

// An opened container: the byte source, its reader and the demuxer on top.
struct Opened {
    std::unique_ptr<AVIOContext, IoFree> io;
    std::unique_ptr<AVFormatContext, FormatFree> format;
    int video_stream = -1;
    int rotation = 0; // clockwise degrees to turn the picture to show it: 0, 90, 180 or 270
};

QString container_name(const AVFormatContext* format) {
    const char* name = format->iformat->name;
    if (av_match_list(name, "mov", ',') > 0) {
        // One demuxer reads both; the brand the file starts with tells them apart.
        const AVDictionaryEntry* brand = av_dict_get(format->metadata, "major_brand", nullptr, 0);
        return brand && std::strncmp(brand->value, "qt", 2) == 0 ? QStringLiteral("MOV")
                                                                 : QStringLiteral("MP4");
    }
    if (av_match_list(name, "matroska", ',') > 0) {
        const AVDictionaryEntry* doctype = av_dict_get(format->metadata, "DOCTYPE", nullptr, 0);
        // The demuxer does not export the document type; WebM holds only WebM's codecs.
        bool webm = doctype && std::strcmp(doctype->value, "webm") == 0;
        if (!doctype) {
            webm = true;
            for (unsigned i = 0; i < format->nb_streams; ++i) {
                const AVCodecID id = format->streams[i]->codecpar->codec_id;
                if (id != AV_CODEC_ID_VP8 && id != AV_CODEC_ID_VP9 && id != AV_CODEC_ID_AV1 &&
                    id != AV_CODEC_ID_OPUS && id != AV_CODEC_ID_VORBIS &&
                    format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
                    webm = false;
            }
        }
        return webm ? QStringLiteral("WebM") : QStringLiteral("Matroska");
    }
    if (std::strcmp(name, "avi") == 0)
        return QStringLiteral("AVI");
    if (std::strcmp(name, "flv") == 0)
        return QStringLiteral("FLV");
    if (std::strcmp(name, "asf") == 0)
        return QStringLiteral("WMV");
    return QString::fromUtf8(name);
}

// The clockwise turn, in quarter turns, that the stream's display matrix asks for.
int rotation_of(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    // The matrix gives the counter-clockwise angle; anything between quarter turns is taken to
    // the nearest one, as players do.
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(angle))
        return 0;
    const long quarter = std::lround(angle / 90.0);
    return int(((quarter % 4) + 4) % 4) * 90;
}

double seconds_of(int64_t value, AVRational base) {
    if (value == AV_NOPTS_VALUE || base.den == 0)
        return 0;
    return double(value) * av_q2d(base);
}

// Whether every stream's last packet lies within the file: a file cut short keeps the index of
// its header, which then names bytes it no longer has.
bool holds_all_it_indexes(const AVFormatContext* format, qint64 file_size) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        const int entries = avformat_index_get_entries_count(stream);
        if (entries <= 0)
            continue;
        const AVIndexEntry* last = avformat_index_get_entry(stream, entries - 1);
        if (last && last->pos >= 0 && last->pos + last->size > file_size)
            return false;
    }
    return true;
}

// Opens the container behind `source` and finds its video stream.
std::expected<Opened, QString> open_video(Source& source, std::chrono::milliseconds budget) {
    quiet_ffmpeg();
    const auto failed = [&](const QString& reason) -> std::unexpected<QString> {
        return std::unexpected(source.was_late() ? budget_text(budget) : reason);
    };
    if (source.size() <= 0)
        return std::unexpected(QStringLiteral("the file is empty"));

    Opened opened;
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_SIZE));
    if (!buffer)
        return std::unexpected(QStringLiteral("there is not enough memory to read it"));
    opened.io.reset(
        avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, &source, &read_packet, nullptr, &seek));
    if (!opened.io) {
        av_free(buffer);
        return std::unexpected(QStringLiteral("there is not enough memory to read it"));
    }

    // The container is told by the contents alone (no name is given to the probe), so a file
    // keeps no secret by its name, and a renamed one is read for what it is.
    const AVInputFormat* input = nullptr;
    if (av_probe_input_buffer2(opened.io.get(), &input, "", nullptr, 0, 0) < 0 || !input)
        return failed(QStringLiteral("its contents are in no video format"));
    if (av_match_list(input->name, VIDEO_CONTAINERS, ',') <= 0) {
        return failed(
            QStringLiteral("its contents are not a video (they look like %1)")
                .arg(QString::fromUtf8(input->long_name ? input->long_name : input->name)));
    }

    AVFormatContext* format = avformat_alloc_context();
    if (!format)
        return std::unexpected(QStringLiteral("there is not enough memory to read it"));
    format->pb = opened.io.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback = {&interrupted, &source};
    format->io_open = &refuse_nested_open;
    // On failure the context is freed and set to null; the reader stays ours.
    if (avformat_open_input(&format, nullptr, input, nullptr) < 0)
        return failed(QStringLiteral("its data is damaged or cut short"));
    opened.format.reset(format);

    // Containers whose headers describe every stream (MP4, MOV, Matroska) need no more; the
    // others (FLV names its codecs only in its packets) are read a little further.
    const auto described = [&](const AVStream* s) {
        const AVCodecParameters* p = s->codecpar;
        return p->codec_id != AV_CODEC_ID_NONE &&
               (p->codec_type != AVMEDIA_TYPE_VIDEO || (p->width > 0 && p->height > 0));
    };
    bool complete = format->nb_streams > 0;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        complete = complete && described(format->streams[i]);
    if (!complete && avformat_find_stream_info(format, nullptr) < 0)
        return failed(QStringLiteral("its data is damaged or cut short"));
    if (source.was_late())
        return std::unexpected(budget_text(budget));

    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        // A cover picture is a video stream of one frame; it is not the video.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            opened.video_stream = int(i);
            break;
        }
    }
    if (opened.video_stream < 0)
        return std::unexpected(QStringLiteral("it holds no video stream"));
    const AVStream* stream = format->streams[opened.video_stream];
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0)
        return std::unexpected(QStringLiteral("its picture size cannot be read"));
    if (!holds_all_it_indexes(format, source.size()))
        return std::unexpected(QStringLiteral("the file is cut short: it ends before its video"));
    opened.rotation = rotation_of(stream);
    return opened;
}

// The picture's shape as shown: pixels that are not square stretched to square ones.
QSize shown_size(const Opened& opened) {
    AVFormatContext* format = opened.format.get();
    AVStream* stream = format->streams[opened.video_stream];
    int width = stream->codecpar->width;
    const int height = stream->codecpar->height;
    const AVRational aspect = av_guess_sample_aspect_ratio(format, stream, nullptr);
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
        const double stretched = double(width) * av_q2d(aspect);
        if (stretched >= 1 && stretched <= 1e6)
            width = int(std::lround(stretched));
    }
    return opened.rotation % 180 == 90 ? QSize(height, width) : QSize(width, height);
}

records::VideoInfo info_of(const Opened& opened, qint64 file_size) {
    AVFormatContext* format = opened.format.get();
    const AVStream* stream = format->streams[opened.video_stream];
    records::VideoInfo info;
    info.file_size = file_size;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        info.duration = double(format->duration) / AV_TIME_BASE;
    else
        info.duration = std::max(0.0, seconds_of(stream->duration, stream->time_base));
    const QSize size = shown_size(opened);
    info.width = size.width();
    info.height = size.height();
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        info.frame_rate = av_q2d(rate);
    info.video_codec = QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id));
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            info.audio_codec = QString::fromUtf8(avcodec_get_name(p->codec_id));
            break;
        }
    }
    info.container = container_name(format);
    return info;
}

records::VideoRead read_info(Source& source, std::chrono::milliseconds budget) {
    auto opened = open_video(source, budget);
    if (!opened)
        return std::unexpected(opened.error());
    return info_of(*opened, source.size());
}

// `size` shrunk to fit inside `box`, aspect kept, never enlarged; at least one pixel each way.
QSize fit_inside(QSize size, QSize box) {
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    QSize fitted = size.scaled(box, Qt::KeepAspectRatio);
    return {std::max(1, fitted.width()), std::max(1, fitted.height())};
}

// The decoded frame shrunk to `target` (the size as stored, before turning) as RGB32.
std::optional<QImage> convert(const AVFrame* frame, QSize target) {
    std::unique_ptr<SwsContext, ScaleFree> scale(
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), target.width(),
                       target.height(), AV_PIX_FMT_RGB32, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scale)
        return std::nullopt;
    QImage image(target, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <=
        0)
        return std::nullopt;
    return image;
}

std::expected<Still, QString> read_picture(Source& source, QSize box,
                                           std::chrono::milliseconds budget) {
    auto opened = open_video(source, budget);
    if (!opened)
        return std::unexpected(opened.error());
    const auto late = [&]() -> std::unexpected<QString> {
        return std::unexpected(budget_text(budget));
    };
    Still still;
    still.info = info_of(*opened, source.size());
    AVFormatContext* format = opened->format.get();
    AVStream* stream = format->streams[opened->video_stream];
    const QString codec_name = still.info.video_codec;

    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return std::unexpected(QStringLiteral("its %1 video cannot be decoded").arg(codec_name));
    if (qint64(stream->codecpar->width) * stream->codecpar->height > MAX_PICTURE_PIXELS)
        return std::unexpected(QStringLiteral("its picture is too large to decode"));
    std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return std::unexpected(QStringLiteral("its %1 video cannot be decoded").arg(codec_name));
    codec->thread_count = 1; // one picture: starting threads would cost more than they save
    codec->pkt_timebase = stream->time_base;
    codec->max_pixels = MAX_PICTURE_PIXELS;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return std::unexpected(QStringLiteral("its %1 video cannot be decoded").arg(codec_name));

    // The frame at STILL_AT_SECONDS from the first one, reached from the key frame before it;
    // a video not longer than that shows its first frame.
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    int64_t target = start;
    if (still.info.duration > STILL_AT_SECONDS && stream->time_base.num > 0) {
        target = start + av_rescale_q(int64_t(STILL_AT_SECONDS * AV_TIME_BASE),
                                      AVRational{1, AV_TIME_BASE}, stream->time_base);
        if (av_seek_frame(format, opened->video_stream, target, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(format, opened->video_stream, start, AVSEEK_FLAG_BACKWARD);
    }

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFree> chosen(av_frame_alloc());
    if (!packet || !frame || !chosen)
        return std::unexpected(QStringLiteral("there is not enough memory to read it"));
    bool have = false;
    bool reached = false;
    // Takes every frame the decoder has ready; the last one before the target stands in when
    // the video ends first.
    const auto drain = [&] {
        while (!reached && avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            const int64_t pts = frame->best_effort_timestamp;
            av_frame_unref(chosen.get());
            av_frame_move_ref(chosen.get(), frame.get());
            have = true;
            reached = pts == AV_NOPTS_VALUE || pts >= target;
        }
    };
    for (int packets = 0; !reached && packets < MAX_PACKETS; ++packets) {
        if (source.late())
            return late();
        const int read = av_read_frame(format, packet.get());
        if (read < 0)
            break;
        if (packet->stream_index == opened->video_stream) {
            // A packet the decoder refuses is skipped; a later key frame may decode.
            avcodec_send_packet(codec.get(), packet.get());
            drain();
        }
        av_packet_unref(packet.get());
    }
    if (!reached && avcodec_send_packet(codec.get(), nullptr) >= 0)
        drain();
    if (source.was_late())
        return late();
    if (!have || chosen->width <= 0 || chosen->height <= 0)
        return std::unexpected(QStringLiteral("no picture of it can be decoded"));

    // The frame's own pixels stretched to the shape the file asks for, then turned.
    const QSize shown(still.info.width, still.info.height);
    const QSize fitted = fit_inside(shown, box);
    const QSize stored = opened->rotation % 180 == 90 ? fitted.transposed() : fitted;
    std::optional<QImage> image = convert(chosen.get(), stored);
    if (!image)
        return std::unexpected(QStringLiteral("no picture of it can be decoded"));
    if (opened->rotation != 0)
        *image = image->transformed(QTransform().rotate(opened->rotation));
    still.image = std::move(*image);
    return still;
}

Clock::time_point deadline_of(std::chrono::milliseconds budget) {
    return Clock::now() + budget;
}

} // namespace

records::VideoRead read_video_info(const QString& path, std::chrono::milliseconds budget) {
    FileSource source(path, deadline_of(budget));
    if (const auto refused = source.open())
        return std::unexpected(*refused);
    return read_info(source, budget);
}

std::expected<Still, QString> read_still(const QString& path, QSize box,
                                         std::chrono::milliseconds budget) {
    FileSource source(path, deadline_of(budget));
    if (const auto refused = source.open())
        return std::unexpected(*refused);
    return read_picture(source, box, budget);
}

records::VideoRead read_video_info_in_memory(QByteArrayView bytes,
                                             std::chrono::milliseconds budget) {
    MemorySource source(bytes, deadline_of(budget));
    return read_info(source, budget);
}

std::expected<Still, QString> read_still_in_memory(QByteArrayView bytes, QSize box,
                                                   std::chrono::milliseconds budget) {
    MemorySource source(bytes, deadline_of(budget));
    return read_picture(source, box, budget);
}

} // namespace video
