#pragma once

#include <bit>
#include <expected>

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

#include "records/fingerprint.h"

class QIODevice;

// Fingerprints of media files: what tells two files apart by what they hold rather than by name.
//
// The exact fingerprint is the 32-byte BLAKE2b hash (libsodium's generic hash) of a file's bytes:
// equal fingerprints mean the same bytes.
//
// The perceptual fingerprint of a photo is a 64-bit word that survives rescaling, re-compression,
// a small crop, a brightness change and a caption burnt in, so that the Hamming distance between
// two words says how alike two pictures look. It is made like this:
//  1. the picture is decoded upright (as its EXIF orientation says) and scaled, whatever its
//     shape, to 32 x 32 pixels by area averaging (JPEG decodes at a reduced size first);
//  2. each pixel becomes its luma, 0.299 R + 0.587 G + 0.114 B, over white where it is
//     transparent;
//  3. the 32 x 32 luma values go through an orthonormal two-dimensional DCT-II, of which only the
//     8 x 8 lowest frequencies are kept: they carry the picture's coarse layout, while fine
//     detail, noise and compression artefacts live in the higher ones;
//  4. the average (DC) coefficient is dropped, since it holds the overall brightness alone;
//     each of the other 63 coefficients gives one bit, set when the coefficient lies above their
//     median. Bit 8 v + u stands for horizontal frequency u and vertical frequency v; bit 0, the
//     average's place, is always 0.
// Comparing each coefficient with the median rather than with zero keeps about half the bits set
// for any picture, and makes the word blind to contrast and brightness changes.
namespace fingerprint {

// Bytes of an exact fingerprint.
inline constexpr qsizetype EXACT_BYTES = 32;

// Two photos whose perceptual fingerprints differ in at most this many bits look alike. Chosen by
// measurement over real photos and their edits (see the README).
inline constexpr int NEAR_THRESHOLD = 10;

inline int distance(quint64 a, quint64 b) {
    return std::popcount(a ^ b);
}

// The exact fingerprint of what `device` yields from its current position to its end, read in
// chunks. An error text when reading fails.
std::expected<QByteArray, QString> exact_of_device(QIODevice& device);
std::expected<QByteArray, QString> exact_of_bytes(QByteArrayView bytes);

// The perceptual fingerprint of a decoded picture, or why there is none: a null picture, or one
// of a single flat colour, whose fingerprint would be noise.
std::expected<quint64, QString> perceptual_of_image(const QImage& image);

// Decodes a picture for its perceptual fingerprint, straight at 32 x 32 where the format allows:
// from the current position of `device`, or from bytes in memory.
std::expected<quint64, QString> perceptual_of_device(QIODevice& device);
std::expected<quint64, QString> perceptual_of_encoded(const QByteArray& bytes);

// What a fingerprint is made of.
enum class Depth {
    Exact,      // the bytes' hash only
    Perceptual, // the hash, and for a photo (by its suffix) the perceptual fingerprint as well
};

// The fingerprints of the file at `path` as it stands now, read once. Throws nothing: a file that
// cannot be read gives the error text instead; a photo that cannot be decoded still gets its
// exact fingerprint, with `reason` saying why it has no perceptual one.
std::expected<records::FileFingerprint, QString> fingerprint_file(const QString& path, Depth depth);

} // namespace fingerprint
