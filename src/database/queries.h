#pragma once

// The reads that must run off an index whatever the size of the log, shared with the tests that
// check their query plans.
namespace database::detail {

// A Page's newest rows: read backwards off idx_post_log_created, so the newest `limit` rows cost
// the same in a log of a thousand rows or of a million. Rows of the same second keep their
// writing order through the id.
inline constexpr char POST_LOG_QUERY[] =
    "SELECT id, page_id, image_filename, caption, scheduled_time, fb_post_id, status, created_at "
    "FROM post_log WHERE page_id = ? ORDER BY created_at DESC, id DESC LIMIT ?";

// A Page's logged names in the byte order of their UTF-8 (code-point order), straight off
// idx_post_log_filename. A name logged twice comes twice: the reader skips the repeat, which costs
// a comparison, where DISTINCT would cost SQLite several times the whole read.
inline constexpr char LOGGED_NAMES_QUERY[] =
    "SELECT image_filename FROM post_log WHERE page_id = ? ORDER BY image_filename";

// The same between two names, inclusive.
inline constexpr char LOGGED_NAMES_BETWEEN_QUERY[] =
    "SELECT image_filename FROM post_log WHERE page_id = ? AND image_filename BETWEEN ? AND ? "
    "ORDER BY image_filename";

} // namespace database::detail
