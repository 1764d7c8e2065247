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

// A Page's logged names in the byte order of their UTF-8 (code-point order), handed one by one
// to the function hand_over_name (a TextSink) while SQLite walks idx_post_log_filename. The index
// is named, so the walk follows it, in its order, or the statement fails; the reader checks the
// order all the same. A name logged twice comes twice: the reader skips the repeat, which costs a
// comparison, where DISTINCT would cost SQLite several times the whole read.
inline constexpr char NAME_SINK[] = "hand_over_name";
inline constexpr char LOGGED_NAMES_QUERY[] =
    "SELECT hand_over_name(image_filename) FROM post_log INDEXED BY idx_post_log_filename "
    "WHERE page_id = ?";

// The same between two names, inclusive.
inline constexpr char LOGGED_NAMES_BETWEEN_QUERY[] =
    "SELECT hand_over_name(image_filename) FROM post_log INDEXED BY idx_post_log_filename "
    "WHERE page_id = ? AND image_filename BETWEEN ? AND ?";

// The number of a Page's rows with a status (the post log window counts the failed ones as it
// opens) off idx_post_log_status, which serves the reconciliation's read of the pending rows too.
inline constexpr char STATUS_COUNT_QUERY[] =
    "SELECT COUNT(*) AS n FROM post_log WHERE page_id = ? AND status = ?";

} // namespace database::detail
