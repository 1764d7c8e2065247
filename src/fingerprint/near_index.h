#pragma once

#include <array>
#include <vector>

#include <QtGlobal>

namespace fingerprint {

// Perceptual fingerprints, searched for those within a few bits of a query without comparing the
// query with each of them (multi-index hashing). The 64 bits are cut into four 16-bit blocks; two
// words at most r bits apart differ in at most r / 4 bits (rounded down) in one of their blocks at
// least, so a search looks up, block by block, only the entries whose block lies that close to
// the query's, and compares those whole. For the distances that decide likeness (up to 15 bits)
// that is a few hundred lookups in sorted tables, whatever the number of entries; from 16 bits on
// every entry is compared.
//
// Words added one by one wait in a short list that every search scans, and join the tables once
// that list grows past the square root of the size, so building an index word by word costs
// O(n^1.5) at worst and never a comparison of each pair. Not thread-safe for writing.
class NearIndex {
public:
    NearIndex() = default;
    explicit NearIndex(std::vector<quint64> words);

    // Adds a word at the next position.
    void add(quint64 word);
    qsizetype size() const { return qsizetype(m_words.size()); }
    quint64 at(qsizetype position) const { return m_words[size_t(position)]; }

    // The positions of the words at most `radius` bits from `query`, ascending.
    std::vector<qsizetype> within(quint64 query, int radius) const;

private:
    struct Entry {
        quint16 key;
        quint32 position;
    };
    void index_all();

    std::vector<quint64> m_words;
    std::array<std::vector<Entry>, 4> m_blocks; // each sorted by key, then position
    size_t m_indexed = 0;                       // the words in m_blocks; later ones are scanned
};

} // namespace fingerprint
