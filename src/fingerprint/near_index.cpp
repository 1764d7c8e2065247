/*
 * Searches 64-bit words by Hamming distance through four sorted tables, one for each 16-bit block,
 * plus a plain scan of the words not yet in them. Candidates from the tables are compared whole
 * before they count. `m_indexed` divates the two parts: words before it are in all four tables,
 * later ones in none.
 */
#include "fingerprint/near_index.h"

#include <algorithm>
#include <cmath>

#include "fingerprint/fingerprint.h"

namespace fingerprint {
namespace {

constexpr int BLOCKS = 4;
constexpr int BLOCK_BITS = 16;
// Beyond this many bits per block, enumerating the neighbouring keys costs more than comparing.
constexpr int MAX_BLOCK_RADIUS = 3;
constexpr size_t MIN_TAIL = 64;

quint16 block_of(quint64 word, int block) {
    return quint16(word >> (block * BLOCK_BITS));
}

// Calls `each` with every 16-bit key within `radius` bits of `key`, each once.
template <typename Each>
void for_each_neighbour(quint16 key, int radius, int from_bit, Each&& each) {
    each(key);
    if (radius == 0)
        return;
    // Going on from `bit + 1` flips each set of bits once. Radius 2 gives 1 + 16 + 120 = 137 keys.
    for (int bit = from_bit; bit < BLOCK_BITS; ++bit)
        for_each_neighbour(quint16(key ^ (1u << bit)), radius - 1, bit + 1, each);
}

} // namespace

NearIndex::NearIndex(std::vector<quint64> words) : m_words(std::move(words)) {
    index_all();
}

void NearIndex::add(quint64 word) {
    m_words.push_back(word);
    const size_t tail = m_words.size() - m_indexed;
    // The floor of 64 rules up to 4096 words; at 10,000 words the tail may reach 100.
    if (tail > std::max(MIN_TAIL, size_t(std::sqrt(double(m_words.size())))))
        index_all();
}

void NearIndex::index_all() {
    for (int b = 0; b < BLOCKS; ++b) {
        std::vector<Entry>& table = m_blocks[size_t(b)];
        const size_t sorted = table.size();
        for (size_t p = m_indexed; p < m_words.size(); ++p)
            table.push_back({block_of(m_words[p], b), quint32(p)});
        const auto by_key = [](const Entry& x, const Entry& y) {
            return x.key != y.key ? x.key < y.key : x.position < y.position;
        };
        // Only the new entries are sorted, then merged into the part already in order.
        std::sort(table.begin() + qsizetype(sorted), table.end(), by_key);
        std::inplace_merge(table.begin(), table.begin() + qsizetype(sorted), table.end(), by_key);
    }
    // Moved on last, since the loop for each block starts from the old value.
    m_indexed = m_words.size();
}

std::vector<qsizetype> NearIndex::within(quint64 query, int radius) const {
    std::vector<qsizetype> found;
    if (radius < 0)
        return found;
    // Radius 10 gives 2: were all four blocks 3 or more bits off, the words would differ in at
    // least 12.
    const int block_radius = radius / BLOCKS;
    size_t scan_from = m_indexed;
    if (block_radius > MAX_BLOCK_RADIUS) {
        scan_from = 0;
    } else {
        for (int b = 0; b < BLOCKS; ++b) {
            const std::vector<Entry>& table = m_blocks[size_t(b)];
            for_each_neighbour(block_of(query, b), block_radius, 0, [&](quint16 key) {
                auto it = std::lower_bound(table.begin(), table.end(), key,
                                           [](const Entry& e, quint16 k) { return e.key < k; });
                for (; it != table.end() && it->key == key; ++it)
                    if (distance(m_words[it->position], query) <= radius)
                        found.push_back(qsizetype(it->position));
            });
        }
        // A word close in more than one block is found more than once.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    }
    // Tail positions all lie above the indexed ones, so appending them keeps the result ascending.
    for (size_t p = scan_from; p < m_words.size(); ++p)
        if (distance(m_words[p], query) <= radius)
            found.push_back(qsizetype(p));
    return found;
}

} // namespace fingerprint
